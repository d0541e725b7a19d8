// Memo and OLE values: read, written and freed in their three forms.

#include "store/jet/write/JetLongValue.h"

#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetDataPage.h"
#include "store/jet/write/JetPageReader.h"
#include "store/jet/write/JetText.h"
#include "store/jet/write/JetUsageMap.h"

#include <QSet>

namespace {

// The first four bytes of a reference hold the form in the top two bits and the length in the
// other 30. For example 0x40000BB8 is a value of 3000 bytes in one row; with neither top bit set
// the value is a chain.
constexpr quint32 kInline = 0x80000000u;
constexpr quint32 kSingle = 0x40000000u;
constexpr quint32 kLengthMask = 0x3fffffffu;
constexpr int kMostCompressed = 1024; // characters of a memo Access still compresses
// Each row of a chain gives its first four bytes to the next row's place, so a part is that much
// shorter than the longest row.
constexpr int kPartBytes = JetDataPage::kMostRowBytes - 4;

} // namespace

JetLongValue::JetLongValue(JetPages &pages, const JetTableDef &def, JetPageAllocator *allocator, JetRoomHints *hints)
    : m_pages(pages)
    , m_def(def)
    , m_allocator(allocator)
    , m_hints(hints)
{
}

// The place is an index into the definition's columns, while the maps are looked up by the
// column's own number; the two need not be equal.
const JetLongValueMaps &JetLongValue::MapsOf(int place) const
{
    const JetLongValueMaps *maps = m_def.LongValueMapsOf(m_def.columns.at(place).number);
    if (!maps)
        JetFailPage(m_def.file, m_def.page, QStringLiteral("long-value column '%1' has no usage maps").arg(m_def.columns.at(place).name));
    return *maps;
}

// Follows a cell's reference, fills bytes with the value and returns the rows that hold it, in
// order. An inline value gives no rows, which is how Free knows there is nothing to release.
// Reading and freeing share this walk, so both apply the same checks.
QVector<JetRowPointer> JetLongValue::Chain(int place, const JetCell &cell, quint32 page, QByteArray *bytes) const
{
    const JetPageReader field(cell.bytes, m_def.file, page);
    const quint32 head = field.U32(0);
    const qint64 length = head & kLengthMask;
    QVector<JetRowPointer> rows;
    bytes->clear();
    const QString what = QStringLiteral("the value of column '%1'").arg(m_def.columns.at(place).name);
    if (head & kInline) {
        *bytes = field.Mid(kReferenceSize, int(length));
        // An inline cell must be exactly the reference and its bytes: a value of 20 bytes needs a
        // cell of 32.
        if (field.Size() != kReferenceSize + length)
            field.Fail(QStringLiteral("%1 is not as long as its reference says").arg(what));
        return rows;
    }
    field.Need(0, kReferenceSize);
    JetRowPointer at = JetUnpackRowPointer(field.U32(4));
    QSet<quint32> seen;
    for (;;) {
        // A damaged chain could point back to an earlier row. The set catches the first repeat,
        // and the cap of 256 rows per page follows from row numbers being one byte.
        if (seen.contains(JetPackRowPointer(at)) || rows.size() > qint64(m_pages.PageCount()) * 256)
            field.Fail(QStringLiteral("%1 runs in a circle").arg(what));
        seen.insert(JetPackRowPointer(at));
        const JetDataPage lv{JetPageReader(m_pages, m_def.file, at.page)};
        // The row number is tested against the count before the row is asked whether it is
        // deleted, so a place outside the page's rows stops here.
        if (!lv.IsLongValuePage() || at.row >= lv.RowCount() || lv.IsDeleted(at.row))
            JetFailPage(m_def.file, at.page, QStringLiteral("it has no long-value row %1 for %2").arg(at.row).arg(what));
        rows << at;
        const QByteArray part = lv.Row(at.row);
        // A value in a single row has no leading pointer, so the row's bytes are the value from
        // the first one on.
        if (head & kSingle) {
            *bytes = part.left(length);
            break;
        }
        const JetPageReader reader(part, m_def.file, at.page);
        const quint32 next = reader.U32(0);
        bytes->append(part.mid(4));
        // The walk ends at a zero pointer or once enough bytes are in hand, so a pointer in a row
        // that already completes the length is not followed.
        if (next == 0 || bytes->size() >= length)
            break;
        at = JetUnpackRowPointer(next);
    }
    // Covers both a short single row and a chain that ended early. Surplus bytes are no error and
    // are cut off below.
    if (bytes->size() < length)
        field.Fail(QStringLiteral("%1 is shorter than its reference says").arg(what));
    bytes->truncate(length);
    return rows;
}

