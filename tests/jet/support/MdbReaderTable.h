#pragma once

// What mdb-reader (npm, run by node on tests/jet/peers/read-table.mjs)
// reads of a Jet file: its user tables and a table's rows. Text comes
// exact (JSON), numbers exact (JSON's shortest form of the double), byte
// data whole, dates to the millisecond as mdb-reader forms them (its own
// reckoning of the file's days, in UTC); currency as a real from
// mdb-reader's four-decimal text. types are mdb-reader's names ("long",
// "text", "memo", "ole", "datetime", ...).

#include "PeerTable.h"

#include <QString>
#include <QStringList>

namespace qbtest {

QStringList MdbReaderTables(const QString &file, QString *error = nullptr);
PeerTable MdbReaderTable(const QString &file, const QString &table);
// mdb-reader's own count of the table's rows (the table definition's count).
qint64 MdbReaderRowCount(const QString &file, const QString &table, QString *error = nullptr);

} // namespace qbtest
