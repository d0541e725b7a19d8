#pragma once

// A Jet 4 table open for writing: the rows read as JetRecordset reads them,
// each write made at once through the table's writer, the row found by its
// primary key values as the snapshot holds them. An update is refused, as
// SQLite's is, when another program changed a column it changes since the
// row was read; the snapshot takes every row as written. The record being
// edited is looked up again when the file changed under it, so that what
// another program made of it is there for the write-conflict box.

#include "store/jet/JetRecordset.h"
#include "store/jet/JetWriteAccess.h"

#include <memory>

std::unique_ptr<IDbRecordset> JetWritableRecordset(std::shared_ptr<JetSource> source, JetTableReader &table,
                                                   std::unique_ptr<JetTableWriting> writing);