QByteArray JetLongValue::Bytes(int place, const JetCell &cell, quint32 page) const
{
    QByteArray bytes;
    Chain(place, cell, page, &bytes);
    return bytes;
}

QVariant JetLongValue::Value(int place, const JetCell &cell, quint32 page) const
{
    if (cell.null)
        return QVariant();
    const QByteArray bytes = Bytes(place, cell, page);
    // Only memos are text; other long values are handed back as their stored bytes.
    if (m_def.columns.at(place).type != JetProtocol::TypeMemo)
        return bytes;
    QString text;
    if (!JetDecodeText(bytes, &text))
        JetFailPage(m_def.file, page, QStringLiteral("a memo of column '%1' is not text").arg(m_def.columns.at(place).name));
    // As the provider's reader reads it: to the first zero character.
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

// Stores one long-value row and returns its place. Unless wholePage is set it first tries the
// column's pages listed as having room; otherwise, or when none takes the row, it starts a new
// page and enters it in the column's maps.
JetRowPointer JetLongValue::Place(const JetLongValueMaps &maps, const QByteArray &row, bool wholePage)
{
    Q_ASSERT(m_allocator);
    JetUsageMap owned(m_pages, m_def.file, maps.owned, [this] { return m_allocator->Take(); });
    JetUsageMap free(m_pages, m_def.file, maps.free, [this] { return m_allocator->Take(); });
    const auto saw = [&](quint32 number, int room) {
        if (m_hints)
            m_hints->Saw(maps.free, number, room);
    };
    // Run after each insert, so the free map goes on offering a page only while its remaining room
    // is worth a later search.
    const auto keepListed = [&](quint32 number, const JetDataPage &page) {
        saw(number, page.Room());
        if (page.Room() >= JetDataPage::kRoomWorthListing)
            free.Add(number);
        else
            free.Remove(number);
    };
    if (!wholePage) {
        int tried = 0;
        for (quint32 number : free.Pages()) {
            // An entry of the free map is used only if the page lies within the file and the
            // column's owned map holds it too.
            if (number >= m_pages.PageCount() || !owned.Contains(number))
                continue;
            if (m_hints) {
                // Passed as it would be were it read: room known, not re-read.
                const std::optional<int> seen = m_hints->Seen(maps.free, number);
                // The remembered room is too small for this row, so the page is passed without a
                // read. It also leaves the free map if what remains is little for any row.
                if (seen && *seen < JetDataPage::RoomFor(int(row.size()))) {
                    if (*seen < JetDataPage::kLittleRoom)
                        free.Remove(number);
                    continue;
                }
            } else if (++tried > JetDataPage::kMostTried) {
                break;
            }
            JetDataPage page{JetPageReader(m_pages, m_def.file, number)};
            if (!page.IsLongValuePage())
                continue;
            if (page.Room() < JetDataPage::RoomFor(int(row.size()))) {
                // A page with little room left stops being offered.
                if (page.Room() < JetDataPage::kLittleRoom)
                    free.Remove(number);
                saw(number, page.Room());
                continue;
            }
            // The insert can still refuse the row although the room seemed enough; the page has
            // not been stored then, and the search moves on.
            const std::optional<int> at = page.Insert(row);
            if (!at)
                continue;
            m_pages.Put(number, page.Bytes());
            keepListed(number, page);
            return JetRowPointer{number, quint8(*at)};
        }
    }
    const quint32 number = m_allocator->Take();
    // The new page is built in memory and not read from the file, so whatever the page held before
    // does not matter.
    JetDataPage page{JetPageReader(JetDataPage::NewPage(JetDataPage::kLongValueOwner), m_def.file, number)};
    const std::optional<int> at = page.Insert(row);
    Q_ASSERT(at);
    m_pages.Put(number, page.Bytes());
    owned.Add(number);
    keepListed(number, page);
    return JetRowPointer{number, quint8(*at)};
}

JetCell JetLongValue::Write(int place, const QVariant &value, int roomInRow)
{
    JetCell cell;
    if (!value.isValid() || value.isNull())
        return cell;
    const JetColumnDef &c = m_def.columns.at(place);
    QByteArray bytes;
    if (c.type == JetProtocol::TypeMemo) {
        const QString text = value.toString();
        // Compression is only asked for when the column is marked for it and the text has at most
        // 1024 characters; a text of 1025 is stored uncompressed.
        bytes = JetEncodeText(text, c.compressedText && text.size() <= kMostCompressed);
    } else {
        bytes = value.toByteArray();
    }
    // A longer value would spill into the two form bits and be read back as another form.
    if (bytes.size() > qsizetype(kLengthMask))
        JetRefuse(QStringLiteral("The value of '%1' is too long").arg(c.name));
    cell.null = false;
    // Starts as 12 zero bytes, so the parts of the reference that a form does not fill stay zero.
    cell.bytes = QByteArray(kReferenceSize, '\0');
    const quint32 length = quint32(bytes.size());
    // Both limits must hold. A value of 64 bytes goes inline only if the row can take 12 + 64 = 76
    // bytes; one of 65 bytes goes to a row of its own whatever the room.
    if (bytes.size() <= kMostInline && kReferenceSize + bytes.size() <= roomInRow) {
        JetPut32(cell.bytes, 0, length | kInline);
        cell.bytes += bytes;
        return cell;
    }
    const JetLongValueMaps &maps = MapsOf(place);
    if (bytes.size() <= JetDataPage::kMostRowBytes) {
        JetPut32(cell.bytes, 0, length | kSingle);
        JetPut32(cell.bytes, 4, JetPackRowPointer(Place(maps, bytes, false)));
        return cell;
    }
    // A chain: the last part first, so that each part knows the next. As
    // Access does, each part starts a long-value page of its own (mdb-reader
    // reads a chain only so); the last part's page keeps its room for others.
    QVector<QByteArray> parts;
    for (qsizetype at = 0; at < bytes.size(); at += kPartBytes)
        parts << bytes.mid(at, kPartBytes);
    quint32 next = 0;
    // With three parts, the third is stored first with a next of 0, then the second pointing at
    // it, then the first. When the loop ends, next is the place of the first part, which the
    // reference needs.
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        QByteArray row(4, '\0');
        JetPut32(row, 0, next);
        row += parts.at(i);
        next = JetPackRowPointer(Place(maps, row, true));
    }
    // The length goes in without a form bit, which is what marks a chain.
    JetPut32(cell.bytes, 0, length);
    JetPut32(cell.bytes, 4, next);
    return cell;
}

