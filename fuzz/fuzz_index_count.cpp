// libFuzzer entry point: any bytes as a SQLite file, its index pages counted
// from every root page the file could hold (the first 64). A count either
// gives a number or none, and a number given for an index of a file SQLite
// finds sound (its integrity check) is the number of entries SQLite itself
// finds in that index; the sanitizers catch everything else.

#include "store/sqlite/IndexCount.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::int64_t kRoots = 64;

// The one number sql gives with root bound to ?1; nullopt when it gives
// none or fails.
std::optional<std::int64_t> SqliteNumber(sqlite3 *db, const char *sql, std::int64_t root)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        return std::nullopt;
    sqlite3_bind_int64(st, 1, root);
    std::optional<std::int64_t> n;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Whether SQLite's integrity check finds the file sound.
bool Sound(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return false;
    bool ok = sqlite3_step(st) == SQLITE_ROW && std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") == 0
              && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FileRead read = [&](std::int64_t offset, void *out, int n) {
        if (offset < 0 || n < 0 || std::uint64_t(offset) + std::uint64_t(n) > size)
            return false;
        std::memcpy(out, data + offset, size_t(n));
        return true;
    };
    std::vector<std::optional<std::int64_t>> counts;
    bool any = false;
    for (std::int64_t root = 0; root < kRoots; ++root) {
        counts.push_back(CountIndexEntries(read, std::int64_t(size), root));
        any = any || counts.back().has_value();
    }
    if (!any || size == 0)
        return 0;
    // SQLite's own reading of the same bytes.
    sqlite3 *db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(size));
    if (copy) {
        std::memcpy(copy, data, size);
        sqlite3_deserialize(db, "main", copy, sqlite3_int64(size), sqlite3_int64(size),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
        if (Sound(db))
            for (std::int64_t root = 0; root < kRoots; ++root) {
                if (!counts[size_t(root)])
                    continue;
                // Only the root of an index in the schema is counted by SQLite.
                const std::optional<std::int64_t> sqlite = SqliteNumber(
                    db,
                    "SELECT (SELECT sum(ncell) FROM dbstat WHERE name = m.name) FROM sqlite_master AS m"
                    " WHERE m.type = 'index' AND m.rootpage = ?1",
                    root);
                if (sqlite && *sqlite != *counts[size_t(root)])
                    std::abort();
            }
    }
    sqlite3_close(db);
    return 0;
}
