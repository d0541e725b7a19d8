// quizbank-admin user add NAME | passwd NAME | remove NAME | list

#include "AdminCommon.h"

#include "store/sqlite/Accounts.h"
#include "store/sqlite/SqliteProvider.h"

#include "base/Exception.h"

namespace {

void PrintUserHelp()
{
    PrintOut(QStringLiteral("Usage: quizbank-admin user add NAME      [--bank PATH] [--password-stdin]\n"
                            "       quizbank-admin user passwd NAME   [--bank PATH] [--password-stdin]\n"
                            "       quizbank-admin user remove NAME   [--bank PATH]\n"
                            "       quizbank-admin user list          [--bank PATH]\n\n"
                            "Administers the accounts of a bank (default: %1).\n"
                            "A bank with accounts accepts only those at the login; without any, only\n"
                            "\"Admin\" with an empty password. Passwords are read from the terminal\n"
                            "without echo, or as one line from standard input with --password-stdin,\n"
                            "and are stored only as argon2id hashes.\n")
                 .arg(DefaultBankPath()));
}

} // namespace

int CmdUser(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--bank"), QStringLiteral("--password-stdin"), QStringLiteral("--help")});
    if (a.Has(QStringLiteral("--help"))) {
        PrintUserHelp();
        return ExitOk;
    }
    if (a.operands.isEmpty())
        UsageError(QStringLiteral("user needs an action: add, passwd, remove or list"));
    const QString action = a.operands.front();
    const bool list = action == QLatin1String("list");
    if (!list && action != QLatin1String("add") && action != QLatin1String("passwd") && action != QLatin1String("remove"))
        UsageError(QStringLiteral("unknown user action '%1'").arg(action));
    if (list ? a.operands.size() != 1 : a.operands.size() != 2)
        UsageError(list ? QStringLiteral("user list takes no name") : QStringLiteral("user %1 needs one account name").arg(action));
    const QString bankPath = a.Has(QStringLiteral("--bank")) ? a.Value(QStringLiteral("--bank")) : DefaultBankPath();
    const bool fromStdin = a.Has(QStringLiteral("--password-stdin"));
    if (fromStdin && (list || action == QLatin1String("remove")))
        UsageError(QStringLiteral("user %1 reads no password").arg(action));

    try {
        SqliteHandle db = OpenBankFile(bankPath);
        if (list) {
            for (const QString &name : ListAccounts(db.get()))
                PrintOut(name + u'\n');
            return ExitOk;
        }
        const QString name = a.operands[1];
        if (action == QLatin1String("remove")) {
            RemoveAccount(db.get(), name);
            PrintOut(QStringLiteral("Removed the account %1\n").arg(name));
            return ExitOk;
        }
        const QString password = ReadPassword(fromStdin, true);
        if (action == QLatin1String("add")) {
            AddAccount(db.get(), name, password);
            PrintOut(QStringLiteral("Added the account %1\n").arg(name));
        } else {
            SetAccountPassword(db.get(), name, password);
            PrintOut(QStringLiteral("Changed the password of %1\n").arg(name));
        }
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    return ExitOk;
}
