// Rows in a Jet 4 data page: read, added, replaced, deleted and moved.

#include "store/jet/write/JetDataPage.h"

#include <cstring>

namespace {

// Works on a copy of the page and a slot (flags, start, end) for each row, which the constructor
// parses and checks. Insert, Replace and MakeLookup gather the rows' bytes into a list, edit it
// and lay all of it out again, so that slots, offsets and header agree. Slots are not removed or
// reordered, which keeps row numbers valid for the pointers that hold them. The caller takes the
// changed page from Bytes().
constexpr int kFreeSpace = 2;
constexpr int kOwner = 4;
constexpr int kRowCount = 12;
constexpr int kOffsets = 14;
// Thirteen bits, since a start can equal the page size: an empty row 0 starts at 4096 (0x1000),
// one bit more than offsets inside the page need.
constexpr quint16 kOffsetMask = 0x1fff;
constexpr int kMostRows = 255; // a row's number is one byte in every pointer to it
constexpr quint16 kDead = JetDataPage::Deleted | JetDataPage::Lookup;

} // namespace

JetDataPage::JetDataPage(const JetPageReader &page)
    : m_reader(page)
    , m_bytes(page.Bytes())
{
    page.ExpectType(kJetDataPage, "a data page");
    page.Need(0, kJetPageSize);
    const int count = page.U16(kRowCount);
    if (kOffsets + 2 * count > kJetPageSize)
        page.Fail(QStringLiteral("its %1 rows do not fit a page").arg(count));
    int end = kJetPageSize;
    for (int i = 0; i < count; ++i) {
        const quint16 offset = page.U16(kOffsets + 2 * i);
        Slot slot;
        slot.flags = offset & ~kOffsetMask;
        slot.start = offset & kOffsetMask;
        slot.end = end;
        // A start equal to the end is accepted: it is an empty row, such as Insert and Replace
        // leave when they drop a deleted row's bytes.
        if (slot.start < kOffsets + 2 * count || slot.start > end)
            page.Fail(QStringLiteral("row %1 starts at %2, outside the room for rows").arg(i).arg(slot.start));
        m_slots << slot;
        end = slot.start;
    }
}

QByteArray JetDataPage::NewPage(quint32 owner)
{
    QByteArray page(kJetPageSize, '\0');
    page[0] = char(kJetDataPage);
    page[1] = 0x01;
    JetPut16(page, kFreeSpace, quint16(kJetPageSize - kOffsets));
    JetPut32(page, kOwner, owner);
    return page;
}

quint32 JetDataPage::Owner() const { return m_reader.U32(kOwner); }
int JetDataPage::RowCount() const { return int(m_slots.size()); }

bool JetDataPage::IsDeleted(int row) const
{
    Q_ASSERT(row >= 0 && row < m_slots.size());
    return m_slots.at(row).flags & Deleted;
}

bool JetDataPage::IsLookup(int row) const
{
    Q_ASSERT(row >= 0 && row < m_slots.size());
    // A deleted row carries the lookup bit as well, so both bits must be compared.
    return (m_slots.at(row).flags & kDead) == Lookup;
}

QByteArray JetDataPage::Row(int row) const
{
    Q_ASSERT(row >= 0 && row < m_slots.size());
    const Slot &slot = m_slots.at(row);
    return m_bytes.mid(slot.start, slot.end - slot.start);
}

JetRowPointer JetDataPage::LookupTarget(int row) const
{
    const QByteArray bytes = Row(row);
    const JetPageReader reader(bytes, m_reader.File(), m_reader.Number());
    if (bytes.size() < 4)
        reader.Fail(QStringLiteral("the moved row %1 has no room for where it went").arg(row));
    return JetRowPointer{reader.U24(1), reader.U8(0)};
}

int JetDataPage::Lowest() const
{
    int lowest = kJetPageSize;
    for (const Slot &slot : m_slots)
        lowest = qMin(lowest, slot.start);
    return lowest;
}

int JetDataPage::FreeSpace() const { return Lowest() - (kOffsets + 2 * int(m_slots.size())); }

int JetDataPage::RoomFor(int length) { return length + 2; }

int JetDataPage::Room() const
{
    int dead = 0;
    // Deleted alone marks a row moved here, whose bytes are still reached through its lookup, so
    // they are not counted as room.
    for (const Slot &slot : m_slots)
        if ((slot.flags & kDead) == kDead)
            dead += slot.end - slot.start;
    return FreeSpace() + dead;
}

