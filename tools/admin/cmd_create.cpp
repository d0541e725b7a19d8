// quizbank-admin create [--jet] [--demo] [PATH]

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "ImportFolder.h"

#include "store/jet/write/JetNewFile.h"
#include "store/sqlite/NewBank.h"

#include "base/Exception.h"

#include <QDir>
#include <QFileInfo>

int CmdCreate(const QStringList &args);

extern const AdminCommand kCreateCommand = {
    "create",
    {"[--jet] [--demo] [BANK]"},
    "make a new question bank",
    "Makes a new question bank BANK with the question table\n"
    "\"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C\". An existing file is never overwritten.\n"
    "With --jet the bank is an Access 2000 (Jet 4) file instead of an SQLite one.\n",
    {{"--jet", "write a Jet 4 (Access 2000) file"},
     {"--demo", "add a few sample questions, one of them with a picture"}},
    true,
    CmdCreate};

int CmdCreate(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--jet"), QStringLiteral("--demo")});
    if (a.operands.size() > 1)
        CommandUsageError(kCreateCommand, QStringLiteral("create takes at most one bank"));
    const QString path = a.operands.isEmpty() ? DefaultBankPath() : a.operands.front();
    if (path.isEmpty())
        UsageError(QStringLiteral("the bank path is empty"));
    for (const QString &left : RemoveLeftImportFolders(QFileInfo(path).absolutePath()))
        PrintOut(QStringLiteral("Removed %1, left by an import that did not finish\n").arg(QDir::toNativeSeparators(left)));
    const bool demo = a.Has(QStringLiteral("--demo"));
    if (a.Has(QStringLiteral("--jet")) && demo)
        CommandUsageError(kCreateCommand, QStringLiteral("--demo cannot be given with --jet yet"));
    try {
        if (a.Has(QStringLiteral("--jet")))
            JetCreateFile(path, JetQuestionTableDef(QuestionTableName(), QuestionColumnNames()));
        else
            CreateBank(path, demo ? DemoQuestions() : std::vector<BankQuestion>{});
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    PrintOut(QStringLiteral("Created %1\n").arg(QDir::toNativeSeparators(path)));
    return ExitOk;
}
