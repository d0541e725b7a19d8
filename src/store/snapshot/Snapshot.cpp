// The snapshot's storage: the arena for text and byte data, the cells packed
// into words, the keys, the places and the long values fetched on first use.

#include "Snapshot.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <numeric>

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
    const char *At(quint64 ref) const
    {
        Q_ASSERT(size_t(ref >> 32) < m_blocks.size());
        return m_blocks[size_t(ref >> 32)].get() + (ref & 0xffffffffu);
    }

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

namespace {

// A cell's word: its low three bits say how the rest is to be read.
//   null   all bits clear
//   int    the number in the upper 61 bits (two's complement)
//   real   sign, 8 bits of exponent and the 52 bits of the mantissa
//   text,  the length (21 bits), then the arena block (16) and the offset
//   blob   in it (24)
//   lazy   the length (32 bits); the cell has no locator
//   wide   the arena reference (block in the upper 32 bits, offset in the
//          29 below them) of the whole cell, held as a WideCell
// A cell is packed only when its word gives back all of it; any other (a
// real of 2^128 or more, or a normal one below 2^-127; NaN, infinities; a
// number beyond 61 bits; a text of 2 MB or more, or one in block 65,536 or
// later; a lazy cell with a locator; a null cell that kept a length) is held
// wide.
enum Tag : quint64 { TagNull = 0, TagInt = 1, TagReal = 2, TagText = 3, TagBlob = 4, TagLazy = 5, TagWide = 6 };
constexpr int kTagBits = 3;
constexpr quint64 kTagMask = (quint64(1) << kTagBits) - 1;

constexpr qint64 kIntLimit = qint64(1) << 60; // packed whole numbers: -limit .. limit - 1

constexpr int kLengthBits = 21;
constexpr int kBlockBits = 16;
constexpr int kOffsetBits = 24;
static_assert(kTagBits + kLengthBits + kBlockBits + kOffsetBits == 64);
constexpr int kBlockShift = kTagBits + kLengthBits;
constexpr int kOffsetShift = kBlockShift + kBlockBits;
constexpr quint64 kLengthMask = (quint64(1) << kLengthBits) - 1;
constexpr quint64 kBlockMask = (quint64(1) << kBlockBits) - 1;

// A real's exponent field (biased by 1023) is packed as 8 bits: 0 for zero
// and the subnormals (field 0), 1 to 255 for exponents 2^-127 to 2^127.
constexpr int kMantissaBits = 52;
constexpr quint64 kMantissaMask = (quint64(1) << kMantissaBits) - 1;
constexpr quint64 kExponentBelow = 1023 - 128; // packed = field - this, for fields 896 to 1150

struct WideCell
{
    quint64 data;
    quint32 len;
    quint8 kind;
    quint8 locator;
    quint16 unused;
};
static_assert(sizeof(WideCell) == 16);

bool PackReal(quint64 bits, quint64 *word)
{
    const quint64 sign = bits >> 63;
    const quint64 exponent = (bits >> kMantissaBits) & 0x7ff;
    const quint64 mantissa = bits & kMantissaMask;
    quint64 packed;
    if (exponent == 0)
        packed = 0;
    else if (exponent > kExponentBelow && exponent <= kExponentBelow + 255)
        packed = exponent - kExponentBelow;
    else
        return false;
    *word = (((sign << 8 | packed) << kMantissaBits | mantissa) << kTagBits) | TagReal;
    return true;
}

quint64 UnpackReal(quint64 word)
{
    const quint64 payload = word >> kTagBits;
    const quint64 mantissa = payload & kMantissaMask;
    const quint64 packed = (payload >> kMantissaBits) & 0xff;
    const quint64 sign = payload >> (kMantissaBits + 8);
    const quint64 exponent = packed == 0 ? 0 : packed + kExponentBelow;
    return sign << 63 | exponent << kMantissaBits | mantissa;
}

bool Same(const Snapshot::Cell &a, const Snapshot::Cell &b)
{
    return a.data == b.data && a.len == b.len && a.kind == b.kind && a.locator == b.locator;
}

} // namespace

