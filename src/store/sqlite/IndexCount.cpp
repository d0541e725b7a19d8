// Counting an index's entries from its pages' headers, by one reader or
// by several at once.

#include "IndexCount.h"

#include "base/PoolTask.h"

#include <QThreadPool>
#include <QtEndian>
#include <algorithm>
#include <atomic>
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

// The pages of an index b-tree above its leaves, read: the entries they
// hold, and the page numbers of its leaves, which all lie at one depth.
struct IndexTree
{
    Geometry g;
    std::uint32_t maxCells = 0; // more in a page mark it damaged
    std::int64_t innerEntries = 0;
    std::vector<std::uint32_t> leaves;
};

// Reads the 8-byte header of a page of the tree: its type and cell count.
bool ReadPageHeader(const FileRead &read, const IndexTree &tree, std::int64_t page, unsigned char (&head)[8], std::uint32_t &cells)
{
    if (!read((page - 1) * tree.g.pageSize, head, 8))
        return false;
    cells = Be16(head + 3);
    return cells <= tree.maxCells;
}

std::optional<IndexTree> ReadIndexTree(const FileRead &read, std::int64_t fileSize, std::int64_t rootPage)
{
    const std::optional<Geometry> g = ReadGeometry(read, fileSize);
    // Page 1 holds the schema's table; an index's root is never there.
    if (!g || rootPage < 2 || rootPage > g->pages)
        return std::nullopt;
    IndexTree tree;
    tree.g = *g;
    // The smallest cell and its pointer take 6 bytes.
    tree.maxCells = std::uint32_t((g->usable - 8) / 6);
    std::vector<unsigned char> inner(size_t(g->usable)); // a page read whole
    std::vector<std::uint32_t> level{std::uint32_t(rootPage)};
    // No b-tree holds more pages than the file: a loop in a damaged file
    // ends there.
    std::int64_t visited = 1;
    for (int depth = 1;; ++depth) {
        std::vector<std::uint32_t> next;
        const auto child = [&](std::uint32_t page) {
            if (page < 2 || page > g->pages || ++visited > g->pages)
                return false;
            next.push_back(page);
            return true;
        };
        for (size_t k = 0; k < level.size(); ++k) {
            if (!read((level[k] - 1) * g->pageSize, inner.data(), int(inner.size())))
                return std::nullopt;
            // The level's first page tells whether the level is the leaves'.
            if (k == 0 && inner[0] == kLeafIndexPage) {
                // A page two cells point at (in a damaged file) would be
                // counted twice: then there is no number.
                std::vector<std::uint32_t> sorted = level;
                std::sort(sorted.begin(), sorted.end());
                if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                    return std::nullopt;
                tree.leaves = std::move(level);
                return tree;
            }
            const std::uint32_t cells = Be16(inner.data() + 3);
            if (inner[0] != kInnerIndexPage || cells > tree.maxCells || depth >= kMaxDepth)
                return std::nullopt;
            // Every cell of an index b-tree is an entry, an inner page's too.
            tree.innerEntries += cells;
            const std::int64_t pointers = kPageHeaderSize + 2 * std::int64_t(cells);
            if (pointers > g->usable)
                return std::nullopt;
            for (std::uint32_t i = 0; i < cells; ++i) {
                // A cell begins with its left child's page number.
                const std::uint32_t at = Be16(inner.data() + kPageHeaderSize + 2 * i);
                if (at < pointers || at + 4 > g->usable || !child(Be32(inner.data() + at)))
                    return std::nullopt;
            }
            if (!child(Be32(inner.data() + 8)))
                return std::nullopt;
        }
        level = std::move(next);
    }
}

// The entries in the leaves [from, to) of the tree, from their headers;
// nullopt when one of them is not an index leaf.
std::optional<std::int64_t> CountLeafEntries(const FileRead &read, const IndexTree &tree, size_t from, size_t to)
{
    assert(from <= to && to <= tree.leaves.size());
    std::int64_t entries = 0;
    for (size_t i = from; i < to; ++i) {
        unsigned char head[8];
        std::uint32_t cells = 0;
        if (!ReadPageHeader(read, tree, tree.leaves[i], head, cells) || head[0] != kLeafIndexPage)
            return std::nullopt;
        entries += cells;
    }
    return entries;
}

