// Writing a table definition's page.

#include "store/jet/write/JetTableDefWriter.h"

#include "base/Exception.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetPageReader.h"
#include "store/jet/write/JetText.h"

namespace {

// A mark Access writes at the head of the definition, of each column and
// of each named index, and another at the head of each index's entry.
constexpr quint32 kEntryMark = 0x0659;
constexpr quint32 kIndexMark = 0x0783;
constexpr quint16 kSortGeneral = 0x0409;

constexpr quint8 kUserTable = 0x4e;
constexpr quint8 kSystemTable = 0x53;

constexpr quint8 kColumnFixed = 0x01;
constexpr quint8 kColumnMayBeNull = 0x02;
constexpr quint8 kColumnAutoLong = 0x04;
constexpr quint8 kColumnSystem = 0x10;
// Goes into a byte of its own after the flags byte, so it can share the value 0x01 with
// kColumnFixed.
constexpr quint8 kColumnCompressed = 0x01;
// Access sets this bit in every index's flags.
constexpr quint8 kIndexFlagsAlways = 0x80;
// And these two bytes of every named index that is not a foreign key.
constexpr quint8 kNoForeignKey = 0x04;

// An index entry has this many three-byte column slots whether they are used or not, so its length
// does not depend on how many columns the index has.
constexpr int kIndexColumnSlots = 10;

// Appends fields one after another, so a field's offset is simply the sum of what was written
// before it. Leaving out a call or changing its width shifts everything that follows.
class Builder
{
public:
    void U8(int v) { m_bytes.append(char(v)); }
    void U16(int v)
    {
        QByteArray b(2, '\0');
        JetPut16(b, 0, quint16(v));
        m_bytes += b;
    }
    void U32(quint32 v)
    {
        QByteArray b(4, '\0');
        JetPut32(b, 0, v);
        m_bytes += b;
    }
    void Zeros(int n) { m_bytes.append(n, '\0'); }
    void Name(const QString &name)
    {
        // The prefix counts the encoded bytes, not the characters of the name.
        const QByteArray text = JetEncodeText(name, false);
        U16(int(text.size()));
        m_bytes += text;
    }
    QByteArray &Bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

bool Textual(int type)
{
    using namespace JetProtocol;
    return type == TypeText || type == TypeMemo;
}

} // namespace

// Builds the page in one pass. The free space (offset 2) and the length (offset 8) are written as
// zeros and filled in at the end, when the size is known. The fixed header comes to 63 bytes, and
// the repeated parts follow it in the order of the vectors in `def`.
QByteArray JetTableDefPage(const JetTableDef &def)
{
    // Several named indexes may share one real index, so there are at least as many names as real
    // ones.
    Q_ASSERT(def.realIndexes.size() <= def.indexes.size());
    Builder b;
    b.U8(kJetTableDefPage);
    b.U8(0x01);
    b.U16(0);           // the free space, below
    b.U32(0);           // no next page
    b.U32(0);           // the length, below
    b.U32(kEntryMark);
    b.U32(def.rowCount);
    b.U32(def.lastAutoNumber);
    b.U32(1);           // autonumbers given
    b.Zeros(4 + 8);
    b.U8(def.systemTable ? kSystemTable : kUserTable);
    b.U16(def.maxColumns);
    b.U16(def.varColumns);
    b.U16(int(def.columns.size()));
    b.U32(quint32(def.indexes.size()));
    b.U32(quint32(def.realIndexes.size()));
    b.U32(JetPackRowPointer(def.ownedPages));
    b.U32(JetPackRowPointer(def.freeSpacePages));
    // Twelve bytes for each real index, in the same order as the fuller entries written further
    // down.
    for (int i = 0; i < def.realIndexes.size(); ++i) {
        b.U32(0);
        b.U32(def.rowCount); // the entries under the index
        b.U32(0);
    }

    // Each column's entry takes 25 bytes. The names come after all the entries, in the same order,
    // and only that order ties a name to its column.
    for (int place = 0; place < def.columns.size(); ++place) {
        const JetColumnDef &c = def.columns.at(place);
        b.U8(c.type);
        b.U32(kEntryMark);
        b.U16(c.number);
        b.U16(c.fixed ? 0 : c.varIndex);
        // The place in the list, which differs from the number when numbers have gaps: columns
        // numbered 0, 1 and 3 have the places 0, 1 and 2.
        b.U16(place);
        b.U16(Textual(c.type) ? kSortGeneral : 0);
        b.U16(0);
        quint8 flags = kColumnMayBeNull;
        if (c.fixed)
            flags |= kColumnFixed;
        if (c.autoNumber)
            flags |= kColumnAutoLong;
        if (def.systemTable)
            flags |= kColumnSystem;
        b.U8(flags);
        b.U8(c.compressedText ? kColumnCompressed : 0);
        b.U32(0);
        // Only one of the two positions is filled in: a fixed column has its offset here and zero
        // as its variable index, a variable column the reverse.
        b.U16(c.fixed ? c.fixedOffset : 0);
        b.U16(c.size);
    }
    for (const JetColumnDef &c : def.columns)
        b.Name(c.name);

    for (const JetRealIndexDef &real : def.realIndexes) {
        Q_ASSERT(real.columns.size() <= kIndexColumnSlots);
        b.U32(kIndexMark);
        for (int k = 0; k < kIndexColumnSlots; ++k) {
            // A used slot holds the column's number, not its place, and a byte for the direction.
            // An unused one holds 0xffff and zero.
            if (k < real.columns.size()) {
                b.U16(real.columns.at(k).column);
                b.U8(real.columns.at(k).ascending ? 0x01 : 0x02);
            } else {
                b.U16(0xffff);
                b.U8(0);
            }
        }
        b.U32(JetPackRowPointer(real.usageMap));
        b.U32(real.firstPage);
        b.U32(0);
        // A unique index with flags 0x01 is thus written as 0x81.
        b.U8(real.flags | kIndexFlagsAlways);
        b.Zeros(5);
    }
    for (const JetLogicalIndexDef &logical : def.indexes) {
        b.U32(kEntryMark);
        b.U32(quint32(logical.number));
        // This is a place in def.realIndexes, so it is right only while the loop above writes the
        // real indexes in that order.
        b.U32(quint32(logical.realIndex));
        b.U8(0);              // no other table
        b.U32(0xffffffffu);   // no other index
        b.U32(0);
        b.U8(kNoForeignKey);
        b.U8(kNoForeignKey);
        b.U8(logical.kind);
        b.U32(0);
    }
    for (const JetLogicalIndexDef &logical : def.indexes)
        b.Name(logical.name);

    for (const JetLongValueMaps &maps : def.longValueMaps) {
        b.U16(maps.column);
        b.U32(JetPackRowPointer(maps.owned));
        b.U32(JetPackRowPointer(maps.free));
    }
    // Stands where the next column number would be and ends the list of long-value maps.
    b.U16(0xffff);

    QByteArray &page = b.Bytes();
    const int length = int(page.size());
    // Eight bytes are held back as well as the content. On a page of 4096 bytes a definition of
    // 500 leaves 3588 free, and one of 4088 is the longest that fits.
    if (length + 8 > kJetPageSize)
        throw Exception(QStringLiteral("The definition of the table '%1' does not fit one page").arg(def.name));
    JetPut16(page, 2, quint16(kJetPageSize - length - 8));
    JetPut32(page, 8, quint32(length));
    // The padding comes last because the length above is taken from the size of the buffer.
    page.append(kJetPageSize - length, '\0');
    return page;
}
