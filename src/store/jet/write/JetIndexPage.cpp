// Jet 4 index pages read with every offset checked, and written back.

#include "store/jet/write/JetIndexPage.h"

#include "store/jet/write/JetPageReader.h"

#include <algorithm>
#include <bit>

namespace {

// Byte offsets into the page. Free space and prefix length are 16-bit fields; the table
// definition, prev, next and tail are 32-bit page numbers.
constexpr int kFreeSpace = 0x02;
constexpr int kTableDef = 0x04;
constexpr int kPrev = 0x08;
constexpr int kNext = 0x0c;
constexpr int kTail = 0x10;
constexpr int kPrefixLength = 0x18;
// The 453 bytes up to kEntries give 3624 bits, enough for the 3616 bytes a 4096-byte page has left
// for entries: a full page sets its end mark at bit 3616.
constexpr int kBitmap = 0x1b;
constexpr int kEntries = 0x1e0;
// Bit i of the bitmap stands for the byte at kEntries + i.
constexpr int kBitmapBits = (kEntries - kBitmap) * 8;

// Each byte goes through quint8 first, since a signed char of 0x80 or more would spread its sign
// over the higher bits.
quint32 BigEndian32(const char *p)
{
    return quint32(quint8(p[0])) << 24 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 8 | quint8(p[3]);
}

void AppendBigEndian32(QByteArray &b, quint32 v)
{
    b.append(char(v >> 24));
    b.append(char(v >> 16 & 0xff));
    b.append(char(v >> 8 & 0xff));
    b.append(char(v & 0xff));
}

// Bytes after the key: the row's place, and on intermediate pages the page below.
int PointerBytes(quint8 type) { return type == kJetLeafIndexPage ? 4 : 8; }

// The length of the prefix every entry of the page shares, never reaching
// into an entry's row place.
int SharedPrefix(const QVector<JetIndexEntry> &entries)
{
    // A lone entry has no other to share with and is stored whole.
    if (entries.size() < 2)
        return 0;
    const QByteArray &first = entries.first().bytes;
    int n = int(first.size()) - 4;
    for (const JetIndexEntry &e : entries) {
        // The cap leaves out the four bytes of the row's place, so entries with equal keys share
        // at most the whole key. Long integer keys 7f 80 00 00 01 and 7f 80 00 00 02 share four
        // bytes.
        n = std::min(n, int(e.bytes.size()) - 4);
        int same = 0;
        while (same < n && e.bytes[same] == first[same])
            ++same;
        n = same;
    }
    return std::max(n, 0);
}

} // namespace

// Holds on intermediate pages too, because the reader moves the child's four bytes out of `bytes`.
JetRowPointer JetIndexEntry::Row() const
{
    Q_ASSERT(bytes.size() >= 4);
    return JetUnpackRowPointer(BigEndian32(bytes.constData() + bytes.size() - 4));
}

// With the row's place at the end, entries of equal keys still have an order, and one row's entry
// can be found among them.
QByteArray JetIndexEntryBytes(const QByteArray &key, JetRowPointer row)
{
    QByteArray bytes = key;
    AppendBigEndian32(bytes, JetPackRowPointer(row));
    return bytes;
}

// The size depends on all entries together: a new one that cuts the prefix from 4 to 3 bytes also
// lengthens every entry after the first by one. Two 9-byte leaf entries sharing 4 bytes take 9 + 5
// = 14.
int JetIndexPage::EntriesSize() const
{
    const int prefix = SharedPrefix(entries);
    int size = 0;
    for (int i = 0; i < entries.size(); ++i)
        size += int(entries[i].bytes.size()) + (Leaf() ? 0 : 4) - (i == 0 ? 0 : prefix);
    return size;
}

bool JetIndexPage::Fits() const { return kEntries + EntriesSize() <= kJetPageSize; }

