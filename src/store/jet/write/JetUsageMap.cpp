// Jet 4 usage maps, inline and by reference.

#include "store/jet/write/JetUsageMap.h"

#include "store/jet/write/JetDataPage.h"
#include "store/jet/write/JetPageReader.h"

namespace {

// Reads a set of pages from its map row and writes each change straight back. Loading picks one of
// two modes, and lookup, listing and changing all branch on it: inline bits and the pointer list
// are held in the object, while the bits of a map by reference are read from their page each time.
// Adding and removing share one path, which is also where an inline map moves or turns into one by
// reference.
constexpr quint8 kInline = 0;
constexpr quint8 kByReference = 1;
constexpr int kMapPageBits = 4; // a usage-map page's header

// Bits count from the lowest of each byte: index 10 is bit 2 of byte 1. An index outside the array
// reads as unmarked, whereas SetBit requires one inside it.
bool Bit(const QByteArray &bits, qint64 index)
{
    return index >= 0 && index / 8 < bits.size() && (quint8(bits.at(index / 8)) >> (index % 8) & 1);
}

void SetBit(QByteArray &bits, qint64 index, bool on)
{
    Q_ASSERT(index >= 0 && index / 8 < bits.size());
    const quint8 mask = quint8(1u << (index % 8));
    bits[index / 8] = char(on ? quint8(bits.at(index / 8)) | mask : quint8(bits.at(index / 8)) & ~mask);
}

} // namespace

JetUsageMap::JetUsageMap(JetPages &pages, const QString &file, JetRowPointer where, std::function<quint32()> newPage)
    : m_pages(pages)
    , m_writable(&pages)
    , m_file(file)
    , m_where(where)
    , m_newPage(std::move(newPage))
{
    Load();
}

// m_writable stays null here, which Set asserts against.
JetUsageMap::JetUsageMap(const JetPages &pages, const QString &file, JetRowPointer where)
    : m_pages(pages)
    , m_file(file)
    , m_where(where)
{
    Load();
}

QByteArray JetUsageMap::RowBytes() const
{
    const JetDataPage page{JetPageReader(m_pages, m_file, m_where.page)};
    if (m_where.row >= page.RowCount() || page.IsDeleted(m_where.row))
        JetFailPage(m_file, m_where.page, QStringLiteral("it has no usage map in row %1").arg(m_where.row));
    return page.Row(m_where.row);
}

void JetUsageMap::Load()
{
    const JetPageReader row(RowBytes(), m_file, m_where.page);
    const quint8 type = row.U8(0);
    if (type == kInline) {
        m_inline = true;
        m_start = row.U32(1);
        m_bits = row.Mid(5, row.Size() - 5);
    } else if (type == kByReference) {
        m_inline = false;
        for (int at = 1; at + 4 <= row.Size(); at += 4) {
            const quint32 mapPage = row.U32(at);
            if (mapPage != 0)
                JetPageReader(m_pages, m_file, mapPage).ExpectType(kJetUsageMapPage, "a usage-map page");
            // A zero pointer is kept too, since its place in the list tells which stretch of pages
            // it stands for; dropping it would shift every later stretch.
            m_mapPages << mapPage;
        }
    } else {
        row.Fail(QStringLiteral("its usage map in row %1 is of no known kind (%2)").arg(m_where.row).arg(type));
    }
}

bool JetUsageMap::Contains(quint32 page) const
{
    if (m_inline)
        return page >= m_start && Bit(m_bits, qint64(page) - m_start);
    // With 4096-byte pages a map page covers 32736 pages, so page 40000 is bit 7264 of the second
    // one.
    const quint32 which = page / kPagesPerMapPage;
    if (which >= quint32(m_mapPages.size()) || m_mapPages.at(int(which)) == 0)
        return false;
    const QByteArray mapPage = m_pages.Page(m_mapPages.at(int(which)));
    return Bit(mapPage.mid(kMapPageBits), page % kPagesPerMapPage);
}

