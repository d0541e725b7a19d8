#pragma once

// The pieces of a Jet 4 file the structural check reads (JetStructureCheck.h),
// read from the format's public description: pages, data pages' row tables,
// table definitions, usage maps and index pages. Every offset and length is
// checked against the page before use; what does not fit raises
// JetCheckError naming the page, which the check reports as a fault.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace qbtest::jetcheck {

inline constexpr int kPage = 4096;

enum PageType : quint8 { PageHeader = 0x00, PageData = 0x01, PageTableDef = 0x02, PageIndexNode = 0x03, PageIndexLeaf = 0x04, PageUsageMap = 0x05 };

struct JetCheckError
{
    quint32 page;
    QString what;
};

class Pages
{
public:
    explicit Pages(const QByteArray &file) : m_file(file) {}
    quint32 Count() const { return quint32(m_file.size() / kPage); }
    // The page's bytes; raises for a page outside the file (named as `what` refers to it).
    QByteArray Page(quint32 number, const QString &what) const;
    quint8 U8(const QByteArray &page, quint32 number, int at) const;
    quint16 U16(const QByteArray &page, quint32 number, int at) const;
    quint32 U32(const QByteArray &page, quint32 number, int at) const;

private:
    QByteArray m_file;
};

// Little-endian fields; index entries' row pointers are big-endian.
quint32 Le16(const QByteArray &b, qsizetype at);
quint32 Le32(const QByteArray &b, qsizetype at);
quint32 Be24(const QByteArray &b, qsizetype at);
quint32 Be32(const QByteArray &b, qsizetype at);

// One entry of a data page's row table.
struct RowSlot
{
    int start = 0; // first byte of the row
    int end = 0;   // one past its last byte
    bool deleted = false;
    bool lookup = false; // the row holds only a pointer to where it moved
};

// The row table of a data page (type 0x01): tdef (or 'LVAL'), free-space
// field, rows. Raises for a row table that does not fit the page.
struct DataPage
{
    quint32 owner = 0;  // the table definition's page
    bool longValues = false;
    int freeField = 0;
    int freeActual = 0; // from the row table and the lowest row
    QList<RowSlot> rows;
};
DataPage ReadDataPage(const Pages &pages, quint32 number);

// The bytes of one row given by a data pointer (page << 8 | row). A row
// moved from where it was first put (its place now a lookup row pointing
// at it) is marked deleted, so that scans pass it: moved reads it all the same.
QByteArray RowBytes(const Pages &pages, quint32 pointer, const QString &what, bool moved = false);

// The pages a usage map row marks (type 0: the map inline from a start
// page; type 1: pointers to map pages of type 0x05, whose pages are added
// to mapPages).
QSet<quint32> UsageMapPages(const Pages &pages, quint32 pointer, const QString &what, QSet<quint32> *mapPages);

struct ColumnDef
{
    int type = 0;
    int number = 0;    // col_num: its place in the row's null mask
    int varIndex = 0;  // offset_V: its place in a row's variable-length columns
    int fixedOffset = 0;
    bool fixed = false;
    QString name;
};

struct RealIndexDef
{
    QList<int> columns;   // col_num of each key column
    QList<bool> ascending;
    quint32 usedMap = 0;  // data pointer of its usage map
    quint32 firstPage = 0;
    QString name; // of the first logical index it holds (usually its only one)
};

struct LongValueMap
{
    int column = 0;
    quint32 usedMap = 0;
    quint32 freeMap = 0;
};

struct TableDef
{
    quint32 page = 0;
    QList<quint32> pages; // the definition's pages, this one first
    quint32 rowCount = 0;
    quint32 usedMap = 0;
    quint32 freeMap = 0;
    QList<ColumnDef> columns;
    QList<RealIndexDef> indexes;
    QList<LongValueMap> longValueMaps;
};
TableDef ReadTableDef(const Pages &pages, quint32 page);

// A Jet 4 row's columns (the row's bytes as RowBytes gives them): whether
// a column has a value (its null-mask bit; a boolean's value), the bytes
// of a fixed column and of a variable-length one. Raises (naming page) for
// a row whose layout does not fit its bytes.
class RowView
{
public:
    RowView(const QByteArray &row, quint32 page);
    bool Present(const ColumnDef &column) const;
    // The column's bytes, empty for a null one.
    QByteArray Fixed(const ColumnDef &column, int size) const;
    QByteArray Variable(const ColumnDef &column) const;

private:
    QByteArray m_row;
    quint32 m_page;
    int m_columns = 0;
    qsizetype m_mask = 0; // where the null mask starts
    int m_varCount = 0;
};

// A text as Jet 4 stores it: UCS-2 little-endian, or compressed (FF FE,
// then one byte a character, a 0x00 byte switching to two bytes a
// character and back).
QString JetText(const QByteArray &bytes);

// One index page: its header and entries, each whole (the page's shared
// prefix put back).
struct IndexPage
{
    int type = 0;
    quint32 owner = 0;
    quint32 prev = 0, next = 0, tail = 0;
    int freeField = 0;
    int freeActual = 0;
    QList<QByteArray> entries;
};
IndexPage ReadIndexPage(const Pages &pages, quint32 number);

} // namespace qbtest::jetcheck
