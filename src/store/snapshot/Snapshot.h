#pragma once

// A static snapshot of a table's rows, held compactly and addressed by place
// (0-based position in the snapshot). Each row has a key (the provider's row
// identity) and one 8-byte word per column: whole numbers, most reals, the
// length of a lazy value and the reference to a text's bytes are packed into
// the word; text (UTF-8) and byte data lie in an append-only arena, and a
// cell that does not fit its word is held whole in the arena, the word
// referring to it. A long value may be left out when the rows are read (a
// lazy cell, knowing only its length and, where the provider needs one, a
// few bytes saying where the value lies); it is fetched from the provider on
// first use and then kept until the snapshot goes or the provider lets the
// fetched values go.
//
// Rows keep their storage when they move or go: places map to stored rows,
// so a row inserted at a place or removed costs no copying of cells. Keys
// read in order without gaps take no room, and places none until a row is
// inserted before the end or removed. The snapshot knows nothing of any
// database; providers fill it and read it.

#include <QByteArrayView>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class Snapshot
{
public:
    enum class Kind : quint8 { Null, Int, Real, Text, Blob, Lazy };

    // A cell as it is given to the snapshot and read back (held packed; At()
    // gives back exactly the cell that was stored).
    struct Cell
    {
        quint64 data = 0; // the number's bits, or the arena reference
        quint32 len = 0;  // bytes of text or byte data; a lazy value's length
        Kind kind = Kind::Null;
        quint8 locator = 0; // bytes of a lazy value's locator, in the arena at data
    };

    // A long value as the provider fetched it: the kind it is stored as, and
    // its value (invalid for null).
    struct Fetched
    {
        Kind kind = Kind::Null;
        QVariant value;
    };
    using Fetch = std::function<Fetched(qint64 key, int column)>;

    explicit Snapshot(int columns);
    ~Snapshot();
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    int Columns() const { return m_columns; }
    int RowCount() const { return int(m_placed ? m_order.size() : m_stored); }

    // Room for this many rows, before they are added.
    void Reserve(size_t rows);
    // After the rows are read: spare room is given back.
    void Finish();

    // Cells; text and byte data are copied into the snapshot's arena.
    static Cell Null() { return {}; }
    static Cell Int(qint64 v);
    static Cell Real(double v);
    static Cell Lazy(quint32 length);
    // A lazy cell with the provider's locator of its value (at most 255
    // bytes, kept in the arena).
    Cell Lazy(quint32 length, QByteArrayView locator);
    Cell Text(const char *utf8, size_t n);
    Cell Blob(const void *bytes, size_t n);

    // Adds a row of Columns() cells under its key: at the end, or at a place
    // (clamped into 0..RowCount(); returns it).
    void Append(qint64 key, const Cell *cells);
    int Insert(int place, qint64 key, const Cell *cells);
    // Drops the row at a place from the snapshot.
    void Remove(int place);

    qint64 Key(int place) const;
    Cell At(int place, int column) const;
    // The bytes of a text or byte-data cell.
    QByteArrayView Bytes(const Cell &cell) const;
    // The locator a lazy cell was given; empty when it has none.
    QByteArrayView Locator(const Cell &cell) const;
    bool IsNull(int place, int column) const;

    // A cell's value: null as an invalid QVariant, text as QString, whole
    // numbers as qint64, reals as double, byte data as QByteArray; a lazy
    // value is fetched through fetch once, then kept (a value fetched as
    // null makes the cell null).
    QVariant Value(int place, int column, const Fetch &fetch);
    // The value of a cell that is not lazy (its bytes in this snapshot's
    // arena), in the forms Value() gives.
    QVariant CellValue(const Cell &cell) const;
    // The values of a row of cells that is not stored (their bytes in this
    // snapshot's arena), a lazy cell's the one in fetched at its column.
    QVector<QVariant> Values(const std::vector<Cell> &cells, const std::vector<Fetched> &fetched) const;
    // The value kept for a lazy cell; nullptr while it has not been fetched.
    const Fetched *FetchedValue(int place, int column) const;

    // After a write: a cell takes the value now stored; a lazy column keeps
    // the value written as fetched (null when it is invalid).
    void SetCell(int place, int column, const Cell &cell);
    void SetFetched(int place, int column, quint32 length, Fetched value);
    // Lets every fetched long value go; each is fetched again when next
    // asked for (a provider bounding the memory its long values take).
    void ForgetFetched();

private:
    size_t Stored(int place) const;
    size_t Slot(int place, int column) const;
    quint64 Pack(const Cell &cell);
    [[gnu::noinline]] quint64 PackWide(const Cell &cell);
    Cell Unpack(quint64 word) const;
    void Store(size_t slot, const Cell &cell);
    void HoldPlaces();

    class Arena;
    class Keys;
    int m_columns;
    std::unique_ptr<Arena> m_arena;
    std::unique_ptr<Keys> m_keys;  // by stored row
    std::vector<quint64> m_cells;  // packed, by stored row * columns + column
    size_t m_stored = 0;           // rows stored (those removed included)
    size_t m_room = 0;             // rows room was asked for
    bool m_placed = false;         // m_order holds the places; until then place = stored row
    std::vector<quint32> m_order;  // place -> stored row
    std::unordered_map<size_t, Fetched> m_fetched; // fetched long values, by slot
};