bool JetDataPage::Empty() const
{
    for (const Slot &slot : m_slots)
        if ((slot.flags & kDead) != kDead)
            return false;
    return true;
}

QVector<QByteArray> JetDataPage::Rows() const
{
    QVector<QByteArray> rows;
    for (int i = 0; i < m_slots.size(); ++i)
        rows << Row(i);
    return rows;
}

// The rows must be copies, as Rows() gives, because the page is overwritten on the way, and the
// caller must have checked that they fit. Rows of 100 and 50 bytes start at 3996 and 3946; an
// empty row shares the start of the row before it.
void JetDataPage::Lay(const QVector<QByteArray> &rows)
{
    Q_ASSERT(rows.size() == m_slots.size());
    int at = kJetPageSize;
    for (int i = 0; i < rows.size(); ++i) {
        at -= int(rows.at(i).size());
        Q_ASSERT(at >= kOffsets + 2 * int(rows.size()));
        std::memcpy(m_bytes.data() + at, rows.at(i).constData(), size_t(rows.at(i).size()));
        m_slots[i].start = at;
        m_slots[i].end = at + int(rows.at(i).size());
    }
    SetHeader();
}

void JetDataPage::SetHeader()
{
    JetPut16(m_bytes, kRowCount, quint16(m_slots.size()));
    for (int i = 0; i < m_slots.size(); ++i)
        JetPut16(m_bytes, kOffsets + 2 * i, quint16(m_slots.at(i).flags | m_slots.at(i).start));
    JetPut16(m_bytes, kFreeSpace, quint16(FreeSpace()));
}

std::optional<int> JetDataPage::Insert(const QByteArray &row, quint16 flags)
{
    Q_ASSERT((flags & ~kOffsetMask) == flags);
    // Deleted rows count towards the limit too, for their slots are not used again.
    if (m_slots.size() >= kMostRows)
        return std::nullopt;
    QVector<QByteArray> rows = Rows();
    if (FreeSpace() < RoomFor(int(row.size()))) {
        // The room of deleted rows is taken back before the page says no.
        int used = 0;
        for (int i = 0; i < rows.size(); ++i) {
            if ((m_slots.at(i).flags & kDead) == kDead)
                rows[i].clear();
            used += int(rows.at(i).size());
        }
        // Counts one more offset for the new row. Only the copied list was cleared above, so a
        // refusal leaves the page as it was.
        if (kOffsets + 2 * (int(rows.size()) + 1) + used + int(row.size()) > kJetPageSize)
            return std::nullopt;
    }
    Slot slot;
    slot.flags = flags;
    m_slots << slot;
    rows << row;
    Lay(rows);
    return int(m_slots.size()) - 1;
}

bool JetDataPage::Replace(int row, const QByteArray &bytes)
{
    Q_ASSERT(row >= 0 && row < m_slots.size());
    QVector<QByteArray> rows = Rows();
    rows[row] = bytes;
    int used = 0;
    for (const QByteArray &r : rows)
        used += int(r.size());
    if (kOffsets + 2 * int(rows.size()) + used > kJetPageSize) {
        used = 0;
        for (int i = 0; i < rows.size(); ++i) {
            // The replaced row is spared even when it is marked dead, or its new bytes would be
            // cleared here.
            if (i != row && (m_slots.at(i).flags & kDead) == kDead)
                rows[i].clear();
            used += int(rows.at(i).size());
        }
        if (kOffsets + 2 * int(rows.size()) + used > kJetPageSize)
            return false;
    }
    Lay(rows);
    return true;
}

void JetDataPage::MarkDeleted(int row)
{
    Q_ASSERT(row >= 0 && row < m_slots.size());
    // No bytes move, so writing the header is enough; a later Insert or Replace that is short of
    // room drops them.
    m_slots[row].flags |= kDead;
    SetHeader();
}

void JetDataPage::MakeLookup(int row, JetRowPointer target)
{
    Q_ASSERT(row >= 0 && row < m_slots.size());
    QByteArray bytes = Row(row);
    Q_ASSERT(bytes.size() >= 4); // a row that can change its length has variable columns
    bytes[0] = char(target.row);
    JetPut24(bytes, 1, target.page);
    // Set outright rather than added, since a Deleted bit left over would make the row dead
    // instead of a lookup.
    m_slots[row].flags = Lookup;
    QVector<QByteArray> rows = Rows();
    rows[row] = bytes;
    Lay(rows);
}
