// Another program writing into a bank while quizbank-admin works on it:
// every 10 ms it changes option "А" of the next question (1, 2, 3, ...)
// and prints the question's number once the change is committed. With
// "reopen" it opens the bank for each change (as a command run again and
// again does); with "kept" it keeps one connection (as an editor does).
//
//   bank_writer_child BANK COUNT reopen|kept

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

sqlite3 *Open(const char *path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 100);
    return db;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const int count = std::atoi(argv[2]);
    const bool reopen = std::strcmp(argv[3], "reopen") == 0;
    sqlite3 *kept = reopen ? nullptr : Open(argv[1]);
    for (int n = 1; n <= count; ++n) {
        sqlite3 *db = reopen ? Open(argv[1]) : kept;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE \"Одна відповідь\" SET \"А\" = 'змінено ' || ?1 WHERE \"#\" = ?1", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, n);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc == SQLITE_DONE && sqlite3_changes(db) == 1) {
            std::printf("%d\n", n);
            std::fflush(stdout);
        }
        if (reopen)
            sqlite3_close(db);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sqlite3_close(kept);
    return 0;
}
