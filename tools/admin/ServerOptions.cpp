/*
 * Tells server URIs from file paths, takes the login options out of a command's arguments, refuses
 * them where they do not fit, and opens the session.
 */
#include "ServerOptions.h"

#include "AdminCommand.h"
#include "AdminCommon.h"

#include "base/Exception.h"

bool IsServerUri(const QString &operand)
{
    return operand.startsWith(QLatin1String("postgresql://")) || operand.startsWith(QLatin1String("postgres://"));
}

ServerLogin TakeServerLogin(QStringList &args)
{
    ServerLogin login;
    // The index moves only past arguments that stay, as a removal shifts the next one into its
    // place. A last --user without a value stays in args, a repeated one overrides the earlier,
    // and "--" ends the search.
    for (int i = 0; i < args.size();) {
        if (args[i] == QLatin1String("--user") && i + 1 < args.size()) {
            login.user = args[i + 1];
            args.remove(i, 2);
        } else if (args[i] == QLatin1String("--password-stdin")) {
            login.passwordStdin = true;
            args.remove(i);
        } else if (args[i] == QLatin1String("--")) {
            break;
        } else {
            ++i;
        }
    }
    return login;
}

void RefuseLoginForFile(const AdminCommand &command, const QString &bank, const ServerLogin &login)
{
    if (!IsServerUri(bank) && (login.passwordStdin || !login.user.isEmpty()))
        CommandUsageError(command, QStringLiteral("--user and --password-stdin log in to a bank on a server; '%1' is a file").arg(bank));
}

void RefuseServerBank(const AdminCommand &command, const QString &bank, const QString &instead)
{
    if (IsServerUri(bank))
        UsageError(QStringLiteral("%1 works on bank files only, and '%2' is a bank on a server; %3")
                       .arg(QLatin1String(command.name), bank, instead));
}

std::shared_ptr<PgSession> ConnectServer(const QString &uri, const ServerLogin &login)
{
    bool hasPassword = false;
    const QString parseError = PgCheckUri(uri, &hasPassword);
    if (!parseError.isEmpty())
        WorkError(parseError);
    if (hasPassword)
        WorkError(QStringLiteral("The URI names a password; give it with --user and the prompt or --password-stdin instead"));
    // Asked for only when a login was given; otherwise it stays empty.
    QString password = login.passwordStdin || !login.user.isEmpty() ? ReadPassword(login.passwordStdin, false) : QString();
    // The destructor overwrites the password on return and on an exception alike.
    struct Wipe
    {
        QString &p;
        ~Wipe() { p.fill(QChar(0)); }
    } wipe{password};
    try {
        return PgSession::Connect(uri, login.user, password);
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
}
