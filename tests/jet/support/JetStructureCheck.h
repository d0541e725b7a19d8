#pragma once

// Our own structural check of a Jet 4 file, written from the format's
// public description and independent of the writer's code: run it after
// every test that writes.
//
//   const QList<JetFault> faults = JetStructureCheck(path);
//   QVERIFY2(faults.isEmpty(), qPrintable(JetFaultsText(faults)));
//
// What it checks, for every table of the file (system tables included):
//   - usage maps against the pages in use: every page a table's rows, index
//     or long values are on is marked in that table's map for it, and is
//     of the right type with the right owner; no page is in two maps, none
//     in a map is free in the file's own map of free pages (page 1); a
//     table's map of pages with free space holds only pages of its own;
//   - each data page's free-space field against its row table and rows;
//   - the table definition's row count against the live rows;
//   - each index against the rows: its pages reached from its root and
//     along its leaf chain (the same pages and no loop), every live row
//     with exactly one entry in each index, none pointing at a deleted row
//     or at no row, the entries in strictly increasing order of their
//     bytes (the key, then the row pointer), each index page's free-space
//     field; for ascending keys of fixed integer and long integer columns,
//     the key is the encoding of the row's own value;
//   - long values (memo, OLE) against the rows: an inline value's length,
//     each long-value row or chain of rows on pages of the column's
//     long-value map, holding the value's length, no loop, no long-value
//     row used by two values, every live long-value row used by one, each
//     long-value page's free-space field.
// A moved row (a lookup row where it was, pointing at it) is read where
// it moved to. Not checked: text keys against the rows' texts (their
// sort-order encoding is the writer's to get right; their order and
// pointers are checked), the bytes of the values (the readers compare them).

#include <QByteArray>
#include <QList>
#include <QString>

namespace qbtest {

struct JetFault
{
    quint32 page = 0; // the page the fault is on (or about)
    QString what;     // a sentence naming the table's definition page, the index, the row
};

// The faults of the file at path (empty: sound), or one fault on page 0
// when it cannot be read as a Jet 4 file.
QList<JetFault> JetStructureCheck(const QString &path);
// The same on the file's bytes.
QList<JetFault> JetStructureCheck(const QByteArray &file);

// "page N: what" lines, for a failure message.
QString JetFaultsText(const QList<JetFault> &faults);

} // namespace qbtest
