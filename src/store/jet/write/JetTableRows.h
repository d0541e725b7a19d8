#pragma once

// A table's rows in its data pages: a new row goes into a page the table's
// free-space map lists with room for it, else into a new data page the
// table then owns; a changed row stays where it is when its page can hold
// it, and otherwise moves to another page, its place turned into a lookup
// of where it went (so that the indexes, which point at its place, stay
// true); a deleted row is marked as Access marks it. A row keeps its place
// for its whole life. The search for room passes the pages the writer's
// hints know to be too full without counting them.

#include "store/jet/write/JetPageAllocator.h"
#include "store/jet/write/JetRoomHints.h"
#include "store/jet/write/JetTableDef.h"

#include <QByteArray>
#include <optional>

class JetTableRows
{
public:
    // hints may be null: every listed page is then read when tried.
    JetTableRows(JetPages &pages, const JetTableDef &def, JetPageAllocator &allocator, JetRoomHints *hints = nullptr);

    // The row's bytes, through its lookup; nothing for a deleted row.
    std::optional<QByteArray> Read(JetRowPointer row) const;
    // Raises EOleException with a sentence for the user when the row is
    // longer than a page can hold.
    JetRowPointer Insert(const QByteArray &row);
    void Update(JetRowPointer row, const QByteArray &bytes);
    void Delete(JetRowPointer row);

private:
    // Puts a row into a page with room (not `avoid`), flags as given.
    JetRowPointer Put(const QByteArray &row, quint16 flags, quint32 avoid);
    void KeepListed(quint32 number, int room);

    JetPages &m_pages;
    const JetTableDef &m_def;
    JetPageAllocator &m_allocator;
    JetRoomHints *m_hints;
};
