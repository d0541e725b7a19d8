// The snapshot's storage: the arena for text and byte data, the cells, the
// places and the long values fetched on first use.

#include "Snapshot.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Append-only storage for the bytes of text and byte-data cells. Blocks grow
// from small to large, so a small table holds little and a large one needs
// few allocations; a block's pages are only touched as they are filled. A
// value too large to share a block gets one of its own; the block being
// filled stays where it is, so every reference handed out stays valid.
class Snapshot::Arena
{
public:
    static constexpr size_t kFirstBlock = size_t(1) << 16;
    static constexpr size_t kLargestBlock = size_t(1) << 23;

    quint64 Add(const void *data, size_t n)
    {
        if (n == 0)
            return 0;
        if (n > m_cap - m_used)
            return AddToNewBlock(data, n);
        memcpy(m_base + m_used, data, n);
        const quint64 ref = (quint64(m_fill) << 32) | quint64(m_used);
        m_used += n;
        return ref;
    }
    const char *At(quint64 ref) const { return m_blocks[size_t(ref >> 32)].get() + (ref & 0xffffffffu); }

private:
    [[gnu::noinline]] quint64 AddToNewBlock(const void *data, size_t n)
    {
        if (n > m_next / 4) {
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(n));
            memcpy(m_blocks.back().get(), data, n);
            return quint64(m_blocks.size() - 1) << 32;
        }
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_next));
        m_fill = m_blocks.size() - 1;
        m_base = m_blocks.back().get();
        m_cap = m_next;
        m_used = 0;
        m_next = std::min(m_next * 2, kLargestBlock);
        return Add(data, n);
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_fill = 0;      // the block being filled
    char *m_base = nullptr; // its bytes
    size_t m_cap = 0;       // its size
    size_t m_used = 0;      // bytes of it in use
    size_t m_next = kFirstBlock;
};

Snapshot::Snapshot(int columns)
    : m_columns(columns)
    , m_arena(std::make_unique<Arena>())
{
    Q_ASSERT(columns >= 0);
}

Snapshot::~Snapshot() = default;

void Snapshot::Reserve(size_t rows)
{
    m_cells.reserve(rows * size_t(m_columns));
    m_keys.reserve(rows);
    m_order.reserve(rows);
}

void Snapshot::Finish()
{
    m_cells.shrink_to_fit();
    m_keys.shrink_to_fit();
    m_order.shrink_to_fit();
}

Snapshot::Cell Snapshot::Int(qint64 v)
{
    Cell cell;
    cell.kind = Kind::Int;
    cell.data = quint64(v);
    return cell;
}

Snapshot::Cell Snapshot::Real(double v)
{
    Cell cell;
    cell.kind = Kind::Real;
    memcpy(&cell.data, &v, sizeof v);
    return cell;
}

Snapshot::Cell Snapshot::Lazy(quint32 length)
{
    Cell cell;
    cell.kind = Kind::Lazy;
    cell.len = length;
    return cell;
}

Snapshot::Cell Snapshot::Lazy(quint32 length, QByteArrayView locator)
{
    Q_ASSERT(locator.size() <= 255);
    Cell cell = Lazy(length);
    cell.locator = quint8(locator.size());
    cell.data = m_arena->Add(locator.data(), size_t(locator.size()));
    return cell;
}

Snapshot::Cell Snapshot::Text(const char *utf8, size_t n)
{
    Q_ASSERT(n <= std::numeric_limits<quint32>::max());
    Cell cell;
    cell.kind = Kind::Text;
    cell.len = quint32(n);
    cell.data = m_arena->Add(utf8, n);
    return cell;
}

Snapshot::Cell Snapshot::Blob(const void *bytes, size_t n)
{
    Q_ASSERT(n <= std::numeric_limits<quint32>::max());
    Cell cell;
    cell.kind = Kind::Blob;
    cell.len = quint32(n);
    cell.data = m_arena->Add(bytes, n);
    return cell;
}

void Snapshot::Append(qint64 key, const Cell *cells)
{
    Insert(RowCount(), key, cells);
}

