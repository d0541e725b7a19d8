// The SQLite provider: a connection to an existing bank file and static
// snapshots of its tables.
//
// A snapshot holds every row in compact form: one 16-byte cell per value,
// text and short byte data in a chunked arena as UTF-8 / raw bytes, numbers
// inline. Long byte data (pictures) is not read when the table opens: only
// its length, which says whether it is null; the bytes are fetched on first
// use and kept until the table is opened again. Rows keep their row identity
// (rowid); every write is one transaction, with an optimistic check that the
// changed columns still hold the values that were read.

#include "SqliteProvider.h"
#include "Accounts.h"

#include "base/Exception.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

const char *const kRowChanged = "Row cannot be located for updating. Some values may have been changed since it was last read";
const char *const kLocked = "Could not update; currently locked";
const char *const kReadOnlyDb = "Cannot update. Database or object is read-only";

[[noreturn]] void RaiseSqlite(sqlite3 *db, int rc)
{
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        DbRaise(DbError::Fail, QString::fromLatin1(kLocked));
    if (primary == SQLITE_READONLY)
        DbRaise(DbError::ReadOnly, QString::fromLatin1(kReadOnlyDb));
    const char *msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    DbRaise(DbError::Fail, QString::fromUtf8(msg ? msg : sqlite3_errstr(rc)));
}

void BindVariant(SqliteStatement &st, int index, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        st.BindNull(index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
        st.BindInt(index, v.toLongLong());
        return;
    case QMetaType::ULongLong:
        st.BindInt(index, qint64(v.toULongLong()));
        return;
    case QMetaType::Double: {
        const int rc = sqlite3_bind_double(st.get(), index, v.toDouble());
        if (rc != SQLITE_OK)
            RaiseSqlite(nullptr, rc);
        return;
    }
    case QMetaType::QByteArray:
        st.BindBlob(index, v.toByteArray());
        return;
    default:
        st.BindText(index, v.toString());
        return;
    }
}

// One open bank file.
struct Bank
{
    QString path;
    sqlite3 *db = nullptr;
    int busyMs = 3000;

    ~Bank()
    {
        if (db)
            sqlite3_close_v2(db);
    }

    static sqlite3 *OpenHandle(const QString &path, int busyMs)
    {
        sqlite3 *db = nullptr;
        const QByteArray file = path.toUtf8();
        // A handle is only ever used by one thread at a time: SQLite's own
        // per-call locking of the handle is not needed.
        const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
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

    // A bank opened read-only (its file was not writable) is opened again
    // before a write, so that a write succeeds once the file can be written.
    void EnsureWritable()
    {
        if (sqlite3_db_readonly(db, "main") != 1)
            return;
        sqlite3 *fresh = nullptr;
        try {
            fresh = OpenHandle(path, busyMs);
        } catch (const Exception &) {
            DbRaise(DbError::ReadOnly, QString::fromLatin1(kReadOnlyDb));
        }
        if (sqlite3_db_readonly(fresh, "main") == 1) {
            sqlite3_close_v2(fresh);
            DbRaise(DbError::ReadOnly, QString::fromLatin1(kReadOnlyDb));
        }
        sqlite3_close_v2(db);
        db = fresh;
    }
};

// One write: BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(sqlite3 *db) : m_db(db)
    {
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            RaiseSqlite(db, rc);
    }
    ~Transaction()
    {
        if (!m_done && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            RaiseSqlite(m_db, rc);
        m_done = true;
    }

private:
    sqlite3 *m_db;
    bool m_done = false;
};

// Append-only storage for the bytes of text and byte-data cells. Blocks grow
// from small to large, so a small table holds little and a large one needs
// few allocations; a block's pages are only touched as they are filled. A
// value too large to share a block gets one of its own; the block being
// filled stays where it is, so every reference handed out stays valid.
class Arena
{
public:
    static constexpr size_t kFirstBlock = size_t(1) << 16;
    static constexpr size_t kLargestBlock = size_t(1) << 23;

