#pragma once

// Whether a file is a bank, and opening one: the one check every road into
// an existing SQLite bank goes through (the provider, the admin commands).

#include "SqliteHandle.h"

#include <QByteArray>
#include <QString>

// Whether a file's first bytes are the SQLite header.
bool SqliteHasBankHeader(const QByteArray &head);

// Opens an existing bank after checking that it is one: the file exists, is
// a regular file and carries the SQLite header (the file is never created,
// nor written when it is not a SQLite file), and SQLite can read its schema.
// Raises EOleException "Could not find file", "Cannot open the file" or
// "Unrecognized database format" naming the file.
SqliteHandle OpenBankFile(const QString &filePath, SqliteOpenMode mode = SqliteOpenMode::Existing,
                          int busyTimeoutMs = 3000);
