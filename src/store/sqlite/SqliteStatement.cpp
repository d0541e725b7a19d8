// Prepared statements and the mapping of SQLite result codes to the layer's
// errors.

#include "SqliteStatement.h"

#include "store/db/DbError.h"

#include <sqlite3.h>

namespace {

const char *const kLocked = "Could not update; currently locked";
const char *const kReadOnlyDb = "Cannot update. Database or object is read-only";

} // namespace

// A null db is allowed; the text then comes from the code alone. Otherwise sqlite3_errmsg
// describes the latest call on the handle, so raise before anything else runs on db.
void SqliteRaise(sqlite3 *db, int rc)
{
    // The low byte is the primary code, so extended codes take the same branch:
    // SQLITE_BUSY_SNAPSHOT, 517, gives 517 & 0xff = 5, which is SQLITE_BUSY.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        DbRaise(DbError::Fail, QString::fromLatin1(kLocked));
    if (primary == SQLITE_READONLY)
        DbRaise(DbError::ReadOnly, QString::fromLatin1(kReadOnlyDb));
    const char *msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    DbRaise(DbError::Fail, QString::fromUtf8(msg ? msg : sqlite3_errstr(rc)));
}

QString SqliteQuoteIdentifier(const QString &name)
{
    QString q = name;
    // Doubling keeps a quote inside the name from ending the identifier: a"b comes out as "a""b".
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

void SqliteExec(sqlite3 *db, const char *sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        SqliteRaise(db, rc);
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql)
    : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the statement is released
        // here; finalising null does nothing.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        SqliteRaise(db, rc);
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_stmt); }

bool SqliteStatement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    SqliteRaise(m_db, rc);
}

void SqliteStatement::Reset()
{
    // sqlite3_reset keeps the bound values, hence the second call. Its result only repeats an
    // error that Step() has already raised.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void SqliteStatement::BindText(int index, const QString &text) { BindTextBytes(index, text.toUtf8()); }

void SqliteStatement::BindTextBytes(int index, const QByteArray &utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; BindText passes a temporary that is
    // gone before the statement runs.
    const int rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        SqliteRaise(m_db, rc);
}

void SqliteStatement::BindBlob(int index, const QByteArray &bytes)
{
    const int rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        SqliteRaise(m_db, rc);
}

void SqliteStatement::BindInt(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        SqliteRaise(m_db, rc);
}

void SqliteStatement::BindDouble(int index, double value)
{
    const int rc = sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK)
        SqliteRaise(m_db, rc);
}

void SqliteStatement::BindNull(int index)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        SqliteRaise(m_db, rc);
}

void SqliteStatement::Bind(int index, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        BindNull(index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
        BindInt(index, v.toLongLong());
        return;
    case QMetaType::ULongLong:
        // SQLite integers are signed, so values above 2^63 - 1 keep their bits and turn negative:
        // 18446744073709551615 is bound as -1.
        BindInt(index, qint64(v.toULongLong()));
        return;
    case QMetaType::Double:
        BindDouble(index, v.toDouble());
        return;
    case QMetaType::QByteArray:
        BindBlob(index, v.toByteArray());
        return;
    default:
        BindText(index, v.toString());
        return;
    }
}

QString SqliteStatement::ColumnText(int index) const
{
    const unsigned char *p = sqlite3_column_text(m_stmt, index);
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size. A NULL column gives a null string.
    const int n = sqlite3_column_bytes(m_stmt, index);
    return p ? QString::fromUtf8(reinterpret_cast<const char *>(p), n) : QString();
}

bool KeptStatement::Reuse(sqlite3 *db)
{
    if (!m_st || m_db != db)
        return false;
    m_st->Reset();
    return true;
}

void KeptStatement::Prepare(sqlite3 *db, const QString &sql)
{
    // The old statement goes first: if the new SQL is refused, m_st stays empty and the next
    // Reuse() returns false, whatever m_db holds.
    m_st.reset();
    m_st = std::make_unique<SqliteStatement>(db, sql);
    m_db = db;
}

void KeptStatement::Done()
{
    // Values stay bound until Reuse() clears them. Nothing is raised here, since StatementRun
    // calls this from its destructor.
    if (m_st)
        sqlite3_reset(m_st->get());
}
