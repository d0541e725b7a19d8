#pragma once

// The rows of one Jet 4 data page, read with every offset checked, and
// changed as Access changes them. A page holds a header (type, free space,
// the owner's definition page, the row count) and a table of row offsets;
// rows lie from the page's end downwards in row order, row 0 last, each
// ending where the row before it starts. An offset's top bits mark a row
// deleted (0x8000) or a lookup (0x4000): a row moved elsewhere, whose first
// four bytes point at where it went; the row it went to is marked deleted
// so that scans of the table meet it once, through its lookup.
// Access marks a deleted row with both bits. The free-space field is always
// the room between the offset table and the lowest row. A deleted row
// keeps its bytes until its room is needed.

#include "store/jet/write/JetPageReader.h"

#include <QByteArray>
#include <QVector>
#include <optional>

class JetDataPage
{
public:
    enum Flag : quint16 { Deleted = 0x8000, Lookup = 0x4000 };

    // Checks that the page is a data page whose rows lie inside it.
    explicit JetDataPage(const JetPageReader &page);
    // An empty data page of the table whose definition is at `owner`.
    static QByteArray NewPage(quint32 owner);
    // The owner long-value pages name in place of a definition's page.
    static constexpr quint32 kLongValueOwner = 0x4c41564cu; // "LVAL"
    bool IsLongValuePage() const { return Owner() == kLongValueOwner; }

    quint32 Owner() const;
    int RowCount() const;
    bool IsDeleted(int row) const;
    bool IsLookup(int row) const;
    // The row's bytes (a lookup's pointer included).
    QByteArray Row(int row) const;
    // Where a lookup row points.
    JetRowPointer LookupTarget(int row) const;
    // The room for one more row and its offset.
    int FreeSpace() const;
    // The room a row of `length` bytes needs: its bytes and its offset.
    static int RoomFor(int length);
    // The free space once deleted rows give back their bytes.
    int Room() const;
    // Whether every row is deleted (none live, none moved here).
    bool Empty() const;
    // The largest row a page can hold.
    static constexpr int kMostRowBytes = kJetPageSize - 14 - 2;
    // How the free-space maps of a table and of its long-value columns are
    // kept: a page is listed while it has this much room; a new row or value
    // looks at no more listed pages than kMostTried before it takes a new
    // page, and a page it finds with less room than kLittleRoom leaves the
    // map, so that the search stays short in a large table.
    static constexpr int kRoomWorthListing = 64;
    static constexpr int kMostTried = 32;
    static constexpr int kLittleRoom = 1024;

    // Adds a row (flags Deleted for a moved row's new home); the new row's
    // number, or nothing when the page cannot take it even after dropping
    // the bytes of its deleted rows.
    std::optional<int> Insert(const QByteArray &row, quint16 flags = 0);
    // Replaces a row's bytes where it is, when the page can hold the new
    // length; false (nothing changed) when it cannot.
    bool Replace(int row, const QByteArray &bytes);
    // Marks a row deleted as Access does (both bits).
    void MarkDeleted(int row);
    // Turns a row into a lookup of `target`, keeping its room.
    void MakeLookup(int row, JetRowPointer target);

    // The page as changed.
    const QByteArray &Bytes() const { return m_bytes; }

private:
    struct Slot
    {
        quint16 flags = 0;
        int start = 0;
        int end = 0;
    };
    // Lays the rows out again from the page's end, row 0 highest; the
    // bytes below the lowest row stay as they were.
    void Lay(const QVector<QByteArray> &rows);
    void SetHeader();
    QVector<QByteArray> Rows() const;
    int Lowest() const;

    JetPageReader m_reader;
    QByteArray m_bytes;
    QVector<Slot> m_slots;
};