    quint64 Add(const void *data, size_t n)
    {
        if (n == 0)
            return 0;
        if (n > m_cap - m_used)
            return AddToNewBlock(data, n);
        memcpy(m_base + m_used, data, n);
        const quint64 ref = (quint64(m_fill) << 32) | quint64(m_used);
        m_used += n;
        return ref;
    }
    const char *At(quint64 ref) const { return m_blocks[size_t(ref >> 32)].get() + (ref & 0xffffffffu); }

private:
    [[gnu::noinline]] quint64 AddToNewBlock(const void *data, size_t n)
    {
        if (n > m_next / 4) {
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(n));
            memcpy(m_blocks.back().get(), data, n);
            return quint64(m_blocks.size() - 1) << 32;
        }
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_next));
        m_fill = m_blocks.size() - 1;
        m_base = m_blocks.back().get();
        m_cap = m_next;
        m_used = 0;
        m_next = std::min(m_next * 2, kLargestBlock);
        return Add(data, n);
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_fill = 0; // the block being filled
    char *m_base = nullptr; // its bytes
    size_t m_cap = 0;  // its size
    size_t m_used = 0; // bytes of it in use
    size_t m_next = kFirstBlock;
};

// A statement prepared on first use and kept for the handle it was made on;
// Use() hands it out reset, with no values bound.
class KeptStatement
{
public:
    SqliteStatement &Use(sqlite3 *db, const QString &sql)
    {
        if (!m_st || m_db != db) {
            m_st.reset();
            m_st = std::make_unique<SqliteStatement>(db, sql);
            m_db = db;
        } else {
            sqlite3_reset(m_st->get());
            sqlite3_clear_bindings(m_st->get());
        }
        return *m_st;
    }
    // Ends the statement's run, so that it holds no read lock.
    void Done()
    {
        if (m_st)
            sqlite3_reset(m_st->get());
    }

private:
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

enum CellTag : quint8 { CNull, CInt, CReal, CText, CBlob, CLazy, CCached };

struct Cell
{
    quint64 data = 0; // the number's bits, or the arena reference
    quint32 len = 0;  // bytes of text or byte data
    quint8 tag = CNull;
};

class SqliteRecordset : public IDbRecordset
{
public:
    SqliteRecordset(std::shared_ptr<Bank> bank, QString table, QVector<DbColumnInfo> columns, QString rowIdName,
                    std::vector<bool> lazy)
        : m_bank(std::move(bank))
        , m_table(std::move(table))
        , m_columns(std::move(columns))
        , m_rid(std::move(rowIdName))
        , m_lazy(std::move(lazy))
        , m_n(size_t(m_columns.size()))
        , m_fetch(m_n)
    {
        QStringList exprs;
        for (int i = 0; i < m_columns.size(); ++i) {
            const QString q = SqliteQuoteIdentifier(m_columns[i].name);
            exprs << (m_lazy[size_t(i)] ? QStringLiteral("length(%1)").arg(q) : q);
        }
        m_selectList = exprs.join(QStringLiteral(", "));
        m_quotedTable = SqliteQuoteIdentifier(m_table);
    }

