#pragma once

// Counting a table's rows from the pages of one of its indexes: the
// b-tree's inner pages are read whole, its leaves only as far as the cell
// count in their headers. SQLite's own count reads every leaf page whole;
// this reads a few bytes of each, and several connections can share the
// leaves out, each on a thread of its own. A page that is not what the file
// format says an index page is stops the count: a damaged file gets no
// number.

#include <cstdint>
#include <functional>
#include <optional>

class QThreadPool;
struct sqlite3;

// Reads size bytes of the file at offset into out; false when they cannot
// all be read.
using FileRead = std::function<bool(std::int64_t offset, void *out, int size)>;

// The entries of the index b-tree whose root is rootPage, in a SQLite file
// of fileSize bytes read through read; nullopt when the file is damaged.
std::optional<std::int64_t> CountIndexEntries(const FileRead &read, std::int64_t fileSize, std::int64_t rootPage);

// The same in the main file of an open connection, read through its own
// file layer. The caller holds a read transaction that has read from the
// file, in a bank not written ahead of its file (not WAL): its read lock
// keeps every other program from writing the file meanwhile.
std::optional<std::int64_t> CountIndexEntries(sqlite3 *db, std::int64_t rootPage);

// Gives use, on the calling thread, a reader of the same file as of the
// same moment (a further connection whose read transaction has begun while
// the counting one's is held); throws when it cannot.
using WithFileRead = std::function<void(const std::function<void(const FileRead &)> &use)>;

// The same, the leaves shared out between this thread's read and up to
// `helpers` helpers handed to pool, each reading through its own reader
// from withRead: one helper for every leavesPerReader leaves beyond the
// first leavesPerReader. Each reader takes the next leaves not taken yet
// until none are left, so a helper that starts late, fails, or never
// starts (no thread of the pool free, or none could be made) leaves its
// share to the others; one not begun when the leaves are all counted is
// taken back from the pool.
std::optional<std::int64_t> CountIndexEntries(const FileRead &read, std::int64_t fileSize, std::int64_t rootPage, int helpers,
                                              int leavesPerReader, const WithFileRead &withRead, QThreadPool &pool);

// Opens a further connection to db's bank whose read transaction has begun
// while db's is held (so that it sees the same file), calls use with it on
// the calling thread, and closes it; throws when it cannot.
using WithReader = std::function<void(const std::function<void(sqlite3 *)> &use)>;

// The same in the main file of an open connection, with helpers reading
// through connections from withReader.
std::optional<std::int64_t> CountIndexEntries(sqlite3 *db, std::int64_t rootPage, int helpers, int leavesPerReader,
                                              const WithReader &withReader, QThreadPool &pool);
