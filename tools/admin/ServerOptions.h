#pragma once

// What the server commands of quizbank-admin share: telling a server URI
// from a bank path, and logging in to the server a URI names (the user and
// password from --user and the terminal or --password-stdin, otherwise
// libpq's own defaults: PGUSER, PGPASSFILE, service files).

#include "AdminCommand.h"

#include "store/pg/PgSession.h"

#include <QString>
#include <QStringList>
#include <memory>

// Whether an operand is a server URI rather than a bank path.
bool IsServerUri(const QString &operand);

struct ServerLogin
{
    QString user;
    bool passwordStdin = false;
};

// Takes --user NAME and --password-stdin out of args.
ServerLogin TakeServerLogin(QStringList &args);

// How a command that takes a server URI for BANK describes those options.
inline constexpr AdminOption kServerUserOption{
    "--user NAME", "server: log in as NAME (the password is asked for without\necho, or read with --password-stdin); without it libpq's\ndefaults apply (PGUSER, PGPASSFILE, ~/.pgpass)"};
inline constexpr AdminOption kServerPasswordOption{"--password-stdin", "server: read the login's password from standard input"};

// A usage error when a login was given (--user, --password-stdin) for a
// bank that is a file.
void RefuseLoginForFile(const AdminCommand &command, const QString &bank, const ServerLogin &login);

// For a command that works on bank files only: a usage error when `bank` is
// a server URI, naming what to use instead.
void RefuseServerBank(const AdminCommand &command, const QString &bank, const QString &instead);

// Connects; a URI that does not parse, names a password, or a refused
// connect is a work error.
std::shared_ptr<PgSession> ConnectServer(const QString &uri, const ServerLogin &login);