int Snapshot::Insert(int place, qint64 key, const Cell *cells)
{
    Q_ASSERT(m_keys.size() < size_t(std::numeric_limits<quint32>::max()));
    const size_t stored = m_keys.size();
    m_keys.push_back(key);
    m_cells.insert(m_cells.end(), cells, cells + m_columns);
    Q_ASSERT(m_cells.size() == m_keys.size() * size_t(m_columns));
    place = std::clamp(place, 0, RowCount());
    m_order.insert(m_order.begin() + place, quint32(stored));
    return place;
}

void Snapshot::Remove(int place)
{
    Q_ASSERT(place >= 0 && place < RowCount());
    const size_t stored = m_order[size_t(place)];
    m_order.erase(m_order.begin() + place);
    for (int c = 0; c < m_columns; ++c)
        m_fetched.erase(stored * size_t(m_columns) + size_t(c));
}

size_t Snapshot::Slot(int place, int column) const
{
    // Every stored row holds exactly one cell per column, and places name
    // stored rows.
    Q_ASSERT(m_cells.size() == m_keys.size() * size_t(m_columns));
    Q_ASSERT(place >= 0 && place < RowCount());
    Q_ASSERT(column >= 0 && column < m_columns);
    return size_t(m_order[size_t(place)]) * size_t(m_columns) + size_t(column);
}

qint64 Snapshot::Key(int place) const
{
    Q_ASSERT(place >= 0 && place < RowCount());
    return m_keys[m_order[size_t(place)]];
}

const Snapshot::Cell &Snapshot::At(int place, int column) const { return m_cells[Slot(place, column)]; }

QByteArrayView Snapshot::Bytes(const Cell &cell) const
{
    Q_ASSERT(cell.kind == Kind::Text || cell.kind == Kind::Blob);
    if (cell.len == 0)
        return QByteArrayView("", 0);
    return QByteArrayView(m_arena->At(cell.data), qsizetype(cell.len));
}

QByteArrayView Snapshot::Locator(const Cell &cell) const
{
    if (cell.locator == 0)
        return QByteArrayView();
    return QByteArrayView(m_arena->At(cell.data), qsizetype(cell.locator));
}

QVariant Snapshot::Value(int place, int column, const Fetch &fetch)
{
    const size_t slot = Slot(place, column);
    Cell &cell = m_cells[slot];
    switch (cell.kind) {
    case Kind::Int:
        return QVariant(qint64(cell.data));
    case Kind::Real: {
        double v;
        memcpy(&v, &cell.data, sizeof v);
        return QVariant(v);
    }
    case Kind::Text: {
        const QByteArrayView b = Bytes(cell);
        return QVariant(QString::fromUtf8(b.data(), b.size()));
    }
    case Kind::Blob: {
        const QByteArrayView b = Bytes(cell);
        return QVariant(QByteArray(b.data(), b.size()));
    }
    case Kind::Lazy: {
        const auto kept = m_fetched.find(slot);
        if (kept != m_fetched.end())
            return kept->second.value;
        // Long data is fetched on first use and kept until the snapshot goes.
        Fetched fetched = fetch ? fetch(m_keys[m_order[size_t(place)]], column) : Fetched();
        if (!fetched.value.isValid()) {
            cell.kind = Kind::Null;
            return {};
        }
        const QVariant v = fetched.value;
        m_fetched[slot] = std::move(fetched);
        return v;
    }
    case Kind::Null:
        break;
    }
    return {};
}

const Snapshot::Fetched *Snapshot::FetchedValue(int place, int column) const
{
    const auto it = m_fetched.find(Slot(place, column));
    return it == m_fetched.end() ? nullptr : &it->second;
}

void Snapshot::SetCell(int place, int column, const Cell &cell)
{
    const size_t slot = Slot(place, column);
    m_cells[slot] = cell;
    m_fetched.erase(slot);
}

void Snapshot::SetFetched(int place, int column, quint32 length, Fetched value)
{
    const size_t slot = Slot(place, column);
    Cell &cell = m_cells[slot];
    cell.len = length;
    if (!value.value.isValid()) {
        cell.kind = Kind::Null;
        m_fetched.erase(slot);
        return;
    }
    cell.kind = Kind::Lazy;
    m_fetched[slot] = std::move(value);
}

void Snapshot::ForgetFetched()
{
    m_fetched.clear();
}
