// quizbank-admin create [--jet] [--demo] [PATH]

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "ImportFolder.h"

#include "store/jet/write/JetNewFile.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetTableWriter.h"
#include "store/sqlite/NewBank.h"

#include "base/Exception.h"

#include <QDir>
#include <QFileInfo>

// Declared ahead because kCreateCommand holds a pointer to it.
int CmdCreate(const QStringList &args);

namespace {

// The questions written into a new Jet bank through its table writer, an
// empty text as null as in a new SQLite bank.
void InsertJetQuestions(JetPageFile &file, const std::vector<BankQuestion> &questions)
{
    QString why;
    // A null table means it could not be opened; the reason is then in `why`.
    const std::unique_ptr<JetTableWriter> table = JetTableWriter::Open(file, QuestionTableName(), &why);
    if (!table)
        throw Exception(why);
    const QStringList names = QuestionColumnNames();
    // Turns an index into QuestionColumnNames() into the column's position in the table as it was
    // made, so Insert does not depend on the two orders being the same. A name that is not found
    // throws, which ends the insertion.
    const auto place = [&](int column) {
        for (int i = 0; i < table->Columns().size(); ++i)
            if (table->Columns().at(i).name == names.at(column))
                return i;
        throw Exception(QStringLiteral("The new bank has no column '%1'").arg(names.at(column)));
    };
    const auto text = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    // The indexes 1 to 7 follow the order of QuestionColumnNames(), so a change to that list must
    // be carried over here. The column at index 0 is given no value.
    for (const BankQuestion &q : questions)
        table->Insert({{place(1), text(q.question)},
                       {place(2), text(q.a)},
                       {place(3), text(q.b)},
                       {place(4), text(q.c)},
                       {place(5), text(q.d)},
                       {place(6), text(q.answer)},
                       {place(7), q.picture.isEmpty() ? QVariant() : QVariant(q.picture)}});
}

} // namespace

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
    // An empty operand still counts as one, so it passes the check above and is stopped here,
    // before any folder is searched.
    if (path.isEmpty())
        UsageError(QStringLiteral("the bank path is empty"));
    // Done before the bank is made, in the folder that will hold it, so leftovers are cleared and
    // reported even if the creation then fails.
    for (const QString &left : RemoveLeftImportFolders(QFileInfo(path).absolutePath()))
        PrintOut(QStringLiteral("Removed %1, left by an import that did not finish\n").arg(QDir::toNativeSeparators(left)));
    const bool demo = a.Has(QStringLiteral("--demo"));
    try {
        if (a.Has(QStringLiteral("--jet"))) {
            // Stays an empty function without --demo, and JetCreateFile is handed it either way.
            std::function<void(JetPageFile &)> fill;
            if (demo)
                fill = [](JetPageFile &file) { InsertJetQuestions(file, DemoQuestions()); };
            // The table is defined from the same name and column list that InsertJetQuestions
            // looks up, which is why its lookups find their columns. Keep the two calls on the
            // same functions.
            JetCreateFile(path, JetQuestionTableDef(QuestionTableName(), QuestionColumnNames()), fill);
        } else
            CreateBank(path, demo ? DemoQuestions() : std::vector<BankQuestion>{});
    } catch (const Exception &e) {
        // WorkError does not return, so the "Created" line below is printed only after a bank was
        // made.
        WorkError(e.Message());
    }
    PrintOut(QStringLiteral("Created %1\n").arg(QDir::toNativeSeparators(path)));
    return ExitOk;
}
