// Opening and closing database handles, and reopening for a write.

#include "SqliteHandle.h"
#include "SqliteStatement.h"

#include "store/db/DbError.h"

#include <QFile>
#include <sqlite3.h>

namespace {

sqlite3 *OpenRaw(const QString &path, SqliteOpenMode mode, int busyMs)
{
    // A handle is only ever used by one thread at a time: SQLite's own
    // per-call locking of the handle is not needed.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case SqliteOpenMode::Existing: flags |= SQLITE_OPEN_READWRITE; break;
    case SqliteOpenMode::ExistingReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case SqliteOpenMode::Fresh: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW; break;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (db)
            sqlite3_close_v2(db);
        DbRaise(DbError::Fail, QStringLiteral("Cannot open the file '%1': %2").arg(path, msg));
    }
    sqlite3_busy_timeout(db, busyMs);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

} // namespace

SqliteHandle SqliteHandle::Open(const QString &path, SqliteOpenMode mode, int busyTimeoutMs)
{
    SqliteHandle h;
    h.m_db = OpenRaw(path, mode, busyTimeoutMs);
    h.m_path = path;
    h.m_busyMs = busyTimeoutMs;
    h.m_mode = mode;
    return h;
}

SqliteHandle::~SqliteHandle()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

SqliteHandle::SqliteHandle(SqliteHandle &&other) noexcept
    : m_db(other.m_db)
    , m_path(std::move(other.m_path))
    , m_busyMs(other.m_busyMs)
    , m_mode(other.m_mode)
{
    other.m_db = nullptr;
}

SqliteHandle &SqliteHandle::operator=(SqliteHandle &&other) noexcept
{
    if (this != &other) {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = other.m_db;
        other.m_db = nullptr;
        m_path = std::move(other.m_path);
        m_busyMs = other.m_busyMs;
        m_mode = other.m_mode;
    }
    return *this;
}

void SqliteHandle::EnsureWritable()
{
    Q_ASSERT(m_db);
    if (sqlite3_db_readonly(m_db, "main") != 1)
        return;
    if (m_mode == SqliteOpenMode::ExistingReadOnly)
        SqliteRaise(nullptr, SQLITE_READONLY);
    sqlite3 *fresh = nullptr;
    try {
        fresh = OpenRaw(m_path, m_mode, m_busyMs);
    } catch (const Exception &) {
        SqliteRaise(nullptr, SQLITE_READONLY);
    }
    if (sqlite3_db_readonly(fresh, "main") == 1) {
        sqlite3_close_v2(fresh);
        SqliteRaise(nullptr, SQLITE_READONLY);
    }
    sqlite3_close_v2(m_db);
    m_db = fresh;
}

void SqliteHandle::Close()
{
    if (!m_db)
        return;
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK)
        SqliteRaise(m_db, rc);
    m_db = nullptr;
}
