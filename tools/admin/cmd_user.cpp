// quizbank-admin user add NAME | passwd NAME | remove NAME | list

#include "AdminCommon.h"

#include "store/sqlite/Accounts.h"
#include "store/sqlite/BankFile.h"

#include "base/Exception.h"

#include <unistd.h>

namespace {

void PrintUserHelp()
{
    PrintOut(QStringLiteral("Usage: quizbank-admin user add NAME      [--bank PATH] [--password-stdin]\n"
                            "       quizbank-admin user passwd NAME   [--bank PATH] [--password-stdin]\n"
                            "       quizbank-admin user remove NAME   [--bank PATH] [--yes]\n"
                            "       quizbank-admin user list          [--bank PATH]\n\n"
                            "Administers the accounts of a bank (default: %1).\n"
                            "A bank with accounts accepts only those at the login; without any, only\n"
                            "\"Admin\" with an empty password. Passwords are read from the terminal\n"
                            "without echo, or as one line from standard input with --password-stdin,\n"
                            "and are stored only as argon2id hashes; a password takes at most 31\n"
                            "characters, as many as the login box accepts. Removing the last account\n"
                            "opens the bank to \"Admin\" with an empty password: it is asked for on a\n"
                            "terminal, and needs --yes otherwise.\n")
                 .arg(DefaultBankPath()));
}

} // namespace

int CmdUser(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--bank"), QStringLiteral("--password-stdin"), QStringLiteral("--yes"),
                                            QStringLiteral("--help")});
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
    const bool yes = a.Has(QStringLiteral("--yes"));
    if (yes && action != QLatin1String("remove"))
        UsageError(QStringLiteral("user %1 asks nothing; --yes is for user remove").arg(action));

    try {
        SqliteHandle db = OpenBankFile(bankPath);
        if (list) {
            for (const QString &name : ListAccounts(db.get()))
                PrintOut(name + u'\n');
            return ExitOk;
        }
        const QString name = a.operands[1];
        if (action == QLatin1String("remove")) {
            const QStringList accounts = ListAccounts(db.get());
            const bool last = accounts.size() == 1 && accounts.front().compare(name, Qt::CaseInsensitive) == 0;
            const QString follows = QStringLiteral("the bank then accepts only \"Admin\" with an empty password");
            if (last && !yes) {
                if (!ConfirmOnTerminal(QStringLiteral("%1 is the last account; %2. Remove it?").arg(name, follows))) {
                    if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO))
                        WorkError(QStringLiteral("Nothing was removed"));
                    UsageError(QStringLiteral("%1 is the last account; %2. Give --yes to remove it").arg(name, follows));
                }
            }
            RemoveAccount(db.get(), name);
            PrintOut(last ? QStringLiteral("Removed the account %1; %2\n").arg(name, follows)
                          : QStringLiteral("Removed the account %1\n").arg(name));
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
