// A transaction that is rolled back unless committed.

#include "SqliteTransaction.h"
#include "SqliteStatement.h"

#include <sqlite3.h>

SqliteTransaction::SqliteTransaction(sqlite3 *db, Begin begin)
    : m_db(db)
{
    SqliteExec(db, begin == Begin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction()
{
    // Autocommit is 0 only while a transaction is open, so one that SQLite has already ended is
    // not rolled back again; a COMMIT that raised leaves m_done false.
    if (!m_done && sqlite3_get_autocommit(m_db) == 0)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit()
{
    SqliteExec(m_db, "COMMIT");
    m_done = true;
}