// The rows' keys by stored row, as compact as they allow: only the first
// while every key is the first plus the row's number (rows read in key
// order without gaps), 32 bits a row while every key lies less than 2^32
// above the first, else the keys themselves. Arithmetic is modulo 2^64, so
// every key comes back as it was given.
class Snapshot::Keys
{
public:
    size_t Size() const { return m_size; }

    void Reserve(size_t rows)
    {
        m_room = std::max(m_room, rows);
        if (m_form == Form::Narrow)
            m_narrow.reserve(rows);
        else if (m_form == Form::Wide)
            m_wide.reserve(rows);
    }

    void Finish()
    {
        m_narrow.shrink_to_fit();
        m_wide.shrink_to_fit();
    }

    qint64 At(size_t stored) const
    {
        Q_ASSERT(stored < m_size);
        switch (m_form) {
        case Form::Run:
            return qint64(quint64(m_first) + stored);
        case Form::Narrow:
            return qint64(quint64(m_first) + m_narrow[stored]);
        case Form::Wide:
            break;
        }
        return m_wide[stored];
    }

    void Push(qint64 key)
    {
        if (m_size == 0)
            m_first = key;
        const quint64 above = quint64(key) - quint64(m_first);
        if (m_form == Form::Run) {
            if (above == m_size) {
                ++m_size;
                return;
            }
            ToNarrow();
        }
        if (m_form == Form::Narrow) {
            if (above <= std::numeric_limits<quint32>::max()) {
                m_narrow.push_back(quint32(above));
                ++m_size;
                return;
            }
            ToWide();
        }
        m_wide.push_back(key);
        ++m_size;
        Q_ASSERT(m_wide.size() == m_size);
    }

private:
    enum class Form { Run, Narrow, Wide };

    [[gnu::noinline]] void ToNarrow()
    {
        Q_ASSERT(m_form == Form::Run && m_size <= std::numeric_limits<quint32>::max());
        m_narrow.reserve(std::max(m_room, m_size + 1));
        m_narrow.resize(m_size);
        std::iota(m_narrow.begin(), m_narrow.end(), quint32(0));
        m_form = Form::Narrow;
    }

    [[gnu::noinline]] void ToWide()
    {
        Q_ASSERT(m_form == Form::Narrow && m_narrow.size() == m_size);
        m_wide.reserve(std::max(m_room, m_size + 1));
        for (const quint32 above : m_narrow)
            m_wide.push_back(qint64(quint64(m_first) + above));
        std::vector<quint32>().swap(m_narrow);
        m_form = Form::Wide;
    }

    Form m_form = Form::Run;
    qint64 m_first = 0;
    size_t m_size = 0;
    size_t m_room = 0;
    std::vector<quint32> m_narrow; // key - first, while the form is Narrow
    std::vector<qint64> m_wide;    // while the form is Wide
};

Snapshot::Snapshot(int columns)
    : m_columns(columns)
    , m_arena(std::make_unique<Arena>())
    , m_keys(std::make_unique<Keys>())
{
    Q_ASSERT(columns >= 0);
}

Snapshot::~Snapshot() = default;

void Snapshot::Reserve(size_t rows)
{
    m_room = std::max(m_room, rows);
    m_cells.reserve(rows * size_t(m_columns));
    m_keys->Reserve(rows);
    if (m_placed)
        m_order.reserve(rows);
}

