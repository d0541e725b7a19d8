#pragma once

// Counting a table's rows from the pages of one of its indexes: the
// b-tree's inner pages are read whole, its leaves only as far as the cell
// count in their headers. SQLite's own count reads every leaf page whole;
// this reads a few bytes of each. A page that is not what the file format
// says an index page is stops the count: a damaged file gets no number.

#include <cstdint>
#include <functional>
#include <optional>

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