    void Load()
    {
        sqlite3 *db = m_bank->db;
        {
            // Room for every row at once: the largest row identity bounds
            // the row count of a table that was only ever appended to.
            SqliteStatement st(db, QStringLiteral("SELECT max(%1) FROM %2").arg(m_rid, m_quotedTable));
            if (st.Step()) {
                const qint64 rows = sqlite3_column_int64(st.get(), 0);
                if (rows > 0 && rows < (qint64(1) << 24)) {
                    m_cells.reserve(size_t(rows) * m_n);
                    m_rowIds.reserve(size_t(rows));
                }
            }
        }
        {
            SqliteStatement st(db, QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1").arg(m_rid, m_selectList, m_quotedTable));
            sqlite3_stmt *row = st.get();
            while (st.Step()) {
                m_rowIds.push_back(sqlite3_column_int64(row, 0));
                for (size_t c = 0; c < m_n; ++c)
                    m_cells.push_back(ReadCell(row, int(c) + 1, c));
            }
        }
        // The pages read for the snapshot are not needed again: the cache
        // gives back their memory now rather than holding it while the
        // table stays open.
        sqlite3_db_release_memory(db);
        m_cells.shrink_to_fit();
        m_rowIds.shrink_to_fit();
        if (m_rowIds.size() > size_t(std::numeric_limits<int>::max()))
            DbRaise(DbError::Fail, QStringLiteral("The table '%1' has too many rows").arg(m_table));
        m_order.resize(m_rowIds.size());
        for (size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = quint32(i);
    }

    const QVector<DbColumnInfo> &Columns() const override { return m_columns; }
    bool SupportsBookmarks() const override { return true; }
    bool SupportsUpdates() const override { return true; }
    int RowCount() const override { return int(m_order.size()); }

    QVariant Value(int row, int column) override
    {
        if (!Valid(row, column))
            return {};
        const size_t key = size_t(m_order[size_t(row)]) * m_n + size_t(column);
        Cell &cell = m_cells[key];
        if (cell.tag == CLazy) {
            // Long data is fetched on first use and kept until the rows are re-read.
            const QVariant v = Fetch(size_t(m_order[size_t(row)]), size_t(column));
            m_cache[key] = v;
            cell.tag = v.isValid() ? CCached : CNull;
            return v;
        }
        return CellValue(key);
    }

    bool IsNull(int row, int column) override
    {
        if (!Valid(row, column))
            return true;
        return m_cells[size_t(m_order[size_t(row)]) * m_n + size_t(column)].tag == CNull;
    }

    void UpdateRow(int row, const QVector<Assignment> &changes) override
    {
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        if (changes.isEmpty())
            return;
        const QVector<Assignment> list = LastPerColumn(changes);
        const size_t phys = m_order[size_t(row)];
        m_bank->EnsureWritable();
        Transaction txn(m_bank->db);

        QStringList sets, checks;
        for (const Assignment &a : list) {
            const QString q = SqliteQuoteIdentifier(m_columns[a.column].name);
            sets << QStringLiteral("%1 = ?").arg(q);
            const Cell &old = m_cells[phys * m_n + size_t(a.column)];
            if (old.tag == CLazy)
                checks << QStringLiteral("length(%1) IS ?").arg(q);
            else
                checks << QStringLiteral("%1 IS ?").arg(q);
        }
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4")
                                .arg(m_quotedTable, sets.join(QStringLiteral(", ")), m_rid, checks.join(QStringLiteral(" AND ")));
        {
            SqliteStatement st(m_bank->db, sql);
            int i = 1;
            for (const Assignment &a : list)
                BindVariant(st, i++, ToStored(a.column, a.value));
            st.BindInt(i++, m_rowIds[phys]);
            for (const Assignment &a : list) {
                const size_t key = phys * m_n + size_t(a.column);
                const Cell &old = m_cells[key];
                if (old.tag == CLazy)
                    st.BindInt(i++, qint64(old.len));
                else
                    BindVariant(st, i++, CellValue(key));
            }
            st.Step();
        }
        if (sqlite3_changes(m_bank->db) != 1)
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        std::vector<Cell> fresh = ReadRow(m_rowIds[phys]);
        if (fresh.empty())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        txn.Commit();

        // The snapshot takes the row as the database now holds it.
        for (size_t c = 0; c < m_n; ++c) {
            const size_t key = phys * m_n + c;
            if (m_lazy[c]) {
                const Assignment *a = FindAssignment(list, int(c));
                if (!a)
                    continue; // unchanged long data keeps what was fetched
                const QVariant stored = ToStored(int(c), a->value);
                m_cache[key] = stored;
                m_cells[key].tag = stored.isValid() ? CCached : CNull;
                m_cells[key].len = fresh[c].len;
            } else {
                m_cells[key] = fresh[c];
            }
        }
    }

    int InsertRow(int row, const QVector<Assignment> &values) override
    {
        const QVector<Assignment> list = LastPerColumn(values);
        m_bank->EnsureWritable();
        Transaction txn(m_bank->db);
        QString sql;
        if (list.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_quotedTable);
        } else {
            QStringList names, marks;
            for (const Assignment &a : list) {
                names << SqliteQuoteIdentifier(m_columns[a.column].name);
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_quotedTable, names.join(u','), marks.join(u','));
        }
        {
            SqliteStatement st(m_bank->db, sql);
            int i = 1;
            for (const Assignment &a : list)
                BindVariant(st, i++, ToStored(a.column, a.value));
            st.Step();
        }
        const qint64 rid = sqlite3_last_insert_rowid(m_bank->db);
        std::vector<Cell> fresh = ReadRow(rid);
        if (fresh.empty())
            DbRaise(DbError::Fail, QStringLiteral("The new row cannot be read back"));
        txn.Commit();

        const size_t phys = m_rowIds.size();
        m_rowIds.push_back(rid);
        m_cells.insert(m_cells.end(), fresh.begin(), fresh.end());
        for (const Assignment &a : list) {
            if (!m_lazy[size_t(a.column)])
                continue;
            const size_t key = phys * m_n + size_t(a.column);
            const QVariant stored = ToStored(a.column, a.value);
            if (stored.isValid() && m_cells[key].tag != CNull) {
                m_cache[key] = stored;
                m_cells[key].tag = CCached;
            }
        }
        const int place = std::clamp(row, 0, RowCount());
        m_order.insert(m_order.begin() + place, quint32(phys));
        return place;
    }

    void DeleteRow(int row) override
    {
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        const size_t phys = m_order[size_t(row)];
        m_bank->EnsureWritable();
        Transaction txn(m_bank->db);
        {
            SqliteStatement st(m_bank->db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(m_quotedTable, m_rid));
            st.BindInt(1, m_rowIds[phys]);
            st.Step();
        }
        // A row another program deleted already is gone all the same.
        txn.Commit();
        m_order.erase(m_order.begin() + row);
        for (size_t c = 0; c < m_n; ++c)
            m_cache.erase(phys * m_n + c);
    }

private:
    bool Valid(int row, int column) const
    {
        return row >= 0 && size_t(row) < m_order.size() && column >= 0 && size_t(column) < m_n;
    }

    static const Assignment *FindAssignment(const QVector<Assignment> &list, int column)
    {
        for (const Assignment &a : list)
            if (a.column == column)
                return &a;
        return nullptr;
    }

    QVector<Assignment> LastPerColumn(const QVector<Assignment> &in) const
    {
        QVector<Assignment> out;
        for (const Assignment &a : in) {
            if (a.column < 0 || size_t(a.column) >= m_n)
                DbRaise(DbError::Fail, QStringLiteral("Invalid column"));
            bool found = false;
            for (Assignment &o : out)
                if (o.column == a.column) {
                    o.value = a.value;
                    found = true;
                }
            if (!found)
                out.push_back(a);
        }
        return out;
    }

    // Long byte data is stored as bytes; everything else as it comes.
    QVariant ToStored(int column, const QVariant &v) const
    {
        if (!v.isValid() || v.isNull())
            return {};
        if (m_lazy[size_t(column)] && v.typeId() != QMetaType::QByteArray)
            return v.toString().toUtf8();
        return v;
    }

    QVariant CellValue(size_t key) const
    {
        const Cell &cell = m_cells[key];
        switch (cell.tag) {
        case CInt:
            return QVariant(qint64(cell.data));
        case CReal: {
            double v;
            memcpy(&v, &cell.data, sizeof v);
            return QVariant(v);
        }
        case CText:
            return QVariant(QString::fromUtf8(cell.len ? m_arena.At(cell.data) : "", qsizetype(cell.len)));
        case CBlob:
            return QVariant(QByteArray(cell.len ? m_arena.At(cell.data) : "", qsizetype(cell.len)));
        case CCached: {
            const auto it = m_cache.find(key);
            return it == m_cache.end() ? QVariant() : it->second;
        }
        default:
            return {};
        }
    }

    Cell ReadCell(sqlite3_stmt *st, int index, size_t column)
    {
        Cell cell;
        const int type = sqlite3_column_type(st, index);
        if (type == SQLITE_NULL)
            return cell;
        if (m_lazy[column]) {
            cell.tag = CLazy;
            cell.len = quint32(sqlite3_column_int64(st, index));
            return cell;
        }
        switch (type) {
        case SQLITE_INTEGER:
            cell.tag = CInt;
            cell.data = quint64(sqlite3_column_int64(st, index));
            break;
        case SQLITE_FLOAT: {
            cell.tag = CReal;
            const double v = sqlite3_column_double(st, index);
            memcpy(&cell.data, &v, sizeof v);
            break;
        }
        case SQLITE_TEXT: {
            const unsigned char *p = sqlite3_column_text(st, index);
            const int n = sqlite3_column_bytes(st, index);
            cell.tag = CText;
            cell.len = quint32(n);
            cell.data = m_arena.Add(p, size_t(n));
            break;
        }
        default: {
            const void *p = sqlite3_column_blob(st, index);
            const int n = sqlite3_column_bytes(st, index);
            cell.tag = CBlob;
            cell.len = quint32(n);
            cell.data = m_arena.Add(p, size_t(n));
            break;
        }
        }
        return cell;
    }

    std::vector<Cell> ReadRow(qint64 rid)
    {
        StatementRun run(m_readRow);
        SqliteStatement &st =
            m_readRow.Use(m_bank->db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(m_selectList, m_quotedTable, m_rid));
        st.BindInt(1, rid);
        std::vector<Cell> out;
        if (!st.Step())
            return out;
        for (size_t c = 0; c < m_n; ++c)
            out.push_back(ReadCell(st.get(), int(c), c));
        return out;
    }

    QVariant Fetch(size_t phys, size_t column)
    {
        KeptStatement &kept = m_fetch[column];
        StatementRun run(kept);
        SqliteStatement &st = kept.Use(m_bank->db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                       .arg(SqliteQuoteIdentifier(m_columns[int(column)].name), m_quotedTable, m_rid));
        st.BindInt(1, m_rowIds[phys]);
        if (!st.Step())
            return {};
        switch (sqlite3_column_type(st.get(), 0)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(st.get(), 0)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(st.get(), 0));
        default: {
            const void *p = sqlite3_column_blob(st.get(), 0);
            const int n = sqlite3_column_bytes(st.get(), 0);
            return QVariant(QByteArray(static_cast<const char *>(p), n));
        }
        }
    }

