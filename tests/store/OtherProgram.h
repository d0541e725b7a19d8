#pragma once

// A connection of its own to a SQLite file, as another program has: runs SQL
// and reads numbers with plain SQLite calls, past the store's layer.

#include <QString>
#include <sqlite3.h>

class OtherProgram
{
public:
    // flags as sqlite3_open_v2 takes them (SQLITE_OPEN_CREATE for a new file).
    explicit OtherProgram(const QString &path, int flags = SQLITE_OPEN_READWRITE)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
        sqlite3_busy_timeout(m_db, 20000);
    }
    ~OtherProgram() { sqlite3_close_v2(m_db); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    sqlite3 *get() const { return m_db; }
    // The result code of running the SQL.
    int Exec(const QString &sql) { return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }
    // The first column of the first row as a number; -1 when there is no row.
    qint64 Number(const QString &sql)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr);
        const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }

    // The first column of the first row as text (UTF-8); empty when there is no row.
    QByteArray Text(const QString &sql)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr);
        QByteArray text;
        if (sqlite3_step(st) == SQLITE_ROW)
            text = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        return text;
    }

private:
    sqlite3 *m_db = nullptr;
};
