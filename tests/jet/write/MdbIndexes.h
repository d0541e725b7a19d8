#pragma once

// The indexes of a Jet file as libmdb (mdbtools) reads them: each real
// index's table, name, root page and columns, and its entries' rows in
// the order libmdb's own index walk gives them; and rows' values of
// whole-number columns by their place, for checking keys.

#include "store/jet/write/JetIndexTree.h"

#include <QHash>
#include <QString>
#include <QVector>

struct MdbIndexView
{
    QString table;
    quint32 tableDef = 0;
    QString name;
    JetIndexShape shape;          // columns numbered by their place in libmdb's columns
    QVector<JetRowPointer> rows;  // libmdb's walk
};

// Every index of the file that has pages; empty when libmdb cannot open it.
QVector<MdbIndexView> MdbReadIndexes(const QString &path);
// The index of this table and name, walked again (a shape with no columns
// when there is none).
MdbIndexView MdbReadIndex(const QString &path, const QString &table, const QString &index);
// Each row's values by column place (whole numbers as qint64, other kinds
// null), keyed by page << 8 | row.
QHash<quint32, QVector<QVariant>> MdbRowsByPlace(const QString &path, const QString &table);
// Where the row an index entry points at (page << 8 | row) is kept: a
// row moved to another page leaves at its first place a pointer to it.
quint32 MdbRowHome(const QString &path, quint32 place);