    std::shared_ptr<Bank> m_bank;
    QString m_table;
    QString m_quotedTable;
    QVector<DbColumnInfo> m_columns;
    QString m_rid;
    std::vector<bool> m_lazy;
    size_t m_n;
    QString m_selectList;

    Arena m_arena;
    std::vector<Cell> m_cells;     // physical row * columns + column
    std::vector<qint64> m_rowIds;  // by physical row
    std::vector<quint32> m_order;  // snapshot place -> physical row
    std::unordered_map<size_t, QVariant> m_cache; // fetched long data by cell
    KeptStatement m_readRow;                       // one row by its identity
    std::vector<KeptStatement> m_fetch;            // one long value, by column
};

class SqliteConnection : public IDbConnection
{
public:
    explicit SqliteConnection(std::shared_ptr<Bank> bank) : m_bank(std::move(bank)) {}

    std::unique_ptr<IDbRecordset> OpenTable(const QString &commandText) override
    {
        const QString table = ResolveTable(commandText);
        sqlite3 *db = m_bank->db;

        struct Col
        {
            QString name, type;
            int pk;
        };
        std::vector<Col> cols;
        {
            SqliteStatement st(db, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
            st.BindText(1, table);
            while (st.Step())
                cols.push_back({st.ColumnText(0), st.ColumnText(1), sqlite3_column_int(st.get(), 2)});
        }
        int pkCount = 0;
        for (const Col &c : cols)
            if (c.pk > 0)
                ++pkCount;

        QString rid;
        for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
            bool taken = false;
            for (const Col &c : cols)
                if (c.name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
                    taken = true;
            if (!taken) {
                rid = QLatin1String(candidate);
                break;
            }
        }
        bool hasRowId = !rid.isEmpty();
        if (hasRowId) {
            sqlite3_stmt *probe = nullptr;
            const QByteArray sql = QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(rid, SqliteQuoteIdentifier(table)).toUtf8();
            hasRowId = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &probe, nullptr) == SQLITE_OK;
            sqlite3_finalize(probe);
        }
        if (!hasRowId)
            DbRaise(DbError::Fail, QStringLiteral("The table '%1' has no row identity and cannot be opened").arg(table));

        QVector<DbColumnInfo> columns;
        std::vector<bool> lazy;
        for (const Col &c : cols) {
            DbColumnInfo info;
            info.name = c.name;
            if (c.pk == 1 && pkCount == 1 && c.type.trimmed().compare(u"INTEGER", Qt::CaseInsensitive) == 0) {
                info.adoType = AdoType::Integer;
                info.autoIncrement = true;
                info.updatable = false;
            } else {
                const SqliteColumnKind kind = SqliteKindFromDeclaredType(c.type);
                info.adoType = kind.adoType;
                info.definedSize = kind.definedSize;
            }
            columns.push_back(info);
            lazy.push_back(info.adoType == AdoType::LongVarBinary);
        }
        auto rs = std::make_unique<SqliteRecordset>(m_bank, table, columns, rid, lazy);
        rs->Load();
        return rs;
    }

private:
    QString ResolveTable(const QString &commandText)
    {
        auto strip = [](QString s) {
            s.remove(u'[');
            s.remove(u']');
            return s.trimmed();
        };
        QStringList candidates{strip(commandText)};
        const qsizetype dot = commandText.indexOf(u'.');
        if (dot >= 0)
            candidates << strip(commandText.mid(dot + 1));

        QStringList tables;
        {
            SqliteStatement st(m_bank->db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
            while (st.Step()) {
                const QString name = st.ColumnText(0);
                if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)
                    || name.compare(QLatin1String(kAccountsTable), Qt::CaseInsensitive) == 0)
                    continue;
                tables << name;
            }
        }
        for (const QString &want : candidates)
            for (const QString &t : tables)
                if (t.compare(want, Qt::CaseInsensitive) == 0)
                    return t;
        DbRaise(DbError::NoTable,
                QStringLiteral("Cannot find the input table or query '%1'. Make sure it exists and that its name is spelled correctly")
                    .arg(candidates.front()));
    }

