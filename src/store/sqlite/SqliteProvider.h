#pragma once

// The SQLite provider of the database layer, and the small SQLite helpers
// that the provider, the accounts and bank creation share.

#include "store/db/DbLayer.h"

#include <QString>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The provider as the layer's table holds it: a file beginning with the
// SQLite header is its own; "Busy Timeout" in the connection string sets how
// long a write waits for another program's lock (milliseconds, default 3000).
const DbProvider &SqliteDbProvider();

// Opens an existing SQLite bank (never creates a file), checks the login
// against its accounts and returns the connection. Throws EOleException.
std::unique_ptr<IDbConnection> SqliteConnect(const QString &filePath, const QString &userName, const QString &password,
                                             int busyTimeoutMs);

// Column kind from a declared SQLite type, as the provider reports it.
struct SqliteColumnKind
{
    int adoType = 0;
    int definedSize = 0;
};
SqliteColumnKind SqliteKindFromDeclaredType(const QString &declaredType);

// "name" with embedded quotes doubled: an identifier for SQL text.
QString SqliteQuoteIdentifier(const QString &name);

// An owned database handle.
class SqliteHandle
{
public:
    SqliteHandle() = default;
    explicit SqliteHandle(sqlite3 *db) : m_db(db) {}
    ~SqliteHandle();
    SqliteHandle(SqliteHandle &&other) noexcept : m_db(other.m_db) { other.m_db = nullptr; }
    SqliteHandle &operator=(SqliteHandle &&other) noexcept;
    SqliteHandle(const SqliteHandle &) = delete;
    SqliteHandle &operator=(const SqliteHandle &) = delete;
    sqlite3 *get() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }

private:
    sqlite3 *m_db = nullptr;
};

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
    void BindText(int index, const QString &text);
    void BindBlob(int index, const QByteArray &bytes);
    void BindInt(int index, qint64 value);
    void BindNull(int index);
    QString ColumnText(int index) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Runs SQL without results; throws EOleException on failure.
void SqliteExec(sqlite3 *db, const char *sql);

// The provider as the layer's table holds it: a file beginning with the
// SQLite header is its own; "Busy Timeout" in the connection string sets how
// long a write waits for another program's lock (milliseconds, default 3000).
const DbProvider &SqliteDbProvider();

// Opens an existing SQLite bank file for administration, after checking
// that it is one (the file is never created, nor written when it is not a
// SQLite file). Throws EOleException with the layer's message.
SqliteHandle OpenBankFile(const QString &filePath, int busyTimeoutMs = 3000);
