#pragma once

// A table of a SQLite bank as a static snapshot, with optimistic writes.
//
// The rows are read once into a Snapshot; long byte data (pictures) is not
// read then, only its length, which says whether it is null; the bytes are
// fetched on first use. Every write is one transaction on the bank, checked
// optimistically: it only succeeds while the changed columns still hold the
// values that were read; the row is then read back into the snapshot.
// A long value is fetched with the rest of its row, and a row another
// program changed is taken in whole; what other programs commit while the
// table is open is taken in by itself (SqliteChangeWatch).

#include "SqliteTables.h"

#include "store/db/DbInterfaces.h"

#include <QThreadPool>

#include <memory>

class SqliteHandle;

// Reads the table's rows and returns the recordset; the reading in the
// background and the count's helpers are handed to pool (one with no
// thread free gets none of it: the opening thread does it). Raises
// EOleException.
std::unique_ptr<IDbRecordset> SqliteOpenRecordset(std::shared_ptr<SqliteHandle> bank, SqliteTableShape shape,
                                                  QThreadPool &pool = *QThreadPool::globalInstance());