JetIndexPage JetReadIndexPage(const QByteArray &bytes, const QString &file, quint32 number)
{
    const JetPageReader reader(bytes, file, number);
    const auto bad = [&](const QString &what) { reader.Fail(QStringLiteral("as an index page, %1").arg(what)); };
    if (bytes.size() != kJetPageSize)
        bad(QStringLiteral("it is %1 bytes long").arg(bytes.size()));
    JetIndexPage page;
    page.type = reader.U8(0);
    if (page.type != kJetLeafIndexPage && page.type != kJetIntermediateIndexPage)
        bad(QStringLiteral("its type is 0x%1").arg(page.type, 2, 16, QLatin1Char('0')));
    page.tableDef = reader.U32(kTableDef);
    page.prev = reader.U32(kPrev);
    page.next = reader.U32(kNext);
    page.tail = reader.U32(kTail);
    const int prefix = reader.U16(kPrefixLength);
    const int pointers = PointerBytes(page.type);

    reader.Need(kBitmap, kEntries - kBitmap);
    const char *raw = bytes.constData();
    int marks = 0;
    for (int at = kBitmap; at < kEntries; ++at)
        marks += std::popcount(quint8(raw[at]));
    page.entries.reserve(marks);
    int start = kEntries;
    // Bit 0 would end an entry of no length, so the search starts at 1. Each mark ends one entry
    // and starts the next.
    for (int bit = 1; bit < kBitmapBits; ++bit) {
        const quint8 mask = quint8(raw[kBitmap + bit / 8]);
        if (mask == 0) {
            bit |= 7; // the rest of this byte
            continue;
        }
        if (!(mask >> (bit % 8) & 1))
            continue;
        const int end = kEntries + bit;
        if (end > kJetPageSize)
            bad(QStringLiteral("an entry ends past the page"));
        const int stored = end - start;
        JetIndexEntry entry;
        if (page.entries.isEmpty()) {
            if (stored < pointers + 1)
                bad(QStringLiteral("entry 1 is %1 bytes long").arg(stored));
            // The later entries copy their prefix from the first one, so it must lie wholly within
            // that entry's key.
            if (prefix > stored - pointers)
                bad(QStringLiteral("its shared prefix (%1 bytes) is longer than its first key").arg(prefix));
            entry.bytes = QByteArray(raw + start, stored);
        } else {
            if (stored < pointers)
                bad(QStringLiteral("its shared prefix reaches into entry %1's row").arg(page.entries.size() + 1));
            entry.bytes.reserve(prefix + stored);
            entry.bytes.append(page.entries.first().bytes.constData(), prefix);
            entry.bytes.append(raw + start, stored);
        }
        if (entry.bytes.size() < pointers + 1)
            bad(QStringLiteral("entry %1 is %2 bytes long").arg(page.entries.size() + 1).arg(entry.bytes.size()));
        // Once the child is taken off, `bytes` is key and row on both kinds of page, so the same
        // comparisons serve both.
        if (!page.Leaf()) {
            entry.child = BigEndian32(entry.bytes.constData() + entry.bytes.size() - 4);
            entry.bytes.chop(4);
        }
        page.entries.append(std::move(entry));
        start = end;
    }
    // The way down the tree follows some entry of each intermediate page. A leaf may be empty.
    if (!page.Leaf() && page.entries.isEmpty())
        bad(QStringLiteral("an intermediate page without entries"));
    return page;
}

QByteArray JetWriteIndexPage(const JetIndexPage &page, const QByteArray &old)
{
    Q_ASSERT(page.Fits());
    QByteArray bytes = old.size() == kJetPageSize ? old : QByteArray(kJetPageSize, '\0');
    // Old marks must go, since the loop below only sets bits.
    std::fill(bytes.begin() + kBitmap, bytes.end(), '\0');
    bytes[0] = char(page.type);
    bytes[1] = char(0x01);
    // Worked out afresh from the entries, so it may differ from the prefix the page was read with.
    const int prefix = SharedPrefix(page.entries);
    JetPut16(bytes, kFreeSpace, quint16(kJetPageSize - kEntries - page.EntriesSize()));
    JetPut32(bytes, kTableDef, page.tableDef);
    JetPut32(bytes, kPrev, page.prev);
    JetPut32(bytes, kNext, page.next);
    JetPut32(bytes, kTail, page.tail);
    JetPut16(bytes, kPrefixLength, quint16(prefix));
    int at = kEntries;
    for (int i = 0; i < page.entries.size(); ++i) {
        const JetIndexEntry &e = page.entries[i];
        QByteArray stored = i == 0 ? e.bytes : e.bytes.mid(prefix);
        if (!page.Leaf())
            AppendBigEndian32(stored, e.child);
        std::copy(stored.cbegin(), stored.cend(), bytes.begin() + at);
        at += int(stored.size());
        // The mark stands at the entry's end: a first entry of 9 bytes sets bit 9, which is bit 1
        // of the bitmap's second byte.
        const int bit = at - kEntries;
        bytes[kBitmap + bit / 8] = char(quint8(bytes[kBitmap + bit / 8]) | 1 << (bit % 8));
    }
    return bytes;
}
