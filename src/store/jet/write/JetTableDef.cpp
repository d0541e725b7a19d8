// Reading a Jet 4 table definition from its chain of pages.

#include "store/jet/write/JetTableDef.h"

#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetPageReader.h"
#include "store/jet/write/JetText.h"

#include <algorithm>

namespace {

// The definition's header, by offset from its first byte.
constexpr int kNextPage = 4;
constexpr int kDefLength = 8;
constexpr int kRowCount = 16;
// This and the row count are the two fields JetWriteTableCounters writes back.
constexpr int kAutoNumber = 20;
constexpr int kTableType = 40;
constexpr int kMaxColumns = 41;
constexpr int kVarColumns = 43;
constexpr int kColumnCount = 45;
constexpr int kLogicalCount = 47;
constexpr int kRealCount = 51;
constexpr int kOwnedMap = 55;
constexpr int kFreeMap = 59;
// One 12-byte block for each real index starts here; the column entries come after them.
constexpr int kFirstEntry = 63;
constexpr int kContinuationHeader = 8; // a chained page's bytes that are not the definition's

constexpr int kRealIndexCountsSize = 12;
constexpr int kColumnSize = 25;
constexpr int kRealIndexSize = 52;
constexpr int kLogicalIndexSize = 28;
// Each slot is three bytes, a column number and a direction. Ten of them from offset 4 end at 34,
// where the usage map's pointer starts.
constexpr int kIndexColumnSlots = 10;

constexpr quint8 kColumnFixed = 0x01;
// Counts as an auto number only on a long integer column.
constexpr quint8 kColumnAutoLong = 0x04;
constexpr quint8 kColumnCompressed = 0x01; // in the second flags byte

// The definition's bytes, its pages joined, read with checks that name
// the page the offset falls in.
class DefBytes
{
public:
    // Follows the chain until a next page of 0. The first page is joined whole, with its header,
    // and later ones without their first 8 bytes, so an offset in the header constants is also an
    // offset in the joined bytes.
    DefBytes(const JetPages &pages, const QString &file, quint32 first)
        : m_file(file)
    {
        quint32 page = first;
        while (page != 0) {
            // A page met twice would keep the loop going for ever; the size test also stops a
            // chain longer than the file.
            if (m_pages.contains(page) || quint32(m_pages.size()) > pages.PageCount())
                JetFailPage(file, page, QStringLiteral("the table definition's pages run in a circle"));
            JetPageReader reader(pages, file, page);
            reader.ExpectType(kJetTableDefPage, "a table definition");
            m_pages << page;
            m_bytes += m_pages.size() == 1 ? reader.Bytes() : reader.Bytes().mid(kContinuationHeader);
            page = reader.U32(kNextPage);
        }
    }

    const QVector<quint32> &Pages() const { return m_pages; }

    // With 4096-byte pages, offsets 0 to 4095 are on the first page, 4096 to 8183 on the second,
    // and 8184 starts the third. An offset past the end is put on the last page, so an error can
    // still name one.
    quint32 PageOf(int offset) const
    {
        const int first = kJetPageSize;
        const int later = kJetPageSize - kContinuationHeader;
        const int i = offset < first ? 0 : 1 + (offset - first) / later;
        return m_pages.at(qBound(0, i, int(m_pages.size()) - 1));
    }

    // The reader spans all the joined bytes, so a field may cross from one page to the next; the
    // page passed in serves for error messages.
    JetPageReader At(int offset) const { return JetPageReader(m_bytes, m_file, PageOf(offset)); }
    quint8 U8(int offset) const { return At(offset).U8(offset); }
    quint16 U16(int offset) const { return At(offset).U16(offset); }
    quint32 U32(int offset) const { return At(offset).U32(offset); }
    QByteArray Mid(int offset, int length) const { return At(offset).Mid(offset, length); }
    [[noreturn]] void Fail(int offset, const QString &what) const { JetFailPage(m_file, PageOf(offset), what); }

    // A name: its byte length, then its text.
    QString Name(int *offset) const
    {
        // The length counts bytes, not characters. The offset moves on past the name, so calls in
        // a row read names in a row.
        const int length = U16(*offset);
        QString name;
        if (!JetDecodeText(Mid(*offset + 2, length), &name))
            Fail(*offset, QStringLiteral("a name in the table definition is not text"));
        *offset += 2 + length;
        return name;
    }

private:
    QString m_file;
    QVector<quint32> m_pages;
    QByteArray m_bytes;
};

} // namespace

