#pragma once

// The read-only provider for Jet (.mdb, Access 97 to 2003) and ACE (.accdb)
// files. The file's header and the login are checked here; everything else
// is read by the child program quizbank-jet-reader, under a time and memory
// limit, so a damaged file can neither hang nor crash the caller. Tables
// open as read-only static snapshots. Failures raise EOleException.

#include "store/db/DbLayer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

struct JetOptions
{
    // Code page of the text in Jet 3 files (e.g. 1251); 0: the file's own.
    int codePage = 0;
    // Read long byte data (pictures) with the rows; otherwise each value is
    // read when first asked for (with the next ones of its column), except
    // in the first rows, whose values come with the rows (at most 8 MB).
    bool readLongBinaryAtOpen = false;
    int longBinaryRowsAtOpen = 32;
    // Limits of one run of the reader.
    int timeLimitMs = 20000;
    qint64 memoryLimitBytes = qint64(1) << 30;
    qint64 outputLimitBytes = qint64(1) << 30;
};

// The provider as the layer's table holds it: a file with the Jet or ACE
// signature is its own.
const DbProvider &JetDbProvider();

// Opens the file after checking its header and the login: without a
// workgroup file only the default account ("Admin" in any letter case, or
// an empty user name) exists; a file with a database password opens only
// when the password given is that password.
std::unique_ptr<IDbConnection> JetConnect(const QString &filePath, const DbConnectRequest &request);
std::unique_ptr<IDbConnection> JetConnect(const QString &filePath, const DbConnectRequest &request,
                                          const JetOptions &options);

// Whether the first bytes of a file carry the Jet or ACE signature.
bool JetHasSignature(const QByteArray &head);

// The names of the file's user tables, in the file's order.
QStringList JetTableNames(const QString &filePath, const DbConnectRequest &request, const JetOptions &options = {});
