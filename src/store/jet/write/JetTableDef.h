#pragma once

// A Jet 4 table's definition as its table-definition pages hold it (one
// page, or several chained): the columns and where a row keeps each, the
// indexes (the real ones that own index pages, and the logical ones, named,
// that use them), the usage maps of the pages the table owns and of those
// with free space, the long-value columns' own maps, the row count and the
// last autonumber given. Read with every offset checked; a definition that
// does not hold together raises EOleException naming the file and page.

#include "store/jet/write/JetIndexTree.h"
#include "store/jet/write/JetPages.h"

#include <QString>
#include <QVector>

struct JetColumnDef
{
    QString name;
    int type = 0;          // the file's type code (JetProtocol::ColumnType)
    int number = 0;        // its bit in a row's null mask
    int varIndex = 0;      // its place in a row's variable offsets (variable columns)
    int fixedOffset = 0;   // its place in a row's fixed part (fixed columns)
    int size = 0;          // bytes (text: two a character; memo and OLE 0)
    bool fixed = false;
    bool autoNumber = false; // a long integer numbered by the file
    bool compressedText = false; // text kept in the compressed form where it compresses
    bool LongValue() const;
    bool Boolean() const;
};

// An index that owns pages: its columns (by column number) and its root.
struct JetRealIndexDef
{
    QVector<JetIndexColumn> columns;
    JetRowPointer usageMap;    // the index's pages
    quint32 firstPage = 0;
    quint8 flags = 0;
    bool Unique() const { return flags & 0x01; }
    bool IgnoreNulls() const { return flags & 0x02; }
};

struct JetLogicalIndexDef
{
    QString name;
    int number = 0;
    int realIndex = 0;   // place in JetTableDef::realIndexes
    int kind = 0;        // 1 primary key, 2 foreign key, 0 other
};

// The usage maps a long-value (memo or OLE) column keeps of its own pages.
struct JetLongValueMaps
{
    int column = 0;      // the column's number
    JetRowPointer owned;
    JetRowPointer free;
};

struct JetTableDef
{
    QString file;            // for messages
    QString name;
    quint32 page = 0;        // the first definition page
    QVector<quint32> pages;  // every definition page, in chain order
    quint32 rowCount = 0;
    quint32 lastAutoNumber = 0;
    bool systemTable = false;
    int maxColumns = 0;      // the most columns a row may hold (numbers below)
    int varColumns = 0;
    QVector<JetColumnDef> columns;   // in the order of their numbers, as readers give them
    QVector<JetRealIndexDef> realIndexes;
    QVector<JetLogicalIndexDef> indexes;
    JetRowPointer ownedPages;
    JetRowPointer freeSpacePages;
    QVector<JetLongValueMaps> longValueMaps;

    // The column with this null-mask number, or -1.
    int PlaceOfNumber(int number) const;
    // The column named so (exactly, else ignoring case), or -1.
    int PlaceOfName(const QString &column) const;
    // The shape of a logical index for its tree.
    JetIndexShape Shape(int logicalIndex) const;
    // The primary key's logical index, or -1.
    int PrimaryKey() const;
    // The long-value maps of a column number, or nullptr.
    const JetLongValueMaps *LongValueMapsOf(int number) const;
};

// The bytes a fixed column of a kind takes in a row (a boolean none: its
// value is in the null mask), or -1 for a kind without a known size.
int JetFixedSize(int type);

// Reads the definition that starts at `page`; `table` is the name it goes by.
JetTableDef JetReadTableDef(const JetPages &pages, const QString &file, quint32 page, const QString &table);

// Writes the definition's row count and last autonumber back to its first page.
void JetWriteTableCounters(JetPages &pages, const JetTableDef &def);
