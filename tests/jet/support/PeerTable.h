#pragma once

// One table of a Jet file as a peer reader (mdb-export, mdb-reader) read
// it, in the provider's value forms, and the comparison of two such reads.
//
// Values: null is an invalid QVariant; whole numbers (byte, integer, long
// integer) qint64; reals (single, double, currency) double; text (text,
// memo, and a replication id or numeric in the reader's own text) QString;
// byte data (OLE, binary) QByteArray; booleans bool; dates QDateTime in UTC.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qbtest {

struct PeerTable
{
    QStringList columns;      // names, in the table's order
    QStringList types;        // the reader's own name of each column's type
    QList<QVariantList> rows; // in the reader's order: data pages in file order
    // Empty when the read worked; otherwise what failed (the reader's own
    // message included). Check it first: QVERIFY2(t.error.isEmpty(), qPrintable(t.error)).
    QString error;
};

// The first difference between two reads of a table (column names, row
// count, then row by row, value by value, types compared too: qint64 1 is
// not double 1), as a sentence naming the row and column and both values;
// empty when they are the same. Reals are compared exactly.
QString TableDifference(const PeerTable &expected, const PeerTable &actual);

// A value as mdb-export can show it: it prints an empty text as it prints a
// null, and dates to the second. Pass the values you expect (or mdb-reader's
// read) through this before comparing them with MdbExportTable's.
QVariant AsMdbExportReads(const QVariant &value);
PeerTable AsMdbExportReads(const PeerTable &table);

// A value shown for a failure message: text quoted, byte data as its size
// and first bytes in hex, dates in ISO form with milliseconds.
QString ShownPeerValue(const QVariant &value);

} // namespace qbtest