void JetLongValue::Free(int place, const JetCell &cell, quint32 page)
{
    Q_ASSERT(m_allocator);
    if (cell.null)
        return;
    QByteArray bytes;
    // The whole value is walked before anything changes, so a damaged chain raises here with no
    // row marked deleted yet.
    const QVector<JetRowPointer> rows = Chain(place, cell, page, &bytes);
    if (rows.isEmpty())
        return;
    const JetLongValueMaps &maps = MapsOf(place);
    JetUsageMap owned(m_pages, m_def.file, maps.owned, [this] { return m_allocator->Take(); });
    JetUsageMap free(m_pages, m_def.file, maps.free, [this] { return m_allocator->Take(); });
    for (const JetRowPointer &at : rows) {
        JetDataPage lv{JetPageReader(m_pages, m_def.file, at.page)};
        lv.MarkDeleted(at.row);
        m_pages.Put(at.page, lv.Bytes());
        // The page leaves both of the column's maps before it goes back to the allocator, so the
        // column does not go on claiming a page that may be given to another use.
        if (lv.Empty()) {
            owned.Remove(at.page);
            free.Remove(at.page);
            m_allocator->Release(at.page);
        } else if (lv.Room() >= JetDataPage::kRoomWorthListing) {
            free.Add(at.page);
        }
        // Records the new room, since Place would otherwise keep passing this page on the smaller
        // figure remembered from before.
        if (m_hints)
            m_hints->Saw(maps.free, at.page, lv.Room());
    }
}
