// Counting an index's entries from its pages' headers.

#include "IndexCount.h"

#include <QtEndian>
#include <cassert>
#include <cstring>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int kFileHeaderSize = 100;
constexpr int kPageHeaderSize = 12; // an inner page's; a leaf's is its first 8 bytes
constexpr unsigned char kInnerIndexPage = 0x02;
constexpr unsigned char kLeafIndexPage = 0x0A;
// No b-tree SQLite writes is deeper.
constexpr int kMaxDepth = 20;

// The file format's numbers are big-endian.
std::uint32_t Be16(const unsigned char *p) { return qFromBigEndian<quint16>(p); }
std::uint32_t Be32(const unsigned char *p) { return qFromBigEndian<quint32>(p); }

struct Geometry
{
    std::int64_t pageSize = 0;
    std::int64_t usable = 0; // bytes of a page the b-tree uses
    std::int64_t pages = 0;
};

// The page geometry from the file's header, when the header is sound.
std::optional<Geometry> ReadGeometry(const FileRead &read, std::int64_t fileSize)
{
    unsigned char header[kFileHeaderSize];
    if (fileSize < kFileHeaderSize || !read(0, header, kFileHeaderSize))
        return std::nullopt;
    if (std::memcmp(header, "SQLite format 3", 16) != 0)
        return std::nullopt;
    Geometry g;
    g.pageSize = Be16(header + 16) == 1 ? 65536 : Be16(header + 16);
    if (g.pageSize < 512 || g.pageSize > 65536 || (g.pageSize & (g.pageSize - 1)) != 0)
        return std::nullopt;
    g.usable = g.pageSize - header[20];
    if (g.usable < 480)
        return std::nullopt;
    g.pages = fileSize / g.pageSize;
    return g;
}

} // namespace

std::optional<std::int64_t> CountIndexEntries(const FileRead &read, std::int64_t fileSize, std::int64_t rootPage)
{
    const std::optional<Geometry> g = ReadGeometry(read, fileSize);
    // Page 1 holds the schema's table; an index's root is never there.
    if (!g || rootPage < 2 || rootPage > g->pages)
        return std::nullopt;
    // More cells than fit in a page (the smallest cell and its pointer take
    // 6 bytes) mark a damaged page.
    const std::uint32_t maxCells = std::uint32_t((g->usable - 8) / 6);
    std::vector<unsigned char> inner(size_t(g->usable));
    struct Visit
    {
        std::int64_t page;
        int depth;
    };
    std::vector<Visit> todo{{rootPage, 1}};
    std::int64_t entries = 0, visited = 0;
    while (!todo.empty()) {
        const Visit v = todo.back();
        todo.pop_back();
        // A page reached twice (a loop in a damaged file) would be counted
        // without end; no b-tree holds more pages than the file.
        if (++visited > g->pages)
            return std::nullopt;
        const std::int64_t offset = (v.page - 1) * g->pageSize;
        unsigned char head[kPageHeaderSize];
        if (!read(offset, head, 8))
            return std::nullopt;
        const std::uint32_t cells = Be16(head + 3);
        if (cells > maxCells)
            return std::nullopt;
        // Every cell of an index b-tree is an entry, an inner page's too.
        entries += cells;
        if (head[0] == kLeafIndexPage)
            continue;
        if (head[0] != kInnerIndexPage || v.depth >= kMaxDepth)
            return std::nullopt;
        if (!read(offset, inner.data(), int(inner.size())))
            return std::nullopt;
        const std::int64_t pointers = kPageHeaderSize + 2 * std::int64_t(cells);
        if (pointers > g->usable)
            return std::nullopt;
        const auto child = [&](std::uint32_t page) {
            if (page < 2 || page > g->pages)
                return false;
            todo.push_back({page, v.depth + 1});
            return true;
        };
        for (std::uint32_t i = 0; i < cells; ++i) {
            // A cell begins with its left child's page number.
            const std::uint32_t at = Be16(inner.data() + kPageHeaderSize + 2 * i);
            if (at < pointers || at + 4 > g->usable || !child(Be32(inner.data() + at)))
                return std::nullopt;
        }
        if (!child(Be32(inner.data() + 8)))
            return std::nullopt;
    }
    assert(entries >= 0);
    return entries;
}

std::optional<std::int64_t> CountIndexEntries(sqlite3 *db, std::int64_t rootPage)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return std::nullopt;
    return CountIndexEntries(
        [file](std::int64_t offset, void *out, int n) { return file->pMethods->xRead(file, out, n, offset) == SQLITE_OK; },
        size, rootPage);
}
