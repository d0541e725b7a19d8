#pragma once

// The indexes of a table as libmdb walks them (the jet-index-walk program
// built beside the tests), and the faults libmdb's walk shows in them.
//
//   const MdbIndexWalk walk = WalkIndexesWithLibmdb(path, "Питання");
//   QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
//   QCOMPARE(MdbIndexFaults(walk), QStringList());   // every index sound
//   walk.indexes[0].entries[0].keyValues;             // e.g. {"1"}: "#" of the first row
//
// Key values are as libmdb shows the row's columns (text), with an empty
// text or a null both read as an invalid QString (isNull()).

#include <QList>
#include <QString>
#include <QStringList>

namespace qbtest {

struct MdbRowPointer
{
    quint32 page = 0;
    quint32 row = 0;
    friend bool operator==(const MdbRowPointer &, const MdbRowPointer &) = default;
};

struct MdbIndexEntry
{
    MdbRowPointer row;     // the row the entry points at
    quint32 leafPage = 0;  // the leaf page it was found on
    bool live = false;     // whether that is a live row of the table
    QStringList keyValues; // the key columns' values in that row (live rows only)
};

struct MdbIndex
{
    int number = 0;
    int type = 0;          // 1 primary key, 2 a foreign key's (shares another's pages), 0 other
    int flags = 0;         // 0x01 unique, 0x02 ignore nulls, 0x08 required
    quint32 firstPage = 0;
    QString name;
    QStringList keyColumns;
    QList<MdbIndexEntry> entries; // in the order libmdb walks them
};

struct MdbIndexWalk
{
    QString table;
    qint64 tdefRowCount = -1;     // the table definition's count of rows
    QList<MdbRowPointer> rows;    // the live rows, in table-scan order
    QList<MdbIndex> indexes;
    QString error;                // empty when the walk worked
};

MdbIndexWalk WalkIndexesWithLibmdb(const QString &file, const QString &table);

// What libmdb's walk shows wrong, one sentence each (empty: sound): an
// index (other than a foreign key's) without exactly one entry for each
// live row, an entry pointing at no live row, a unique index with two
// equal keys, a table definition's row count that is not the rows'.
QStringList MdbIndexFaults(const MdbIndexWalk &walk);

} // namespace qbtest
