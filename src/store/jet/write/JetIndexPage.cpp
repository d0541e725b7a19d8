// Jet 4 index pages read with every offset checked, and written back.

#include "store/jet/write/JetIndexPage.h"

#include "base/Exception.h"

#include <algorithm>

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);

constexpr int kFreeSpace = 0x02;
constexpr int kTableDef = 0x04;
constexpr int kPrev = 0x08;
constexpr int kNext = 0x0c;
constexpr int kTail = 0x10;
constexpr int kPrefixLength = 0x18;
constexpr int kBitmap = 0x1b;
constexpr int kEntries = 0x1e0;
// Bit i of the bitmap stands for the byte at kEntries + i.
constexpr int kBitmapBits = (kEntries - kBitmap) * 8;

quint16 Get16(const QByteArray &b, int at) { return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8); }
quint32 Get32(const QByteArray &b, int at) { return quint32(Get16(b, at)) | quint32(Get16(b, at + 2)) << 16; }

void Put16(QByteArray &b, int at, quint16 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

void Put32(QByteArray &b, int at, quint32 v)
{
    Put16(b, at, quint16(v & 0xffff));
    Put16(b, at + 2, quint16(v >> 16));
}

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
    if (entries.size() < 2)
        return 0;
    const QByteArray &first = entries.first().bytes;
    int n = int(first.size()) - 4;
    for (const JetIndexEntry &e : entries) {
        n = std::min(n, int(e.bytes.size()) - 4);
        int same = 0;
        while (same < n && e.bytes[same] == first[same])
            ++same;
        n = same;
    }
    return std::max(n, 0);
}

[[noreturn]] void Bad(const QString &file, quint32 number, const QString &what)
{
    throw EOleException(QStringLiteral("Page %1 of '%2' is not a sound index page: %3").arg(number).arg(file, what),
                        kProviderError);
}

} // namespace

JetRowPointer JetIndexEntry::Row() const
{
    Q_ASSERT(bytes.size() >= 4);
    const quint32 packed = BigEndian32(bytes.constData() + bytes.size() - 4);
    return JetRowPointer{packed >> 8, quint8(packed & 0xff)};
}

QByteArray JetIndexEntryBytes(const QByteArray &key, JetRowPointer row)
{
    Q_ASSERT(row.page < (1u << 24));
    QByteArray bytes = key;
    AppendBigEndian32(bytes, row.page << 8 | row.row);
    return bytes;
}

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
    if (bytes.size() != kJetPageSize)
        Bad(file, number, QStringLiteral("it is %1 bytes long").arg(bytes.size()));
    JetIndexPage page;
    page.type = quint8(bytes[0]);
    if (page.type != kJetLeafIndexPage && page.type != kJetIntermediateIndexPage)
        Bad(file, number, QStringLiteral("its type is 0x%1").arg(page.type, 2, 16, QLatin1Char('0')));
    page.tableDef = Get32(bytes, kTableDef);
    page.prev = Get32(bytes, kPrev);
    page.next = Get32(bytes, kNext);
    page.tail = Get32(bytes, kTail);
    const int prefix = Get16(bytes, kPrefixLength);
    const int pointers = PointerBytes(page.type);

    int start = kEntries;
    for (int bit = 1; bit < kBitmapBits; ++bit) {
        const quint8 mask = quint8(bytes[kBitmap + bit / 8]);
        if (mask == 0) {
            bit |= 7; // the rest of this byte
            continue;
        }
        if (!(mask >> (bit % 8) & 1))
            continue;
        const int end = kEntries + bit;
        if (end > kJetPageSize)
            Bad(file, number, QStringLiteral("an entry ends past the page"));
        const QByteArray stored = bytes.mid(start, end - start);
        JetIndexEntry entry;
        if (page.entries.isEmpty()) {
            if (stored.size() < pointers + 1)
                Bad(file, number, QStringLiteral("entry 1 is %1 bytes long").arg(stored.size()));
            if (prefix > stored.size() - pointers)
                Bad(file, number, QStringLiteral("its shared prefix (%1 bytes) is longer than its first key").arg(prefix));
            entry.bytes = stored;
        } else {
            if (stored.size() < pointers)
                Bad(file, number, QStringLiteral("its shared prefix reaches into entry %1's row").arg(page.entries.size() + 1));
            entry.bytes = page.entries.first().bytes.left(prefix) + stored;
        }
        if (entry.bytes.size() < pointers + 1)
            Bad(file, number, QStringLiteral("entry %1 is %2 bytes long").arg(page.entries.size() + 1).arg(entry.bytes.size()));
        if (!page.Leaf()) {
            entry.child = BigEndian32(entry.bytes.constData() + entry.bytes.size() - 4);
            entry.bytes.chop(4);
        }
        page.entries.append(entry);
        start = end;
    }
    if (!page.Leaf() && page.entries.isEmpty())
        Bad(file, number, QStringLiteral("an intermediate page without entries"));
    return page;
}

QByteArray JetWriteIndexPage(const JetIndexPage &page, const QByteArray &old)
{
    Q_ASSERT(page.Fits());
    QByteArray bytes = old.size() == kJetPageSize ? old : QByteArray(kJetPageSize, '\0');
    std::fill(bytes.begin() + kBitmap, bytes.end(), '\0');
    bytes[0] = char(page.type);
    bytes[1] = char(0x01);
    const int prefix = SharedPrefix(page.entries);
    Put16(bytes, kFreeSpace, quint16(kJetPageSize - kEntries - page.EntriesSize()));
    Put32(bytes, kTableDef, page.tableDef);
    Put32(bytes, kPrev, page.prev);
    Put32(bytes, kNext, page.next);
    Put32(bytes, kTail, page.tail);
    Put16(bytes, kPrefixLength, quint16(prefix));
    int at = kEntries;
    for (int i = 0; i < page.entries.size(); ++i) {
        const JetIndexEntry &e = page.entries[i];
        QByteArray stored = i == 0 ? e.bytes : e.bytes.mid(prefix);
        if (!page.Leaf())
            AppendBigEndian32(stored, e.child);
        std::copy(stored.cbegin(), stored.cend(), bytes.begin() + at);
        at += int(stored.size());
        const int bit = at - kEntries;
        bytes[kBitmap + bit / 8] = char(quint8(bytes[kBitmap + bit / 8]) | 1 << (bit % 8));
    }
    return bytes;
}