    std::shared_ptr<Bank> m_bank;
};

} // namespace

// ---------------------------------------------------------------------------

SqliteHandle::~SqliteHandle()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

SqliteHandle &SqliteHandle::operator=(SqliteHandle &&other) noexcept
{
    if (this != &other) {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = other.m_db;
        other.m_db = nullptr;
    }
    return *this;
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql)
    : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        RaiseSqlite(db, rc);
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
    RaiseSqlite(m_db, rc);
}

void SqliteStatement::BindText(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const int rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        RaiseSqlite(m_db, rc);
}

void SqliteStatement::BindBlob(int index, const QByteArray &bytes)
{
    const int rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        RaiseSqlite(m_db, rc);
}

void SqliteStatement::BindInt(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        RaiseSqlite(m_db, rc);
}

void SqliteStatement::BindNull(int index)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        RaiseSqlite(m_db, rc);
}

QString SqliteStatement::ColumnText(int index) const
{
    const unsigned char *p = sqlite3_column_text(m_stmt, index);
    const int n = sqlite3_column_bytes(m_stmt, index);
    return p ? QString::fromUtf8(reinterpret_cast<const char *>(p), n) : QString();
}

void SqliteExec(sqlite3 *db, const char *sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        RaiseSqlite(db, rc);
}

