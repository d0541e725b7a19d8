// The room seen on listed pages, by map and page.

#include "store/jet/write/JetRoomHints.h"

namespace {

quint64 KeyOf(JetRowPointer map, quint32 page) { return (quint64(map.page) << 40) | (quint64(map.row) << 32) | page; }

} // namespace

std::optional<int> JetRoomHints::Seen(JetRowPointer map, quint32 page) const
{
    const auto seen = m_room.constFind(KeyOf(map, page));
    if (seen == m_room.constEnd())
        return std::nullopt;
    return *seen;
}

void JetRoomHints::Saw(JetRowPointer map, quint32 page, int room) { m_room.insert(KeyOf(map, page), room); }

void JetRoomHints::Forget() { m_room.clear(); }