QVector<quint32> JetUsageMap::Pages() const
{
    QVector<quint32> out;
    if (m_inline) {
        for (qint64 i = 0; i < qint64(m_bits.size()) * 8; ++i)
            if (Bit(m_bits, i))
                out << quint32(m_start + i);
        return out;
    }
    for (int k = 0; k < m_mapPages.size(); ++k) {
        if (m_mapPages.at(k) == 0)
            continue;
        const QByteArray bits = m_pages.Page(m_mapPages.at(k)).mid(kMapPageBits);
        for (qint64 i = 0; i < qint64(bits.size()) * 8; ++i)
            if (Bit(bits, i))
                out << quint32(k * kPagesPerMapPage + i);
    }
    return out;
}

void JetUsageMap::Add(quint32 page) { Set(page, true); }
void JetUsageMap::Remove(quint32 page) { Set(page, false); }

// Reads the data page afresh before replacing the row, so that changes made to its other rows
// since loading are kept.
void JetUsageMap::WriteRow(const QByteArray &row)
{
    JetDataPage page{JetPageReader(m_pages, m_file, m_where.page)};
    const bool fits = page.Replace(m_where.row, row);
    Q_ASSERT(fits); // the same length as before
    m_writable->Put(m_where.page, page.Bytes());
}

void JetUsageMap::Set(quint32 page, bool on)
{
    Q_ASSERT(m_writable);
    // Past this point a removal concerns a marked page, which lies within the present bits or on
    // an existing map page; only adding can move or grow the map.
    if (Contains(page) == on)
        return;
    if (m_inline) {
        const qint64 bits = qint64(m_bits.size()) * 8;
        if (on && (page < m_start || qint64(page) - m_start >= bits)) {
            const QVector<quint32> marked = Pages();
            // The first page is rounded down to a multiple of 8: page 1003 gives 1000, and the
            // page becomes bit 3.
            const quint32 start = page - page % 8;
            if (marked.isEmpty() && bits > 0) {
                m_start = start;
            } else {
                // Too far for inline bits: the map becomes one by reference.
                Q_ASSERT(m_newPage);
                // The mode changes before the nested Set calls so that they take the by-reference
                // path, and after the marked pages were listed, since Pages() reads by mode.
                m_inline = false;
                // As many pointers as the row has room for: 64 bytes of bits make a row of 5 + 64
                // = 69 bytes, and 17 pointers after the type byte fill the same 69.
                m_mapPages = QVector<quint32>((m_bits.size() + 4) / 4, 0);
                for (quint32 p : marked)
                    Set(p, true);
                Set(page, true);
                return;
            }
        }
        SetBit(m_bits, qint64(page) - m_start, on);
        QByteArray row(5, '\0');
        row[0] = char(kInline);
        JetPut32(row, 1, m_start);
        WriteRow(row + m_bits);
        return;
    }
    const quint32 which = page / kPagesPerMapPage;
    // The pointer list never grows, because the row must keep its length; 17 pointers reach 17 *
    // 32736 = 556512 pages.
    if (which >= quint32(m_mapPages.size()))
        JetFailPage(m_file, m_where.page, QStringLiteral("its usage map cannot reach page %1").arg(page));
    if (m_mapPages.at(int(which)) == 0) {
        Q_ASSERT(on && m_newPage);
        const quint32 fresh = m_newPage();
        QByteArray mapPage(kJetPageSize, '\0');
        mapPage[0] = char(kJetUsageMapPage);
        mapPage[1] = 0x01;
        // The blank page must be put before the bit is set, because the code below reads it back
        // through m_pages.
        m_writable->Put(fresh, mapPage);
        m_mapPages[int(which)] = fresh;
        QByteArray row(1 + 4 * m_mapPages.size(), '\0');
        row[0] = char(kByReference);
        for (int k = 0; k < m_mapPages.size(); ++k)
            JetPut32(row, 1 + 4 * k, m_mapPages.at(k));
        WriteRow(row);
    }
    QByteArray mapPage = m_pages.Page(m_mapPages.at(int(which)));
    QByteArray bits = mapPage.mid(kMapPageBits);
    SetBit(bits, page % kPagesPerMapPage, on);
    mapPage.replace(kMapPageBits, bits.size(), bits);
    m_writable->Put(m_mapPages.at(int(which)), mapPage);
}
