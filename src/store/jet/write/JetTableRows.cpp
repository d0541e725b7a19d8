// Rows put into, changed in and deleted from a table's data pages.

#include "store/jet/write/JetTableRows.h"

#include "store/jet/write/JetDataPage.h"
#include "store/jet/write/JetPageReader.h"
#include "store/jet/write/JetTableScan.h"
#include "store/jet/write/JetUsageMap.h"

namespace {


} // namespace

// Keeps references to the pages, the definition and the allocator, so all three must outlive this
// object.
JetTableRows::JetTableRows(JetPages &pages, const JetTableDef &def, JetPageAllocator &allocator, JetRoomHints *hints)
    : m_pages(pages)
    , m_def(def)
    , m_allocator(allocator)
    , m_hints(hints)
{
}

std::optional<QByteArray> JetTableRows::Read(JetRowPointer row) const { return JetReadRow(m_pages, m_def, row); }

// Called after a page's content changes, with the room it now has. The hints get the figure
// itself, while the map only gains or loses the page, depending on whether the room reaches
// kRoomWorthListing. Put passes 0 to take a nearly full page off the list.
void JetTableRows::KeepListed(quint32 number, int room)
{
    JetUsageMap free(m_pages, m_def.file, m_def.freeSpacePages, [this] { return m_allocator.Take(); });
    if (m_hints)
        m_hints->Saw(m_def.freeSpacePages, number, room);
    if (room >= JetDataPage::kRoomWorthListing)
        free.Add(number);
    else
        free.Remove(number);
}

// Tries the listed pages first and takes a new page only when none of those tried accepts the row.
// The length is checked before anything else, so a row that is too long changes nothing.
JetRowPointer JetTableRows::Put(const QByteArray &row, quint16 flags, quint32 avoid)
{
    if (row.size() > JetDataPage::kMostRowBytes)
        JetRefuse(QStringLiteral("The row is too long for a page of '%1': %2 bytes, at most %3")
                      .arg(m_def.name).arg(row.size()).arg(JetDataPage::kMostRowBytes));
    const JetUsageMap free(m_pages, m_def.file, m_def.freeSpacePages);
    const JetUsageMap owned(m_pages, m_def.file, m_def.ownedPages);
    // Counts only when there are no hints. The search then gives up after kMostTried pages, and
    // the row goes to a new page even if a later listed page had room.
    int tried = 0;
    for (quint32 number : free.Pages()) {
        // Being listed as free is not enough: the page must also lie inside the file and be owned
        // by the table.
        if (number == avoid || number >= m_pages.PageCount() || !owned.Contains(number))
            continue;
        if (m_hints) {
            // Passed as it would be were it read: room known, not re-read.
            const std::optional<int> seen = m_hints->Seen(m_def.freeSpacePages, number);
            if (seen && *seen < JetDataPage::RoomFor(int(row.size()))) {
                if (*seen < JetDataPage::kLittleRoom)
                    KeepListed(number, 0);
                continue;
            }
        } else if (++tried > JetDataPage::kMostTried) {
            break;
        }
        const JetPageReader reader(m_pages, m_def.file, number);
        // The page must also say itself that it is a data page of this definition before a row is
        // put there.
        if (reader.U8(0) != kJetDataPage || reader.U32(4) != m_def.page)
            continue;
        JetDataPage page(reader);
        if (page.Room() < JetDataPage::RoomFor(int(row.size()))) {
            // A page with little room left stops being offered.
            if (page.Room() < JetDataPage::kLittleRoom)
                KeepListed(number, 0);
            else if (m_hints)
                m_hints->Saw(m_def.freeSpacePages, number, page.Room());
            continue;
        }
        const std::optional<int> at = page.Insert(row, flags);
        if (!at)
            continue;
        // The insertion was made in `page` alone and reaches the page store only here.
        m_pages.Put(number, page.Bytes());
        KeepListed(number, page.Room());
        return JetRowPointer{number, quint8(*at)};
    }
    const quint32 number = m_allocator.Take();
    JetDataPage page{JetPageReader(JetDataPage::NewPage(m_def.page), m_def.file, number)};
    const std::optional<int> at = page.Insert(row, flags);
    Q_ASSERT(at);
    m_pages.Put(number, page.Bytes());
    // The page must enter the owned map: JetScanRows visits only owned pages, and the search above
    // passes a listed page that is not owned.
    JetUsageMap(m_pages, m_def.file, m_def.ownedPages, [this] { return m_allocator.Take(); }).Add(number);
    KeepListed(number, page.Room());
    return JetRowPointer{number, quint8(*at)};
}

