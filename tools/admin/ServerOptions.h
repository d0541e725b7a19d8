#pragma once

// What the server commands of quizbank-admin share: telling a server URI
// from a bank path, and logging in to the server a URI names (the user and
// password from --user and the terminal or --password-stdin, otherwise
// libpq's own defaults: PGUSER, PGPASSFILE, service files).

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

struct AdminCommand;

// For a command that works on bank files only: a usage error when `bank` is
// a server URI, naming what to use instead.
void RefuseServerBank(const AdminCommand &command, const QString &bank, const QString &instead);

// Connects; a URI that does not parse, names a password, or a refused
// connect is a work error.
std::shared_ptr<PgSession> ConnectServer(const QString &uri, const ServerLogin &login);