QString SqliteQuoteIdentifier(const QString &name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

SqliteColumnKind SqliteKindFromDeclaredType(const QString &declaredType)
{
    const QString upper = declaredType.trimmed().toUpper();
    const qsizetype paren = upper.indexOf(u'(');
    const QString base = (paren >= 0 ? upper.left(paren) : upper).trimmed();
    int size = 0;
    if (paren >= 0) {
        static const QRegularExpression number(QStringLiteral("^\\(\\s*(\\d+)"));
        const QRegularExpressionMatch m = number.match(upper.mid(paren));
        if (m.hasMatch())
            size = m.captured(1).toInt();
    }
    auto is = [&](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (base == QLatin1String(n))
                return true;
        return false;
    };
    if (base.contains(u"INT"))
        return {AdoType::Integer, 0};
    if (base.contains(u"CHAR") || base.contains(u"TEXT") || base.contains(u"CLOB") || is({"MEMO", "STRING", "NOTE"})) {
        if (size > 0)
            return {AdoType::VarWChar, size};
        return {AdoType::LongVarWChar, 0};
    }
    if (base.isEmpty() || is({"BLOB", "LONGBINARY", "OLEOBJECT", "IMAGE", "LONGBLOB", "MEDIUMBLOB", "GENERAL"}))
        return {AdoType::LongVarBinary, 0};
    if (is({"BINARY", "VARBINARY"}))
        return size > 0 ? SqliteColumnKind{AdoType::VarBinary, size} : SqliteColumnKind{AdoType::LongVarBinary, 0};
    if (base.contains(u"REAL") || base.contains(u"FLOA") || base.contains(u"DOUB"))
        return {AdoType::Double, 0};
    if (is({"BOOLEAN", "BOOL", "BIT", "YESNO", "LOGICAL"}))
        return {AdoType::Boolean, 0};
    if (is({"DATETIME", "TIMESTAMP"}))
        return {AdoType::DBTimeStamp, 0};
    if (is({"DATE"}))
        return {AdoType::DBDate, 0};
    if (is({"TIME"}))
        return {AdoType::DBTime, 0};
    if (is({"CURRENCY", "MONEY"}))
        return {AdoType::Currency, 0};
    if (is({"GUID", "UNIQUEIDENTIFIER", "UUID"}))
        return {AdoType::Guid, 0};
    return {AdoType::Numeric, 0};
}

std::unique_ptr<IDbConnection> SqliteConnect(const QString &filePath, const QString &userName, const QString &password,
                                             int busyTimeoutMs)
{
    auto bank = std::make_shared<Bank>();
    bank->path = filePath;
    bank->busyMs = busyTimeoutMs;
    bank->db = Bank::OpenHandle(filePath, busyTimeoutMs);
    {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(bank->db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)
            DbRaise(DbError::Fail, QStringLiteral("Unrecognized database format '%1'").arg(filePath));
        if (rc != SQLITE_OK)
            RaiseSqlite(bank->db, rc);
    }
    CheckBankLogin(bank->db, userName, password);
    return std::make_unique<SqliteConnection>(bank);
}

namespace {

bool ClaimsSqlite(const DbTarget &target)
{
    return target.head.startsWith(QByteArray("SQLite format 3\0", 16));
}

std::unique_ptr<IDbConnection> ConnectSqlite(const DbTarget &target)
{
    int busyMs = 3000;
    const QString busy = ConnectionStringValue(target.request.connectionString, QStringLiteral("Busy Timeout"));
    if (!busy.isEmpty()) {
        bool ok = false;
        const int v = busy.toInt(&ok);
        if (ok && v >= 0)
            busyMs = v;
    }
    return SqliteConnect(target.filePath, target.request.userName, target.request.password, busyMs);
}

bool StartSqlite() { return sqlite3_initialize() == SQLITE_OK; }
void ShutDownSqlite() { sqlite3_shutdown(); }

} // namespace

const DbProvider &SqliteDbProvider()
{
    static const DbProvider provider{"SQLite", ClaimsSqlite, ConnectSqlite, StartSqlite, ShutDownSqlite};
    return provider;
}

SqliteHandle OpenBankFile(const QString &filePath, int busyTimeoutMs)
{
    QFile file(filePath);
    if (!QFileInfo::exists(filePath))
        DbRaise(DbError::Fail, QStringLiteral("Could not find file '%1'").arg(QFileInfo(filePath).absoluteFilePath()));
    if (!QFileInfo(filePath).isFile() || !file.open(QIODevice::ReadOnly))
        DbRaise(DbError::Fail, QStringLiteral("Cannot open the file '%1'").arg(filePath));
    const QByteArray head = file.read(16);
    file.close();
    if (head != QByteArray("SQLite format 3\0", 16))
        DbRaise(DbError::Fail, QStringLiteral("Unrecognized database format '%1'").arg(filePath));
    SqliteHandle db(Bank::OpenHandle(filePath, busyTimeoutMs));
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db.get());
    sqlite3_finalize(st);
    if (rc != SQLITE_OK)
        DbRaise(DbError::Fail, QStringLiteral("Unrecognized database format '%1'").arg(filePath));
    return db;
}
