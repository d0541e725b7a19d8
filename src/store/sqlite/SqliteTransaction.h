#pragma once

// One transaction: BEGIN IMMEDIATE (a write) or a deferred BEGIN (locks
// taken as the statements need them) on construction, COMMIT by Commit(),
// rolled back when the scope is left without it (an error on the way).

struct sqlite3;

class SqliteTransaction
{
public:
    enum class Begin { Immediate, Deferred };
    // Raises the layer's error (a lock as "currently locked").
    explicit SqliteTransaction(sqlite3 *db, Begin begin = Begin::Immediate);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    void Commit();

private:
    sqlite3 *m_db;
    bool m_done = false;
};