// The main file of an open connection, read through its own file layer.
struct ConnectionFile
{
    FileRead read;
    std::int64_t size = 0;
};

std::optional<ConnectionFile> MainFileOf(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return std::nullopt;
    return ConnectionFile{[file](std::int64_t offset, void *out, int n) { return file->pMethods->xRead(file, out, n, offset) == SQLITE_OK; },
                          size};
}

// Leaves a reader counts at a time, taken in turn from those not yet counted.
constexpr size_t kLeavesPerTurn = 32;

} // namespace

std::optional<std::int64_t> CountIndexEntries(const FileRead &read, std::int64_t fileSize, std::int64_t rootPage)
{
    return CountIndexEntries(read, fileSize, rootPage, 0, 1, {}, *QThreadPool::globalInstance());
}

std::optional<std::int64_t> CountIndexEntries(sqlite3 *db, std::int64_t rootPage)
{
    return CountIndexEntries(db, rootPage, 0, 1, {}, *QThreadPool::globalInstance());
}

std::optional<std::int64_t> CountIndexEntries(const FileRead &read, std::int64_t fileSize, std::int64_t rootPage, int helpers,
                                              int leavesPerReader, const WithFileRead &withRead, QThreadPool &pool)
{
    assert(leavesPerReader > 0);
    const std::optional<IndexTree> tree = ReadIndexTree(read, fileSize, rootPage);
    if (!tree)
        return std::nullopt;
    const size_t leaves = tree->leaves.size();
    const size_t shares = leaves / size_t(leavesPerReader);
    helpers = int(std::min<size_t>(size_t(std::max(helpers, 0)), shares > 0 ? shares - 1 : 0));
    std::atomic<size_t> next{0};
    std::atomic<std::int64_t> entries{tree->innerEntries};
    std::atomic<bool> damaged{false};
    const auto count = [&](const FileRead &reader) {
        for (;;) {
            const size_t from = next.fetch_add(kLeavesPerTurn, std::memory_order_relaxed);
            if (from >= leaves || damaged.load(std::memory_order_relaxed))
                return;
            const std::optional<std::int64_t> n = CountLeafEntries(reader, *tree, from, std::min(leaves, from + kLeavesPerTurn));
            if (!n) {
                damaged.store(true, std::memory_order_relaxed);
                return;
            }
            entries.fetch_add(*n, std::memory_order_relaxed);
        }
    };
    std::vector<PoolTask> tasks;
    try {
        tasks.reserve(size_t(helpers));
        for (int i = 0; i < helpers; ++i)
            tasks.emplace_back(pool, [&] {
                // One that begins after the leaves are all taken opens no reader.
                if (next.load(std::memory_order_relaxed) >= leaves)
                    return;
                try {
                    withRead(count);
                } catch (...) {
                    // Its share is left to the others.
                }
            });
    } catch (...) {
        // A helper that cannot be handed over leaves its share to the others.
    }
    count(read);
    // The leaves are all counted: a helper not begun is not needed.
    for (PoolTask &t : tasks)
        if (!t.TakeBack())
            t.Finish();
    if (damaged.load())
        return std::nullopt;
    assert(next.load() >= leaves && entries.load() >= 0);
    return entries.load();
}

std::optional<std::int64_t> CountIndexEntries(sqlite3 *db, std::int64_t rootPage, int helpers, int leavesPerReader,
                                              const WithReader &withReader, QThreadPool &pool)
{
    const std::optional<ConnectionFile> file = MainFileOf(db);
    if (!file)
        return std::nullopt;
    return CountIndexEntries(file->read, file->size, rootPage, helpers, leavesPerReader,
                             [&](const std::function<void(const FileRead &)> &use) {
                                 withReader([&](sqlite3 *reader) {
                                     // A file of another size is not the one counted.
                                     if (const std::optional<ConnectionFile> own = MainFileOf(reader); own && own->size == file->size)
                                         use(own->read);
                                 });
                             },
                             pool);
}
