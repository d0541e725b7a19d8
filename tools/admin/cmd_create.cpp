// quizbank-admin create [--demo] [PATH]

#include "AdminCommon.h"

#include "store/sqlite/NewBank.h"

#include "base/Exception.h"

#include <QDir>

int CmdCreate(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--demo"), QStringLiteral("--help")});
    if (a.Has(QStringLiteral("--help"))) {
        PrintOut(QStringLiteral("Usage: quizbank-admin create [--demo] [PATH]\n\n"
                                "Makes a new question bank at PATH (default: the default bank, %1)\n"
                                "with the question table \"Одна відповідь\". An existing file is never\n"
                                "overwritten.\n\n"
                                "  --demo   add a few sample questions, one of them with a picture\n")
                     .arg(DefaultBankPath()));
        return ExitOk;
    }
    if (a.operands.size() > 1)
        UsageError(QStringLiteral("create takes at most one path"));
    const QString path = a.operands.isEmpty() ? DefaultBankPath() : a.operands.front();
    if (path.isEmpty())
        UsageError(QStringLiteral("the bank path is empty"));
    try {
        CreateBank(path, a.Has(QStringLiteral("--demo")) ? DemoQuestions() : std::vector<BankQuestion>{});
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    PrintOut(QStringLiteral("Created %1\n").arg(QDir::toNativeSeparators(path)));
    return ExitOk;
}
