#pragma once

// One write: BEGIN IMMEDIATE on construction, COMMIT by Commit(), rolled
// back when the scope is left without it (an error on the way).

struct sqlite3;

class SqliteTransaction
{
public:
    // Raises the layer's error (a lock as "currently locked").
    explicit SqliteTransaction(sqlite3 *db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    void Commit();

private:
    sqlite3 *m_db;
    bool m_done = false;
};
