#pragma once

// Memo and OLE values of a Jet 4 table. A row holds a long value's 12-byte
// reference: its length (30 bits) and form (the top two bits), the place of
// its first long-value row, four zero bytes. The forms, as Access writes
// them: a short value inline, after the reference (0x80); a value that fits
// one long-value row in a row of its own (0x40); a longer one in a chain of
// rows, each holding the next one's place and a part (0x00), each part the
// first row of a page of its own. Long-value rows
// lie in long-value pages (data pages named "LVAL"), which the column's own
// usage maps list. Memo text is kept compressed where Access would (a column
// marked for it, at most 1024 characters, text that compresses). The search
// for room passes the pages the writer's hints know to be too full.

#include "store/jet/write/JetPageAllocator.h"
#include "store/jet/write/JetRoomHints.h"
#include "store/jet/write/JetRowCodec.h"
#include "store/jet/write/JetTableDef.h"

#include <QByteArray>
#include <QVariant>

class JetLongValue
{
public:
    // allocator may be null for reading only; hints may be null (every
    // listed page is then read when tried).
    JetLongValue(JetPages &pages, const JetTableDef &def, JetPageAllocator *allocator, JetRoomHints *hints = nullptr);

    // The value a cell of a long-value column holds (memo QString, OLE
    // QByteArray, null invalid); `page` is the row's, for messages. A value
    // whose rows do not hold together raises EOleException.
    QVariant Value(int place, const JetCell &cell, quint32 page) const;
    // The stored bytes of a value (a memo's text in its stored form).
    QByteArray Bytes(int place, const JetCell &cell, quint32 page) const;

    // Writes a value and returns the cell that refers to it; inline only
    // when it is short and `roomInRow` bytes can take it with its reference.
    JetCell Write(int place, const QVariant &value, int roomInRow);
    // Frees the long-value rows a cell refers to; a long-value page left
    // with no live row goes back to the file's free pages.
    void Free(int place, const JetCell &cell, quint32 page);

    static constexpr int kMostInline = 64;
    static constexpr int kReferenceSize = 12;

private:
    QVector<JetRowPointer> Chain(int place, const JetCell &cell, quint32 page, QByteArray *bytes) const;
    JetRowPointer Place(const JetLongValueMaps &maps, const QByteArray &row, bool wholePage);
    const JetLongValueMaps &MapsOf(int place) const;

    JetPages &m_pages;
    const JetTableDef &m_def;
    JetPageAllocator *m_allocator;
    JetRoomHints *m_hints;
};
