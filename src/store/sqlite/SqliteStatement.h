#pragma once

// Running SQL on a handle: prepared statements (finalised when they go, or
// kept for reuse), statements without results, identifiers for SQL text and
// the layer's error for a SQLite result code.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// Raises EOleException for a SQLite result code: a lock as "Could not update;
// currently locked", a read-only database as "Cannot update. Database or
// object is read-only", anything else with the database's own message.
[[noreturn]] void SqliteRaise(sqlite3 *db, int rc);

// "name" with embedded quotes doubled: an identifier for SQL text.
QString SqliteQuoteIdentifier(const QString &name);

// Runs SQL without results; throws EOleException on failure.
void SqliteExec(sqlite3 *db, const char *sql);

// A prepared statement, finalised when it goes.
class SqliteStatement
{
public:
    // Throws EOleException with the database's message when the SQL is refused.
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    sqlite3_stmt *get() const { return m_stmt; }
    // sqlite3_step: true for a row, false when done; throws on errors.
    bool Step();
    // Ready for another run: reset, no values bound.
    void Reset();
    void BindText(int index, const QString &text);
    // UTF-8 bytes bound as text exactly as they are.
    void BindTextBytes(int index, const QByteArray &utf8);
    void BindBlob(int index, const QByteArray &bytes);
    void BindInt(int index, qint64 value);
    void BindDouble(int index, double value);
    void BindNull(int index);
    // Null for an invalid or null value; whole numbers and truth values as
    // integers, reals as reals, byte arrays as byte data, all else as text.
    void Bind(int index, const QVariant &value);
    QString ColumnText(int index) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// A statement prepared on first use and kept for the handle it was made on;
// Use() hands it out reset, with no values bound. Its text is made (by
// makeSql) only when it is to be prepared: a statement used at every move
// does not build its text each time.
class KeptStatement
{
public:
    template <typename MakeSql>
    SqliteStatement &Use(sqlite3 *db, MakeSql &&makeSql)
    {
        if (!Reuse(db))
            Prepare(db, makeSql());
        return *m_st;
    }
    // Ends the statement's run, so that it holds no read lock.
    void Done();

private:
    // The kept statement reset for db; false when there is none for it.
    bool Reuse(sqlite3 *db);
    void Prepare(sqlite3 *db, const QString &sql);

    std::unique_ptr<SqliteStatement> m_st;
    sqlite3 *m_db = nullptr;
};

// Calls Done() on leaving the scope, however it is left.
class StatementRun
{
public:
    explicit StatementRun(KeptStatement &kept) : m_kept(kept) {}
    ~StatementRun() { m_kept.Done(); }
    StatementRun(const StatementRun &) = delete;
    StatementRun &operator=(const StatementRun &) = delete;

private:
    KeptStatement &m_kept;
};