// Page 0 is the file's header and not a data page, so avoiding it excludes nothing.
JetRowPointer JetTableRows::Insert(const QByteArray &row) { return Put(row, 0, 0); }

// Tries to rewrite the bytes where they now lie, directly or behind a lookup, and moves them only
// when that page cannot take them. `row` stays valid in each case, so index entries need no change
// on account of a move.
void JetTableRows::Update(JetRowPointer row, const QByteArray &bytes)
{
    JetDataPage page{JetPageReader(m_pages, m_def.file, row.page)};
    Q_ASSERT(row.row < page.RowCount() && (!page.IsDeleted(row.row) || page.IsLookup(row.row)));
    // The row goes to a page other than `away`, and its place points
    // there; the room its place's page has then.
    const auto moveAway = [&](quint32 away) {
        // The moved bytes carry the Deleted flag so that a scan passes them where they lie and
        // meets the row once, through its lookup.
        const JetRowPointer moved = Put(bytes, JetDataPage::Deleted, away);
        // Read again because Put may have just stored the bytes on this very page, when `away` is
        // some other one. Writing back the earlier copy would lose them.
        JetDataPage place{JetPageReader(m_pages, m_def.file, row.page)};
        place.MakeLookup(row.row, moved);
        m_pages.Put(row.page, place.Bytes());
        return place.Room();
    };
    if (page.IsLookup(row.row)) {
        const JetRowPointer home = page.LookupTarget(row.row);
        JetDataPage there{JetPageReader(m_pages, m_def.file, home.page)};
        if (there.Replace(home.row, bytes)) {
            m_pages.Put(home.page, there.Bytes());
            KeepListed(home.page, there.Room());
            return;
        }
        // The place is pointed at the new bytes first, and only then are the old ones marked
        // deleted. The lookup is replaced, not chained, so it stays one step long.
        moveAway(home.page);
        there = JetDataPage{JetPageReader(m_pages, m_def.file, home.page)};
        there.MarkDeleted(home.row);
        m_pages.Put(home.page, there.Bytes());
        KeepListed(home.page, there.Room());
        return;
    }
    if (page.Replace(row.row, bytes)) {
        m_pages.Put(row.page, page.Bytes());
        KeepListed(row.page, page.Room());
        return;
    }
    // The page cannot hold the longer row: it moves.
    KeepListed(row.page, moveAway(row.page));
}

// A moved row has two parts to mark: its bytes on the page they went to, and the place that points
// there.
void JetTableRows::Delete(JetRowPointer row)
{
    JetDataPage page{JetPageReader(m_pages, m_def.file, row.page)};
    if (page.IsLookup(row.row)) {
        const JetRowPointer home = page.LookupTarget(row.row);
        JetDataPage there{JetPageReader(m_pages, m_def.file, home.page)};
        there.MarkDeleted(home.row);
        m_pages.Put(home.page, there.Bytes());
        KeepListed(home.page, there.Room());
        // The bytes may have been on the same page as the place. Without this second read, the
        // copy made at the start would overwrite the mark just stored.
        page = JetDataPage{JetPageReader(m_pages, m_def.file, row.page)};
    }
    page.MarkDeleted(row.row);
    m_pages.Put(row.page, page.Bytes());
    KeepListed(row.page, page.Room());
}
