#pragma once

// The SQLite provider of the database layer: a connection to an existing
// bank file, whose tables open as static snapshots (SqliteRecordset.h).

#include "store/db/DbLayer.h"

#include <QString>
#include <memory>

// The provider as the layer's table holds it: a file beginning with the
// SQLite header is its own; "Busy Timeout" in the connection string sets how
// long a write waits for another program's lock (milliseconds, default 3000).
const DbProvider &SqliteDbProvider();

// Opens an existing SQLite bank (never creates a file), checks the login
// against its accounts and returns the connection. Throws EOleException.
std::unique_ptr<IDbConnection> SqliteConnect(const QString &filePath, const QString &userName, const QString &password,
                                             int busyTimeoutMs);
