#pragma once

// What mdbtools' own programs read of a Jet file: the user tables
// (mdb-tables), a table's schema (mdb-schema) and its rows (mdb-export).
//
// The rows are exported with
//   mdb-export -H -b hex -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' FILE TABLE
// (CSV, no header, text-like values quoted with quotes doubled so text
// comes whole with its newlines and quotes; byte data as hex; every date
// in one form to the second) and read against the columns' types that
// mdb-schema names. What mdb-export itself cannot show, and so the read
// cannot either:
//   - an empty text is printed as a null is (nothing): both read as null
//     (AsMdbExportReads in PeerTable.h turns expected values to match);
//   - dates only to the second; a date libmdb cannot turn into a calendar
//     date (year 9999, years before 1900) is printed "1900-01-00 00:00:00",
//     which is read as that text, not as a date, so it never matches one;
//   - reals as libmdb prints them (currency with 4 decimals, floats with
//     limited digits): compare real columns through mdb-reader;
//   - text and memo values of up to mdb-export's bind size (200,000 bytes of
//     UTF-8); OLE values whole.

#include "PeerTable.h"

#include <QString>
#include <QStringList>

namespace qbtest {

// The user tables, as mdb-tables -1 lists them. On failure, error is set.
QStringList MdbTables(const QString &file, QString *error = nullptr);

// mdb-schema's Access form of one table ("CREATE TABLE [T] ( [col] Long
// Integer, ... );"), its banner comments left out. Empty with *error set on failure.
QString MdbSchema(const QString &file, const QString &table, QString *error = nullptr);

// The columns mdb-schema names: names and the type as it writes it
// ("Long Integer", "Text (255)", "Memo/Hyperlink (255)", "OLE (255)",
// "Boolean NOT NULL" keeps only "Boolean").
struct MdbSchemaColumn
{
    QString name;
    QString type;
    bool notNull = false;
};
QList<MdbSchemaColumn> MdbSchemaColumns(const QString &file, const QString &table, QString *error = nullptr);

// The rows of a table as mdb-export prints them (see above); types are
// mdb-schema's.
PeerTable MdbExportTable(const QString &file, const QString &table);

} // namespace qbtest
