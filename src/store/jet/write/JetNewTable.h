#pragma once

// The definition of a table made from nothing: columns given by name, kind
// and size are numbered in order, the fixed ones placed one after another
// in a row's fixed part (a boolean takes none: its value is its null-mask
// bit), the variable ones given their places in a row's offsets; each index
// gets index pages of its own. The usage maps' places and the index roots
// are left for the one who lays the file out.

#include "store/jet/write/JetTableDef.h"

#include <QString>
#include <QVector>

struct JetNewColumn
{
    QString name;
    int type = 0;          // JetProtocol::ColumnType
    int size = 0;          // bytes: a fixed kind's size, text two a character, memo and OLE 0
    bool autoNumber = false;
    bool compressedText = false;
};

struct JetNewIndex
{
    QString name;
    QVector<int> columns;  // places in the column list, ascending
    int kind = 0;          // 1 primary key, 0 other
    quint8 flags = 0;      // JetRealIndexDef's: 0x01 unique, 0x02 ignore nulls, 0x08 required
};

JetTableDef JetLayOutTable(const QString &name, bool systemTable, const QVector<JetNewColumn> &columns,
                           const QVector<JetNewIndex> &indexes);
