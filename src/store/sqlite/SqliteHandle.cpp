// Opening and closing database handles, and reopening for a write.

#include "SqliteHandle.h"
#include "BankFile.h"
#include "SqliteStatement.h"

#include "store/db/DbError.h"

#include <QFile>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The identity of the file at a path; false when there is none.
bool FileIdentity(const QString &path, quint64 &device, quint64 &inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
    return true;
}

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
    // A double-quoted name that names nothing is an error, never a string:
    // a column another program dropped must not read as its own name.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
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
    FileIdentity(path, h.m_device, h.m_inode);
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
    , m_device(other.m_device)
    , m_inode(other.m_inode)
    , m_fileGone(other.m_fileGone)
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
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_fileGone = other.m_fileGone;
    }
    return *this;
}

void SqliteHandle::EnsureWritable()
{
    Q_ASSERT(m_db);
    quint64 device = 0, inode = 0;
    const bool there = FileIdentity(m_path, device, inode);
    if (m_fileGone || !there || device != m_device || inode != m_inode) {
        // A write to the file this handle still holds would go nowhere the
        // user can see: say so once; the next write opens the bank that is
        // at the path by then.
        if (!m_fileGone || !there) {
            m_fileGone = true;
            DbRaise(DbError::Fail, QStringLiteral("The bank file was removed or replaced"));
        }
        *this = OpenBankFile(m_path, m_mode, m_busyMs);
    }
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

SqliteHandle SqliteHandle::OpenReader() const
{
    Q_ASSERT(m_db);
    SqliteHandle reader = Open(m_path, SqliteOpenMode::ExistingReadOnly, m_busyMs);
    if (m_fileGone || reader.m_device != m_device || reader.m_inode != m_inode)
        DbRaise(DbError::Fail, QStringLiteral("The bank file was removed or replaced"));
    return reader;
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
