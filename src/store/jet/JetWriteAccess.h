#pragma once

// Whether a Jet table is opened for writing, decided once, at its open: only
// a Jet 4 (Access 2000 to 2003) file that is not encrypted, has no database
// password, may be written by this user, is marked writable and is open in
// no other program, whose table the writer takes; every other table opens
// read-only, with a sentence for the user saying why.

#include "store/db/DbInterfaces.h"
#include "store/jet/JetSource.h"

#include <QString>
#include <QVector>
#include <memory>

class JetFileLock;
class JetPageFile;
class JetTableWriter;

// A table open for writing: our entry in the file's lock file, the file's
// pages and the table's writer on them (let go of in the reverse order).
struct JetTableWriting
{
    JetTableWriting();
    ~JetTableWriting();
    std::unique_ptr<JetFileLock> lock;
    std::unique_ptr<JetPageFile> file;
    std::unique_ptr<JetTableWriter> writer;
};

struct JetWriteAccess
{
    bool writable = false;
    QString readOnlyReason; // why not, when not
};

// What the file itself says: its format, header and permissions.
JetWriteAccess JetDecideWriteAccess(const JetSource &source);

// The table opened for writing when the file, its other users and the
// writer allow it; nullptr and the reason otherwise. While it is open our
// entry stands in the file's lock file, under the account it was opened
// with.
std::unique_ptr<JetTableWriting> JetOpenForWriting(const JetSource &source, const QString &table, QString &readOnlyReason);

// Whether the writer's columns are the reader's, name for name in order.
bool JetSameColumns(const JetTableWriting &writing, const QVector<DbColumnInfo> &read);