// Three kinds of answer: a positive size, 0 for a boolean, which has no bytes in the row, and -1
// for types of no fixed size. Callers test for > 0 or >= 0 accordingly.
int JetFixedSize(int type)
{
    using namespace JetProtocol;
    switch (type) {
    case TypeBool: return 0;
    case TypeByte: return 1;
    case TypeInt: return 2;
    case TypeLongInt: case TypeFloat: return 4;
    case TypeMoney: case TypeDouble: case TypeDateTime: return 8;
    case TypeRepId: return 16;
    case TypeNumeric: return 17;
    default: return -1;
    }
}

bool JetColumnDef::LongValue() const { return type == JetProtocol::TypeMemo || type == JetProtocol::TypeOle; }
bool JetColumnDef::Boolean() const { return type == JetProtocol::TypeBool; }

// Numbers can have gaps, so they are not places: with columns numbered 0, 2 and 3, number 2 is at
// place 1. Gives -1 when no column has the number.
int JetTableDef::PlaceOfNumber(int number) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).number == number)
            return i;
    return -1;
}

// An exact match anywhere wins over one that differs in case, so "ID" finds "ID" even when "Id"
// stands before it.
int JetTableDef::PlaceOfName(const QString &column) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name == column)
            return i;
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name.compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Joins a logical index, which has the name and kind, with the real index that has the columns and
// pages. The argument is a place in `indexes`, as PrimaryKey gives it, and must be in range.
JetIndexShape JetTableDef::Shape(int logicalIndex) const
{
    const JetLogicalIndexDef &logical = indexes.at(logicalIndex);
    const JetRealIndexDef &real = realIndexes.at(logical.realIndex);
    JetIndexShape shape;
    shape.name = logical.name;
    shape.file = file;
    shape.columns = real.columns;
    shape.firstPage = real.firstPage;
    shape.primary = logical.kind == 1;
    // A primary key counts as unique even when its real index does not carry the flag.
    shape.unique = real.Unique() || shape.primary;
    shape.ignoreNulls = real.IgnoreNulls();
    return shape;
}

int JetTableDef::PrimaryKey() const
{
    for (int i = 0; i < indexes.size(); ++i)
        if (indexes.at(i).kind == 1)
            return i;
    return -1;
}

// The pointer leads into longValueMaps, so it holds only while that list is unchanged; nullptr
// means the column has no maps.
const JetLongValueMaps *JetTableDef::LongValueMapsOf(int number) const
{
    for (const JetLongValueMaps &maps : longValueMaps)
        if (maps.column == number)
            return &maps;
    return nullptr;
}

