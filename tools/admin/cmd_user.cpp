// quizbank-admin user add NAME | passwd NAME | remove NAME | list

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "ServerOptions.h"

#include "store/sqlite/Accounts.h"
#include "store/sqlite/BankFile.h"

#include "base/Exception.h"

#include <unistd.h>

int CmdUser(const QStringList &args);

extern const AdminCommand kUserCommand = {
    "user",
    {"add NAME [--password-stdin] [BANK]", "passwd NAME [--password-stdin] [BANK]", "remove NAME [--yes] [BANK]", "list [BANK]"},
    "administer the accounts of a bank",
    "Administers the accounts of BANK. A bank with accounts accepts only those at\n"
    "the login; without any, only the default account \"Admin\" with an empty\n"
    "password. Passwords are read from the terminal without echo, or as one line\n"
    "from standard input with --password-stdin, and are stored only as argon2id\n"
    "hashes; a password takes at most 31 characters, as many as the login box\n"
    "accepts. Removing the last account opens the bank to \"Admin\" with an empty\n"
    "password: it is asked for on a terminal, and needs --yes otherwise.\n"
    "A bank on a server has no accounts of its own: its logins are the server's\n"
    "roles (see 'quizbank-admin server init').\n",
    {{"--password-stdin", "add, passwd: read the password as one line from standard input"},
     {"--yes", "remove: remove the last account without asking"}},
    true,
    CmdUser};

int CmdUser(const QStringList &args)
{
    // Both options are accepted for every action at first; those that do not fit the action are
    // refused further down.
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--password-stdin"), QStringLiteral("--yes")});
    if (a.operands.isEmpty())
        CommandUsageError(kUserCommand, QStringLiteral("user needs an action: add, passwd, remove or list"));
    const QString action = a.operands.front();
    const bool list = action == QLatin1String("list");
    if (!list && action != QLatin1String("add") && action != QLatin1String("passwd") && action != QLatin1String("remove"))
        CommandUsageError(kUserCommand, QStringLiteral("unknown user action '%1'").arg(action));
    // An operand beyond these is the bank. "passwd ann my.db" has 3 operands with named at 2, so
    // my.db is the bank; "list my.db" has 2 with named at 1.
    const qsizetype named = list ? 1 : 2; // the action and its account name
    if (a.operands.size() < named)
        CommandUsageError(kUserCommand, QStringLiteral("user %1 needs one account name").arg(action));
    if (a.operands.size() > named + 1)
        CommandUsageError(kUserCommand, list ? QStringLiteral("user list takes at most one bank")
                                             : QStringLiteral("user %1 takes one account name and at most one bank").arg(action));
    const QString bankPath = a.operands.size() > named ? a.operands.back() : DefaultBankPath();
    // This check covers the default path as well as a bank named on the command line, and comes
    // before the bank is opened as a file.
    RefuseServerBank(kUserCommand, bankPath,
                     QStringLiteral("its logins are the server's own roles: create them with CREATE ROLE ... LOGIN IN ROLE "
                                    "and the roles 'quizbank-admin server init' made"));
    const bool fromStdin = a.Has(QStringLiteral("--password-stdin"));
    // An option that would have no effect is refused, not ignored, so that a mistaken command line
    // stops before the bank is opened.
    if (fromStdin && (list || action == QLatin1String("remove")))
        CommandUsageError(kUserCommand, QStringLiteral("user %1 reads no password").arg(action));
    const bool yes = a.Has(QStringLiteral("--yes"));
    if (yes && action != QLatin1String("remove"))
        CommandUsageError(kUserCommand, QStringLiteral("user %1 asks nothing; --yes is for user remove").arg(action));

    try {
        // The bank is opened before a password is asked for, so a wrong path is reported before
        // the user has typed one. The functions below borrow the connection through db.get().
        SqliteHandle db = OpenBankFile(bankPath);
        if (list) {
            const QStringList names = ListAccounts(db.get());
            for (const QString &name : names)
                PrintOut(name + u'\n');
            if (names.isEmpty())
                PrintOut(QStringLiteral("No accounts: the login accepts only the default account \"Admin\" with an empty password.\n"));
            return ExitOk;
        }
        const QString name = a.operands[1];
        if (action == QLatin1String("remove")) {
            const QStringList accounts = ListAccounts(db.get());
            // True only when the bank has exactly one account and it is the one named, whatever
            // the case of its letters: with the single account "Ann", "ann" counts as the last
            // one. With another name nothing is asked, and RemoveAccount deals with it.
            const bool last = accounts.size() == 1 && accounts.front().compare(name, Qt::CaseInsensitive) == 0;
            const QString follows = QStringLiteral("the bank then accepts only \"Admin\" with an empty password");
            if (last && !yes) {
                // A false result can mean that the user said no or that there was no terminal to
                // ask on. The isatty tests tell the two apart: on a terminal the command ends with
                // "Nothing was removed", while a script gets a usage error that names --yes.
                // Neither path goes on to the removal.
                if (!ConfirmOnTerminal(QStringLiteral("%1 is the last account; %2. Remove it?").arg(name, follows))) {
                    if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO))
                        WorkError(QStringLiteral("Nothing was removed"));
                    UsageError(QStringLiteral("%1 is the last account; %2. Give --yes to remove it").arg(name, follows));
                }
            }
            RemoveAccount(db.get(), name);
            // last was worked out before the removal, so the message can still warn that the bank
            // is now open to "Admin".
            PrintOut(last ? QStringLiteral("Removed the account %1; %2\n").arg(name, follows)
                          : QStringLiteral("Removed the account %1\n").arg(name));
            return ExitOk;
        }
        // Only add and passwd get this far, as list and remove have returned above.
        const QString password = ReadPassword(fromStdin, true);
        if (action == QLatin1String("add")) {
            AddAccount(db.get(), name, password);
            PrintOut(QStringLiteral("Added the account %1\n").arg(name));
        } else {
            // The action was checked at the top, so whatever is not add here is passwd.
            SetAccountPassword(db.get(), name, password);
            PrintOut(QStringLiteral("Changed the password of %1\n").arg(name));
        }
    } catch (const Exception &e) {
        // Errors thrown while opening the bank or changing an account end up here and become the
        // command's error message.
        WorkError(e.Message());
    }
    return ExitOk;
}
