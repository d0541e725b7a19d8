#pragma once

// The room a table's writer has seen on the pages its free-space maps list
// (the table's, and each long-value column's), kept true by every change
// the writer makes to those pages, so that a search for room passes the
// pages too full for a row without reading them. A page not seen yet is
// read. So a search finds the first listed page with room, as one reading
// every listed page would, and the writer's history never changes where a
// row goes. Forgotten when a write is abandoned.

#include "store/jet/write/JetPages.h"

#include <QHash>
#include <optional>

class JetRoomHints
{
public:
    // The room last seen on `page`, listed in the map in row `map`.
    std::optional<int> Seen(JetRowPointer map, quint32 page) const;
    void Saw(JetRowPointer map, quint32 page, int room);
    void Forget();

private:
    QHash<quint64, int> m_room;
};
