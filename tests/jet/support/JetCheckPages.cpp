// Reading the pieces of a Jet 4 file for the structural check: see JetCheckPages.h.

#include "JetCheckPages.h"

namespace qbtest::jetcheck {

namespace {

// Raises JetCheckError and does not return, so code after a failed check may rely on the condition
// that was tested. The page given is the one the fault is reported against, which need not be the
// page being read.
[[noreturn]] void Fail(quint32 page, const QString &what)
{
    throw JetCheckError{page, what};
}

} // namespace

// The casts to quint8 matter: a plain char of 0xff may be negative and would set all the higher
// bits when widened. There is no range check in these four helpers, so callers must know that the
// bytes are there.
quint32 Be24(const QByteArray &b, qsizetype at)
{
    return (quint32(quint8(b.at(at))) << 16) | (quint32(quint8(b.at(at + 1))) << 8) | quint8(b.at(at + 2));
}

// Bytes 00 00 05 02 give 0x502, which is page 5, row 2 in the page << 8 | row form that RowBytes
// takes.
quint32 Be32(const QByteArray &b, qsizetype at)
{
    return (Be24(b, at) << 8) | quint8(b.at(at + 3));
}

quint32 Le16(const QByteArray &b, qsizetype at)
{
    return quint32(quint8(b.at(at))) | (quint32(quint8(b.at(at + 1))) << 8);
}

quint32 Le32(const QByteArray &b, qsizetype at)
{
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// The array returned points into m_file, so it must not outlive this Pages object. The number is
// widened before the multiplication because a 32-bit product would wrap from page 1048576 on.
QByteArray Pages::Page(quint32 number, const QString &what) const
{
    if (number >= Count())
        Fail(number, QStringLiteral("%1 is page %2, past the file's %3 pages").arg(what).arg(number).arg(Count()));
    // The file's own bytes, not a copy: the check reads every page many times.
    return QByteArray::fromRawData(m_file.constData() + qsizetype(number) * kPage, kPage);
}

// The page number serves only the error text; the bytes come from the array passed in, so the
// caller must pass a matching pair.
quint8 Pages::U8(const QByteArray &page, quint32 number, int at) const
{
    if (at < 0 || at + 1 > page.size())
        Fail(number, QStringLiteral("a byte read at %1, outside the page").arg(at));
    return quint8(page.at(at));
}

quint16 Pages::U16(const QByteArray &page, quint32 number, int at) const
{
    if (at < 0 || at + 2 > page.size())
        Fail(number, QStringLiteral("a field read at %1, outside the page").arg(at));
    return quint16(Le16(page, at));
}

quint32 Pages::U32(const QByteArray &page, quint32 number, int at) const
{
    if (at < 0 || at + 4 > page.size())
        Fail(number, QStringLiteral("a field read at %1, outside the page").arg(at));
    return Le32(page, at);
}

// Rows are packed from the page's end downwards, so a slot stores only a start and its end is the
// start of the row before it. With slots 4000 and 3900 the rows are 4000..4096 and 3900..4000, the
// table ends at 18 and freeActual is 3882. A page without rows gives 4082.
DataPage ReadDataPage(const Pages &pages, quint32 number)
{
    const QByteArray p = pages.Page(number, QStringLiteral("a data page"));
    if (p.at(0) != PageData)
        Fail(number, QStringLiteral("page %1 is of type %2, not a data page").arg(number).arg(int(quint8(p.at(0)))));
    DataPage d;
    d.freeField = pages.U16(p, number, 2);
    d.longValues = p.mid(4, 4) == "LVAL";
    d.owner = d.longValues ? 0 : pages.U32(p, number, 4);
    const int count = pages.U16(p, number, 12);
    const int tableEnd = 14 + 2 * count;
    // At most 2041 slots of two bytes fit after the 14-byte header; this also keeps the slot reads
    // below inside the page.
    if (tableEnd > kPage)
        Fail(number, QStringLiteral("data page %1 counts %2 rows, more than its row table can hold").arg(number).arg(count));
    int end = kPage;
    int lowest = kPage;
    for (int r = 0; r < count; ++r) {
        const quint16 slot = pages.U16(p, number, 14 + 2 * r);
        RowSlot s;
        // The low 13 bits are the start and the top bits are flags: 0x4fa0 is a lookup row at
        // 4000. Thirteen bits reach 8191, so a start can still lie past the page and is tested
        // below, for deleted rows too.
        s.start = slot & 0x1fff;
        s.deleted = slot & 0x8000;
        s.lookup = slot & 0x4000;
        s.end = end;
        if (s.start > kPage || (!s.deleted && (s.start < tableEnd || s.start > s.end)))
            Fail(number, QStringLiteral("row %1 of data page %2 is at %3..%4, outside the page's rows").arg(r).arg(number).arg(s.start).arg(s.end));
        // A deleted slot may hold a start above the previous row's; it then takes no space and
        // must not move the end that the next row is measured from.
        if (!s.deleted || s.start <= s.end)
            end = s.start;
        lowest = qMin(lowest, s.start);
        d.rows << s;
    }
    d.freeActual = lowest - tableEnd;
    return d;
}

// Reads the page's whole row table first, so a bad slot elsewhere on the page raises as well. A
// lookup row is not followed: the caller gets that slot's own bytes and must read the pointer in
// them.
QByteArray RowBytes(const Pages &pages, quint32 pointer, const QString &what, bool moved)
{
    const quint32 number = pointer >> 8;
    const int row = int(pointer & 0xff);
    const DataPage d = ReadDataPage(pages, number);
    // ReadDataPage lets a deleted row through with its start past its end, so that case has to be
    // refused here, even when moved is set, before a length is taken.
    if (row >= d.rows.size() || (d.rows.at(row).deleted && !moved) || d.rows.at(row).start > d.rows.at(row).end)
        Fail(number, QStringLiteral("%1 points at row %2 of page %3, which is not there").arg(what).arg(row).arg(number));
    const RowSlot &s = d.rows.at(row);
    return pages.Page(number, what).mid(s.start, s.end - s.start);
}

// Returns the marked page numbers without testing them against the file's size. mapPages must not
// be null when the map is of type 1.
QSet<quint32> UsageMapPages(const Pages &pages, quint32 pointer, const QString &what, QSet<quint32> *mapPages)
{
    const QByteArray map = RowBytes(pages, pointer, what);
    const quint32 holder = pointer >> 8;
    QSet<quint32> marked;
    if (map.isEmpty())
        Fail(holder, QStringLiteral("%1 is an empty row").arg(what));
    if (map.at(0) == 0) {
        if (map.size() < 5)
            Fail(holder, QStringLiteral("%1 is cut short").arg(what));
        const quint32 start = Le32(map, 1);
        // Bits count from the lowest of each byte: with start page 100 and a first byte of 0x05,
        // pages 100 and 102 are marked.
        for (qsizetype bit = 0; bit < (map.size() - 5) * 8; ++bit)
            if (quint8(map.at(5 + bit / 8)) & (1 << (bit % 8)))
                marked.insert(start + quint32(bit));
    } else if (map.at(0) == 1) {
        for (qsizetype j = 0; 1 + 4 * j + 4 <= map.size(); ++j) {
            const quint32 mp = Le32(map, 1 + 4 * j);
            // A zero pointer means no map page for that range. It still uses up its place in the
            // row, since the range follows from j.
            if (mp == 0)
                continue;
            const QByteArray m = pages.Page(mp, what + QStringLiteral("'s map page"));
            if (m.at(0) != PageUsageMap)
                Fail(mp, QStringLiteral("page %1, named by %2 as a map page, is of type %3").arg(mp).arg(what).arg(int(quint8(m.at(0)))));
            mapPages->insert(mp);
            // After its 4-byte header a map page covers 4092 * 8 = 32736 pages, so the pointer at
            // j = 1 describes pages from 32736 on.
            const quint32 base = quint32(j) * (kPage - 4) * 8;
            for (int bit = 0; bit < (kPage - 4) * 8; ++bit)
                if (quint8(m.at(4 + bit / 8)) & (1 << (bit % 8)))
                    marked.insert(base + quint32(bit));
        }
    } else {
        Fail(holder, QStringLiteral("%1 is of map type %2").arg(what).arg(int(quint8(map.at(0)))));
    }
    return marked;
}

// Joins the definition's pages into one buffer, then walks it with a single cursor, `at`. The
// sections have no offsets of their own: each starts where the one before ended, so they must be
// read in this order and in full. Page 0 gives an empty buffer, which the first length check
// rejects.
TableDef ReadTableDef(const Pages &pages, quint32 page)
{
    TableDef t;
    t.page = page;
    QByteArray b;
    QSet<quint32> seen;
    for (quint32 n = page; n != 0;) {
        // Each page names the next, so a page met twice would keep this loop running for ever.
        if (seen.contains(n))
            Fail(page, QStringLiteral("the pages of the table definition at page %1 loop").arg(page));
        seen.insert(n);
        const QByteArray p = pages.Page(n, QStringLiteral("a table definition page"));
        if (p.at(0) != PageTableDef)
            Fail(n, QStringLiteral("page %1 of the table definition at page %2 is of type %3").arg(n).arg(page).arg(int(quint8(p.at(0)))));
        // Only the first page keeps its 8-byte header. Fixed offsets thus count from that page's
        // start, and a field split across two pages reads as one piece.
        b += n == page ? p : p.mid(8);
        t.pages << n;
        n = Le32(p, 4);
    }
    qsizetype at = 0;
    auto need = [&](qsizetype bytes) {
        if (at + bytes > b.size())
            Fail(page, QStringLiteral("the table definition at page %1 is cut short").arg(page));
    };
    need(63);
    t.rowCount = Le32(b, 16);
    const quint32 cols = Le16(b, 45), idx = Le32(b, 47), real = Le32(b, 51);
    // Tested while still unsigned: a huge count would turn negative as an int and slip past the
    // loops and length checks below.
    if (real > 1000 || idx > 1000)
        Fail(page, QStringLiteral("the table definition at page %1 counts %2 indexes (%3 of them real)").arg(page).arg(idx).arg(real));
    const int numCols = int(cols), numIdx = int(idx), numReal = int(real);
    t.usedMap = Le32(b, 55);
    t.freeMap = Le32(b, 59);
    // Skips a 12-byte entry for each real index; with two of them the column descriptions start at
    // 87. The length check that follows covers the skipped part too.
    at = 63 + 12 * qsizetype(numReal);
    need(25 * qsizetype(numCols));
    for (int c = 0; c < numCols; ++c, at += 25) {
        ColumnDef col;
        col.type = quint8(b.at(at));
        col.number = int(Le16(b, at + 5));
        col.varIndex = int(Le16(b, at + 7));
        col.fixed = quint8(b.at(at + 15)) & 0x01;
        col.fixedOffset = int(Le16(b, at + 21));
        t.columns << col;
    }
    // The names come after all the descriptions, in the same order, each led by its length in
    // bytes.
    for (int c = 0; c < numCols; ++c) {
        need(2);
        const int len = int(Le16(b, at));
        at += 2;
        need(len);
        t.columns[c].name = JetText(b.mid(at, len));
        at += len;
    }
    for (int i = 0; i < numReal; ++i, at += 52) {
        need(52);
        RealIndexDef index;
        // Ten key slots of three bytes, a column number and an order byte, fill offsets 4 to 33 of
        // the entry; 0xffff marks an unused slot.
        for (int k = 0; k < 10; ++k) {
            const int col = int(Le16(b, at + 4 + 3 * k));
            if (col != 0xffff) {
                index.columns << col;
                index.ascending << (quint8(b.at(at + 6 + 3 * k)) == 1);
            }
        }
        index.usedMap = Le32(b, at + 34);
        index.firstPage = Le32(b, at + 38);
        t.indexes << index;
    }
    need(28 * qsizetype(numIdx));
    // Logical index names follow all the 28-byte entries, so the real index each entry refers to
    // is kept here until its name is reached.
    QList<int> realOf;
    for (int i = 0; i < numIdx; ++i, at += 28)
        realOf << int(Le32(b, at + 8));
    for (int i = 0; i < numIdx; ++i) {
        need(2);
        const int len = int(Le16(b, at));
        need(2 + len);
        const int real = realOf.at(i);
        // Several logical indexes may share one real index; the first non-empty name stays. A
        // number above the int range has become negative and is passed over, but its name is still
        // skipped.
        if (real >= 0 && real < t.indexes.size() && t.indexes.at(real).name.isEmpty())
            t.indexes[real].name = JetText(b.mid(at + 2, len));
        at += 2 + len;
    }
    for (;;) {
        // Only two bytes are asked for at first because the closing 0xffff stands alone, without
        // the two map pointers of a full 10-byte entry.
        need(2);
        const int col = int(Le16(b, at));
        if (col == 0xffff)
            break;
        need(10);
        t.longValueMaps << LongValueMap{col, Le32(b, at + 2), Le32(b, at + 6)};
        at += 10;
    }
    return t;
}

// Example: FF FE 41 00 22 04 00 42 gives "A", then U+0422 after the switch to two bytes, then "B"
// after the switch back. Without the FF FE mark, an odd last byte is dropped.
QString JetText(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xff\xfe"))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    QString text;
    bool compressed = true;
    for (qsizetype i = 2; i < bytes.size();) {
        if (bytes.at(i) == 0) {
            compressed = !compressed;
            ++i;
        } else if (compressed) {
            text += QChar(quint8(bytes.at(i++)));
        } else if (i + 1 < bytes.size()) {
            text += QChar(char16_t(Le16(bytes, i)));
            i += 2;
        } else {
            break;
        }
    }
    return text;
}

// The null mask takes the row's last bytes, one bit a column: a 40-byte row of 10 columns has a
// 2-byte mask at 38. The mask may not reach into the column count in the first two bytes.
RowView::RowView(const QByteArray &row, quint32 page) : m_row(row), m_page(page)
{
    if (row.size() < 3)
        Fail(page, QStringLiteral("a row of page %1 is %2 bytes, too short for a row").arg(page).arg(row.size()));
    m_columns = int(Le16(row, 0));
    m_mask = row.size() - (m_columns + 7) / 8;
    if (m_mask < 2)
        Fail(page, QStringLiteral("a row of page %1 counts %2 columns, more than its bytes hold").arg(page).arg(m_columns));
}

// A column numbered beyond the row's own count is taken as absent, which also keeps the mask read
// inside the row.
bool RowView::Present(const ColumnDef &column) const
{
    return column.number < m_columns && (quint8(m_row.at(m_mask + column.number / 8)) & (1 << (column.number % 8)));
}

QByteArray RowView::Fixed(const ColumnDef &column, int size) const
{
    if (!Present(column))
        return QByteArray();
    // Fixed offsets count from after the 2-byte column count, hence the 2.
    if (2 + column.fixedOffset + size > m_mask)
        Fail(m_page, QStringLiteral("a row of page %1 is too short for its column %2").arg(m_page).arg(column.name));
    return m_row.mid(2 + column.fixedOffset, size);
}

// An empty result may be a null or a present value of no length; Present tells them apart.
QByteArray RowView::Variable(const ColumnDef &column) const
{
    if (!Present(column))
        return QByteArray();
    // From the end: the null mask, the count of variable columns, their
    // offsets (the first nearest the count), the end of their data.
    if (m_mask - 2 < 2)
        Fail(m_page, QStringLiteral("a row of page %1 has no room for its variable columns").arg(m_page));
    const int count = int(Le16(m_row, m_mask - 2));
    // With the mask at 38 and two variable columns, the count is at 36, the offsets at 34 and 32,
    // and the end of data at 30.
    const qsizetype eodAt = m_mask - 2 - 2 * qsizetype(count) - 2;
    if (column.varIndex >= count)
        return QByteArray();
    if (eodAt < 2)
        Fail(m_page, QStringLiteral("a row of page %1 counts %2 variable columns, more than its bytes hold").arg(m_page).arg(count));
    const auto offset = [&](int i) { return qsizetype(Le16(m_row, m_mask - 2 - 2 * qsizetype(i + 1))); };
    const qsizetype start = offset(column.varIndex);
    // A value ends where the next one starts; the last has no next offset and uses the end of data
    // instead.
    const qsizetype end = column.varIndex + 1 < count ? offset(column.varIndex + 1) : qsizetype(Le16(m_row, eodAt));
    if (start < 2 || start > end || end > eodAt)
        Fail(m_page, QStringLiteral("column %1 of a row of page %2 is at %3..%4, outside the row's data").arg(column.name).arg(m_page).arg(start).arg(end));
    return m_row.mid(start, end - start);
}

// Entries have no lengths of their own: each runs from one start to the next, so n + 1 starts give
// n entries. A page with no mask bits set has no entries and 3616 free bytes.
IndexPage ReadIndexPage(const Pages &pages, quint32 number)
{
    const QByteArray p = pages.Page(number, QStringLiteral("an index page"));
    IndexPage ip;
    ip.type = quint8(p.at(0));
    if (ip.type != PageIndexNode && ip.type != PageIndexLeaf)
        Fail(number, QStringLiteral("page %1 is of type %2, not an index page").arg(number).arg(ip.type));
    ip.freeField = int(Le16(p, 2));
    ip.owner = Le32(p, 4);
    ip.prev = Le32(p, 8);
    ip.next = Le32(p, 12);
    ip.tail = Le32(p, 16);
    // The shared prefix's length: at 0x18 in a Jet 4 page, four bytes past
    // the end of the tail page's number.
    const int prefix = int(Le16(p, 0x18));
    // Entry starts: the first at 0x1e0, each next one a bit of the mask at
    // 0x1b; the last bit marks the end of the entries.
    QList<int> starts{0x1e0};
    for (int bit = 0; bit < (0x1e0 - 0x1b) * 8; ++bit)
        if (quint8(p.at(0x1b + bit / 8)) & (1 << (bit % 8))) {
            const int at = 0x1e0 + bit;
            // The mask has 3624 bits but only 3616 bytes follow 0x1e0, so its last bits can name
            // places past the page.
            if (at > kPage)
                Fail(number, QStringLiteral("an entry of index page %1 ends past the page").arg(number));
            starts << at;
        }
    ip.freeActual = kPage - starts.last();
    QByteArray first;
    for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
        QByteArray entry = p.mid(starts.at(i), starts.at(i + 1) - starts.at(i));
        if (i == 0) {
            // Only the first entry is stored whole. With a prefix of 3, a later entry stored as 9
            // bytes becomes 12, so the first must be at least as long as the prefix.
            if (prefix > entry.size())
                Fail(number, QStringLiteral("index page %1 shares a prefix of %2 bytes, longer than its first entry").arg(number).arg(prefix));
            first = entry;
        } else {
            entry.prepend(first.left(prefix));
        }
        // The least length applies to the entry with its prefix restored; the stored part may be
        // shorter.
        const int least = ip.type == PageIndexLeaf ? 5 : 9;
        if (entry.size() < least)
            Fail(number, QStringLiteral("entry %1 of index page %2 is %3 bytes, too short").arg(i).arg(number).arg(entry.size()));
        ip.entries << entry;
    }
    return ip;
}

} // namespace qbtest::jetcheck