void Snapshot::Finish()
{
    m_cells.shrink_to_fit();
    m_keys->Finish();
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
    cell.data = std::bit_cast<quint64>(v);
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

// The common cells are packed inline, on the path that reads rows in.
[[gnu::always_inline]] inline quint64 Snapshot::Pack(const Cell &cell)
{
    static_assert(Arena::kLargestBlock <= (size_t(1) << kOffsetBits));
    switch (cell.kind) {
    case Kind::Null:
        if ((cell.data | cell.len | cell.locator) == 0)
            return TagNull;
        break;
    case Kind::Int:
        // -limit .. limit - 1, shifted to 0 .. 2 limit - 1.
        if ((cell.len | cell.locator) == 0 && cell.data + quint64(kIntLimit) < quint64(2 * kIntLimit))
            return cell.data << kTagBits | TagInt;
        break;
    case Kind::Real: {
        quint64 word;
        if ((cell.len | cell.locator) == 0 && PackReal(cell.data, &word))
            return word;
        break;
    }
    case Kind::Text:
    case Kind::Blob: {
        const quint64 block = cell.data >> 32;
        const quint64 offset = cell.data & 0xffffffffu;
        if (cell.locator == 0 && cell.len <= kLengthMask && block <= kBlockMask && offset < (quint64(1) << kOffsetBits))
            return offset << kOffsetShift | block << kBlockShift | quint64(cell.len) << kTagBits
                 | (cell.kind == Kind::Text ? TagText : TagBlob);
        break;
    }
    case Kind::Lazy:
        if ((cell.data | cell.locator) == 0)
            return quint64(cell.len) << kTagBits | TagLazy;
        break;
    }
    return PackWide(cell);
}

quint64 Snapshot::PackWide(const Cell &cell)
{
    const WideCell wide{cell.data, cell.len, quint8(cell.kind), cell.locator, 0};
    const quint64 ref = m_arena->Add(&wide, sizeof wide);
    // A cell record always shares a block, and no shared block reaches 2^29 bytes.
    Q_ASSERT((ref & 0xffffffffu) < (quint64(1) << (32 - kTagBits)));
    return (ref >> 32) << 32 | (ref & 0xffffffffu) << kTagBits | TagWide;
}

Snapshot::Cell Snapshot::Unpack(quint64 word) const
{
    Cell cell;
    switch (word & kTagMask) {
    case TagNull:
        Q_ASSERT(word == 0);
        break;
    case TagInt:
        cell.kind = Kind::Int;
        cell.data = quint64(qint64(word) >> kTagBits);
        break;
    case TagReal:
        cell.kind = Kind::Real;
        cell.data = UnpackReal(word);
        break;
    case TagText:
    case TagBlob:
        cell.kind = (word & kTagMask) == TagText ? Kind::Text : Kind::Blob;
        cell.len = quint32((word >> kTagBits) & kLengthMask);
        cell.data = ((word >> kBlockShift) & kBlockMask) << 32 | word >> kOffsetShift;
        break;
    case TagLazy:
        Q_ASSERT(word >> (kTagBits + 32) == 0);
        cell.kind = Kind::Lazy;
        cell.len = quint32(word >> kTagBits);
        break;
    case TagWide: {
        const quint64 ref = (word >> 32) << 32 | (word & 0xffffffffu) >> kTagBits;
        WideCell wide;
        memcpy(&wide, m_arena->At(ref), sizeof wide);
        Q_ASSERT(wide.kind <= quint8(Kind::Lazy));
        cell.data = wide.data;
        cell.len = wide.len;
        cell.kind = Kind(wide.kind);
        cell.locator = wide.locator;
        break;
    }
    default:
        Q_ASSERT_X(false, "Snapshot::Unpack", "a word of no kind");
    }
    return cell;
}

void Snapshot::Store(size_t slot, const Cell &cell)
{
    // A cell held as it was is not packed again: a wide one would take a
    // second record.
    if (!Same(Unpack(m_cells[slot]), cell))
        m_cells[slot] = Pack(cell);
    Q_ASSERT(Same(Unpack(m_cells[slot]), cell));
}

void Snapshot::Append(qint64 key, const Cell *cells)
{
    Insert(RowCount(), key, cells);
}

int Snapshot::Insert(int place, qint64 key, const Cell *cells)
{
    Q_ASSERT(m_stored < size_t(std::numeric_limits<quint32>::max()));
    const int rows = RowCount();
    place = std::clamp(place, 0, rows);
    if (place < rows)
        HoldPlaces();
    const size_t stored = m_stored;
    const size_t at = m_cells.size();
    m_cells.resize(at + size_t(m_columns));
    quint64 *const words = m_cells.data() + at;
    for (int c = 0; c < m_columns; ++c) {
        words[c] = Pack(cells[c]);
        Q_ASSERT(Same(Unpack(words[c]), cells[c]));
    }
    m_keys->Push(key);
    ++m_stored;
    Q_ASSERT(m_cells.size() == m_stored * size_t(m_columns) && m_keys->Size() == m_stored);
    if (m_placed)
        m_order.insert(m_order.begin() + place, quint32(stored));
    return place;
}

void Snapshot::HoldPlaces()
{
    if (m_placed)
        return;
    m_order.reserve(std::max(m_room, m_stored + 1));
    m_order.resize(m_stored);
    std::iota(m_order.begin(), m_order.end(), quint32(0));
    m_placed = true;
}

void Snapshot::Remove(int place)
{
    Q_ASSERT(place >= 0 && place < RowCount());
    HoldPlaces();
    const size_t stored = m_order[size_t(place)];
    m_order.erase(m_order.begin() + place);
    for (int c = 0; c < m_columns; ++c)
        m_fetched.erase(stored * size_t(m_columns) + size_t(c));
}

size_t Snapshot::Stored(int place) const
{
    Q_ASSERT(place >= 0 && place < RowCount());
    return m_placed ? size_t(m_order[size_t(place)]) : size_t(place);
}

size_t Snapshot::Slot(int place, int column) const
{
    // Every stored row holds exactly one cell per column and one key, and
    // places name stored rows.
    Q_ASSERT(m_cells.size() == m_stored * size_t(m_columns));
    Q_ASSERT(m_keys->Size() == m_stored);
    Q_ASSERT(column >= 0 && column < m_columns);
    return Stored(place) * size_t(m_columns) + size_t(column);
}

qint64 Snapshot::Key(int place) const
{
    return m_keys->At(Stored(place));
}

Snapshot::Cell Snapshot::At(int place, int column) const { return Unpack(m_cells[Slot(place, column)]); }

bool Snapshot::IsNull(int place, int column) const
{
    const quint64 word = m_cells[Slot(place, column)];
    if ((word & kTagMask) != TagWide)
        return word == TagNull;
    return Unpack(word).kind == Kind::Null;
}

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

QVariant Snapshot::CellValue(const Cell &cell) const
{
    switch (cell.kind) {
    case Kind::Int:
        return QVariant(qint64(cell.data));
    case Kind::Real:
        return QVariant(std::bit_cast<double>(cell.data));
    case Kind::Text: {
        const QByteArrayView b = Bytes(cell);
        return QVariant(QString::fromUtf8(b.data(), b.size()));
    }
    case Kind::Blob: {
        const QByteArrayView b = Bytes(cell);
        return QVariant(QByteArray(b.data(), b.size()));
    }
    case Kind::Lazy:
    case Kind::Null:
        break;
    }
    Q_ASSERT(cell.kind != Kind::Lazy);
    return {};
}

QVector<QVariant> Snapshot::Values(const std::vector<Cell> &cells, const std::vector<Fetched> &fetched) const
{
    Q_ASSERT(cells.size() == fetched.size());
    QVector<QVariant> values;
    values.reserve(qsizetype(cells.size()));
    for (size_t c = 0; c < cells.size(); ++c)
        values.push_back(cells[c].kind == Kind::Lazy ? fetched[c].value : CellValue(cells[c]));
    return values;
}

QVariant Snapshot::Value(int place, int column, const Fetch &fetch)
{
    const size_t slot = Slot(place, column);
    const Cell cell = Unpack(m_cells[slot]);
    switch (cell.kind) {
    case Kind::Int:
    case Kind::Real:
    case Kind::Text:
    case Kind::Blob:
        return CellValue(cell);
    case Kind::Lazy: {
        const auto kept = m_fetched.find(slot);
        if (kept != m_fetched.end())
            return kept->second.value;
        // Long data is fetched on first use and kept until the snapshot goes.
        Fetched fetched = fetch ? fetch(m_keys->At(Stored(place)), column) : Fetched();
        if (!fetched.value.isValid()) {
            Cell none = cell;
            none.kind = Kind::Null;
            Store(slot, none);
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
    Store(slot, cell);
    m_fetched.erase(slot);
}

void Snapshot::SetFetched(int place, int column, quint32 length, Fetched value)
{
    const size_t slot = Slot(place, column);
    Cell cell = Unpack(m_cells[slot]);
    cell.len = length;
    if (!value.value.isValid()) {
        cell.kind = Kind::Null;
        Store(slot, cell);
        m_fetched.erase(slot);
        return;
    }
    cell.kind = Kind::Lazy;
    Store(slot, cell);
    m_fetched[slot] = std::move(value);
}

void Snapshot::ForgetFetched()
{
    m_fetched.clear();
}