// After the header the parts have no stored offsets: `at` walks through them in file order, each
// starting where the last ended. These are index counts, columns, column names, real indexes,
// logical indexes, their names and the long-value maps. Skipping or misjudging one shifts all that
// follow.
JetTableDef JetReadTableDef(const JetPages &pages, const QString &file, quint32 page, const QString &table)
{
    const DefBytes def(pages, file, page);
    JetTableDef out;
    out.file = file;
    out.name = table;
    out.page = page;
    out.pages = def.Pages();
    out.rowCount = def.U32(kRowCount);
    out.lastAutoNumber = def.U32(kAutoNumber);
    out.systemTable = def.U8(kTableType) == 0x53;
    out.maxColumns = def.U16(kMaxColumns);
    out.varColumns = def.U16(kVarColumns);
    const int columnCount = def.U16(kColumnCount);
    const quint32 logicalCount = def.U32(kLogicalCount);
    const quint32 realCount = def.U32(kRealCount);
    // Each count is bounded by the bytes its entries need, before any loop.
    const qint64 room = qint64(def.Pages().size()) * kJetPageSize;
    // The products are taken in 64 bits so that a huge count cannot wrap round to a small one.
    // Passing this also keeps the int arithmetic on `at` within range.
    if (qint64(realCount) * (kRealIndexCountsSize + kRealIndexSize) > room
        || qint64(logicalCount) * kLogicalIndexSize > room || columnCount > out.maxColumns
        || out.maxColumns > 0x7fff || realCount > logicalCount)
        def.Fail(kColumnCount, QStringLiteral("the table definition's counts do not fit its pages"));
    if (def.U32(kDefLength) > quint32(room))
        def.Fail(kDefLength, QStringLiteral("the table definition is longer than its pages"));
    out.ownedPages = JetUnpackRowPointer(def.U32(kOwnedMap));
    out.freeSpacePages = JetUnpackRowPointer(def.U32(kFreeMap));

    int at = kFirstEntry + int(realCount) * kRealIndexCountsSize;
    QVector<int> numbers;
    for (int i = 0; i < columnCount; ++i, at += kColumnSize) {
        JetColumnDef c;
        c.type = def.U8(at);
        c.number = def.U16(at + 5);
        c.varIndex = def.U16(at + 7);
        const quint8 flags = def.U8(at + 15);
        c.fixed = flags & kColumnFixed;
        c.autoNumber = (flags & kColumnAutoLong) && c.type == JetProtocol::TypeLongInt;
        c.compressedText = def.U8(at + 16) & kColumnCompressed;
        c.fixedOffset = def.U16(at + 21);
        c.size = def.U16(at + 23);
        // Numbers must be unique and below maxColumns, because the row codec uses them as bit
        // positions in a mask sized by that count.
        if (c.number >= out.maxColumns || numbers.contains(c.number))
            def.Fail(at, QStringLiteral("column %1 has the number %2, not one of its own below %3")
                             .arg(i).arg(c.number).arg(out.maxColumns));
        numbers << c.number;
        const int fixedSize = JetFixedSize(c.type);
        if (c.fixed && !c.Boolean()) {
            // A fixed column of a type with no set size, -1 here, keeps its own size and is held
            // only to the page limit.
            if ((fixedSize >= 0 && c.size != fixedSize) || c.fixedOffset + c.size > kJetPageSize)
                def.Fail(at, QStringLiteral("fixed column %1 has a size or offset no row can hold").arg(i));
        } else if (!c.fixed && c.varIndex >= out.maxColumns) {
            def.Fail(at, QStringLiteral("variable column %1 has no place in a row").arg(i));
        }
        out.columns << c;
    }
    // Names are stored in the order of the column entries, so they must be handed out before the
    // sort below changes that order.
    for (JetColumnDef &c : out.columns)
        c.name = def.Name(&at);
    // Readers give the columns in the order of their numbers.
    std::stable_sort(out.columns.begin(), out.columns.end(),
                     [](const JetColumnDef &a, const JetColumnDef &b) { return a.number < b.number; });

    for (quint32 i = 0; i < realCount; ++i, at += kRealIndexSize) {
        JetRealIndexDef real;
        for (int k = 0; k < kIndexColumnSlots; ++k) {
            // Slot k starts at 4 + 3k: slot 1 has its column number at 7 and its direction at 9.
            // The value 0xffff marks an empty slot.
            const int number = def.U16(at + 4 + 3 * k);
            if (number == 0xffff)
                continue;
            const int place = out.PlaceOfNumber(number);
            if (place < 0)
                def.Fail(at, QStringLiteral("index %1 names column %2, which the table does not have").arg(i).arg(number));
            JetIndexColumn column;
            column.column = number;
            column.type = out.columns.at(place).type;
            // Any byte other than 1 is read as descending.
            column.ascending = def.U8(at + 6 + 3 * k) == 0x01;
            real.columns << column;
        }
        real.usageMap = JetUnpackRowPointer(def.U32(at + 34));
        real.firstPage = def.U32(at + 38);
        real.flags = def.U8(at + 46);
        out.realIndexes << real;
    }
    for (quint32 i = 0; i < logicalCount; ++i, at += kLogicalIndexSize) {
        JetLogicalIndexDef logical;
        logical.number = int(def.U32(at + 4));
        const quint32 real = def.U32(at + 8);
        // Several logical indexes may point at one real index, but each must point at one that was
        // read above.
        if (real >= realCount)
            def.Fail(at, QStringLiteral("index %1 uses index pages %2 the table does not have").arg(i).arg(real));
        logical.realIndex = int(real);
        logical.kind = def.U8(at + 23);
        out.indexes << logical;
    }
    for (JetLogicalIndexDef &logical : out.indexes)
        logical.name = def.Name(&at);

    for (;;) {
        // The list has no count and ends at 0xffff. Each entry takes 10 bytes: the column number
        // and two row pointers.
        const int number = def.U16(at);
        if (number == 0xffff)
            break;
        JetLongValueMaps maps;
        maps.column = number;
        maps.owned = JetUnpackRowPointer(def.U32(at + 2));
        maps.free = JetUnpackRowPointer(def.U32(at + 6));
        // A second entry for the same column is refused, as LongValueMapsOf would only ever find
        // the first.
        if (out.PlaceOfNumber(number) < 0 || out.LongValueMapsOf(number))
            def.Fail(at, QStringLiteral("long-value maps name column %1, not one of the table's").arg(number));
        out.longValueMaps << maps;
        at += 10;
    }
    return out;
}

// Rewrites just the row count and the last auto number, 8 bytes from offset 16, in the page as it
// now stands. Both lie on the definition's first page, so chained pages are untouched, and changes
// to other fields of `def` are not saved.
void JetWriteTableCounters(JetPages &pages, const JetTableDef &def)
{
    QByteArray first = JetPageReader(pages, def.file, def.page).Bytes();
    JetPut32(first, kRowCount, def.rowCount);
    JetPut32(first, kAutoNumber, def.lastAutoNumber);
    pages.Put(def.page, first);
}
