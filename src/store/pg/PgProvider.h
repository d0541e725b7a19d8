#pragma once

// The PostgreSQL server provider. A bank's place holds a small text file
// whose first line is a libpq URI ("postgresql://host[:port][,host2...]/db
// ?sslmode=..."); the rest of the file is ignored and it never holds a
// password. The login's user name and password authenticate with the
// server. Tables open as static snapshots whose pictures are fetched when
// first needed; every write is one statement in its own transaction.

#include "store/db/DbLayer.h"

#include <QByteArray>
#include <QString>

// The provider as the layer's provider table holds it: it claims a bank
// whose file starts with "postgresql://" or "postgres://".
const DbProvider &PgDbProvider();

// Whether a file's first bytes are those of a server bank's link.
bool PgLooksLikeLink(const QByteArray &head);

// The URI on the first line of a link file; throws EOleException when the
// file cannot be read.
QString PgReadLink(const QString &filePath);

// Connects to the server the URI names; throws EOleException (libpq's own
// message for a URI that does not parse; the layer's refused-login message;
// a message naming host and port for a server that cannot be reached; a
// refusal of a URI that holds a password).
std::unique_ptr<IDbConnection> PgConnect(const QString &uri, const QString &userName, const QString &password);
