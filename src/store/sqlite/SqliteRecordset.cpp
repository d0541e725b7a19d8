// The SQLite recordset: loading the snapshot, fetching long values, and the
// optimistic update, insert and delete.
//
// The rows are read from a handle of their own, in one read transaction that
// also counts them, so that they are the table as it stood at one moment.
// The open reads the first rows itself; the rest follow on a thread of their
// own while the window is already shown. Until they are all in, the snapshot
// is shared with that thread under a lock; a read of a row not in yet waits
// for it, a write waits for the end of the reading (whose read lock would
// keep the write from committing anyway).

#include "SqliteRecordset.h"
#include "SqliteHandle.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include "base/Exception.h"
#include "store/db/DbError.h"
#include "store/db/DbWait.h"
#include "store/snapshot/Snapshot.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

const char *const kRowChanged = "Row cannot be located for updating. Some values may have been changed since it was last read";

// Rows the open reads before it returns (a screenful with room to spare); a
// table this small is read whole before the window shows it.
constexpr int kRowsReadAtOpen = 1024;

// The reading of the rows: its own handle, the read transaction and the
// statement stepping through the table. Dropped in that order when the
// reading ends, which lets go of the read lock.
struct RowReading
{
    explicit RowReading(SqliteHandle reader) : handle(std::move(reader)) {}

    SqliteHandle handle;
    std::unique_ptr<SqliteTransaction> transaction;
    std::unique_ptr<SqliteStatement> rows;

    ~RowReading()
    {
        rows.reset();
        transaction.reset();
    }
};

// What the recordset shares with the thread reading the rest of the rows.
// All but `stop` is guarded by `lock`, and so is the snapshot while the
// thread runs.
struct LoadShared
{
    std::mutex lock;
    std::condition_variable progress;
    int loaded = 0;                   // rows in the snapshot
    int wanted = -1;                  // the row a waiting reader needs, -1 when none waits
    bool ended = false;               // the thread is done with the bank
    std::unique_ptr<Exception> error; // why the reading stopped early
    std::atomic<bool> stop{false};    // the recordset goes: stop reading
};

class SqliteRecordset : public IDbRecordset
{
public:
    SqliteRecordset(std::shared_ptr<SqliteHandle> bank, SqliteTableShape shape)
        : m_bank(std::move(bank))
        , m_shape(std::move(shape))
        , m_n(m_shape.columns.size())
        , m_rows(m_n)
        , m_fetch(size_t(m_n))
    {
        QStringList exprs;
        for (int i = 0; i < m_n; ++i) {
            const QString q = SqliteQuoteIdentifier(m_shape.columns[i].name);
            exprs << (m_shape.lazy[size_t(i)] ? LazyLength(i) : q);
        }
        m_selectList = exprs.join(QStringLiteral(", "));
        m_quotedTable = SqliteQuoteIdentifier(m_shape.table);
    }

    ~SqliteRecordset() override
    {
        if (m_loader.joinable()) {
            m_shared->stop.store(true, std::memory_order_relaxed);
            m_loader.join();
        }
    }

    void Load()
    {
        m_reading = std::make_unique<RowReading>(m_bank->OpenReader());
        sqlite3 *db = m_reading->handle.get();
        m_reading->transaction = std::make_unique<SqliteTransaction>(db, SqliteTransaction::Begin::Deferred);
        qint64 rows = 0;
        {
            SqliteStatement st(db, QStringLiteral("SELECT count(*) FROM %1").arg(m_quotedTable));
            if (st.Step())
                rows = sqlite3_column_int64(st.get(), 0);
        }
        if (rows >= std::numeric_limits<int>::max())
            DbRaise(DbError::Fail, QStringLiteral("The table '%1' has too many rows").arg(m_shape.table));
        m_counted = int(rows);
        m_rows.Reserve(size_t(m_counted));
        m_reading->rows = std::make_unique<SqliteStatement>(
            db, QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1").arg(m_shape.rowId, m_selectList, m_quotedTable));
        m_row.resize(size_t(m_n));
        while (m_rows.RowCount() < kRowsReadAtOpen) {
            if (!m_reading->rows->Step()) {
                m_reading.reset();
                m_rows.Finish();
                return;
            }
            AppendRow();
        }
        // The rest is read while the window is shown.
        m_shared = std::make_unique<LoadShared>();
        m_shared->loaded = m_rows.RowCount();
        m_notices = std::make_unique<QObject>();
        m_loading = true;
        m_loader = std::thread([this] { LoadRest(); });
    }

    void SetLoadFailedHandler(LoadFailedHandler handler) override { m_loadFailed = std::move(handler); }
    const QVector<DbColumnInfo> &Columns() const override { return m_shape.columns; }
    bool SupportsBookmarks() const override { return true; }
    bool SupportsUpdates() const override { return true; }
    int RowCount() const override { return m_loading ? m_counted : m_rows.RowCount(); }

    QVariant Value(int row, int column) override
    {
        if (!Valid(row, column))
            return {};
        return WhenIn(row, QVariant(), [&] { return m_rows.Value(row, column, [this](qint64 key, int c) { return Fetch(key, c); }); });
    }

    bool IsNull(int row, int column) override
    {
        if (!Valid(row, column))
            return true;
        return WhenIn(row, true, [&] { return m_rows.IsNull(row, column); });
    }

    void UpdateRow(int row, const QVector<Assignment> &changes) override
    {
        AwaitLoad();
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        if (changes.isEmpty())
            return;
        const QVector<Assignment> list = LastPerColumn(changes);
        m_bank->EnsureWritable();
        sqlite3 *db = m_bank->get();
        SqliteTransaction txn(db);

        QStringList sets, checks;
        for (const Assignment &a : list) {
            const QString q = SqliteQuoteIdentifier(m_shape.columns[a.column].name);
            sets << QStringLiteral("%1 = ?").arg(q);
            if (UnfetchedLazy(row, a.column))
                checks << QStringLiteral("%1 IS ?").arg(LazyLength(a.column));
            else
                checks << QStringLiteral("%1 IS ?").arg(q);
        }
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4")
                                .arg(m_quotedTable, sets.join(QStringLiteral(", ")), m_shape.rowId, checks.join(QStringLiteral(" AND ")));
        {
            SqliteStatement st(db, sql);
            int i = 1;
            for (const Assignment &a : list)
                st.Bind(i++, ToStored(a.column, a.value));
            st.BindInt(i++, m_rows.Key(row));
            for (const Assignment &a : list)
                BindAsRead(st, i++, row, a.column);
            st.Step();
        }
        if (sqlite3_changes(db) != 1)
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        std::vector<Snapshot::Cell> fresh = ReadRow(m_rows.Key(row));
        if (fresh.empty())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        txn.Commit();

        // The snapshot takes the row as the database now holds it.
        for (int c = 0; c < m_n; ++c) {
            if (m_shape.lazy[size_t(c)]) {
                const Assignment *a = FindAssignment(list, c);
                if (!a)
                    continue; // unchanged long data keeps what was fetched
                m_rows.SetFetched(row, c, fresh[size_t(c)].len, Stored(c, a->value));
            } else {
                m_rows.SetCell(row, c, fresh[size_t(c)]);
            }
        }
    }

    int InsertRow(int row, const QVector<Assignment> &values) override
    {
        AwaitLoad();
        const QVector<Assignment> list = LastPerColumn(values);
        m_bank->EnsureWritable();
        sqlite3 *db = m_bank->get();
        SqliteTransaction txn(db);
        QString sql;
        if (list.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_quotedTable);
        } else {
            QStringList names, marks;
            for (const Assignment &a : list) {
                names << SqliteQuoteIdentifier(m_shape.columns[a.column].name);
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_quotedTable, names.join(u','), marks.join(u','));
        }
        {
            SqliteStatement st(db, sql);
            int i = 1;
            for (const Assignment &a : list)
                st.Bind(i++, ToStored(a.column, a.value));
            st.Step();
        }
        const qint64 rid = sqlite3_last_insert_rowid(db);
        std::vector<Snapshot::Cell> fresh = ReadRow(rid);
        if (fresh.empty())
            DbRaise(DbError::Fail, QStringLiteral("The new row cannot be read back"));
        txn.Commit();

        const int place = m_rows.Insert(row, rid, fresh.data());
        for (const Assignment &a : list) {
            if (!m_shape.lazy[size_t(a.column)])
                continue;
            Snapshot::Fetched stored = Stored(a.column, a.value);
            if (stored.value.isValid() && !m_rows.IsNull(place, a.column))
                m_rows.SetFetched(place, a.column, m_rows.At(place, a.column).len, std::move(stored));
        }
        return place;
    }

    void DeleteRow(int row) override
    {
        AwaitLoad();
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        m_bank->EnsureWritable();
        sqlite3 *db = m_bank->get();
        SqliteTransaction txn(db);
        {
            SqliteStatement st(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(m_quotedTable, m_shape.rowId));
            st.BindInt(1, m_rows.Key(row));
            st.Step();
        }
        // A row another program deleted already is gone all the same.
        txn.Commit();
        m_rows.Remove(row);
    }

private:
    bool Valid(int row, int column) const { return row >= 0 && row < RowCount() && column >= 0 && column < m_n; }

    // Appends the row the reading statement stands on.
    void AppendRow()
    {
        sqlite3_stmt *st = m_reading->rows->get();
        for (int c = 0; c < m_n; ++c)
            m_row[size_t(c)] = ReadCell(st, c + 1, c);
        m_rows.Append(sqlite3_column_int64(st, 0), m_row.data());
    }

    // On the loading thread: the rows after those the open read.
    void LoadRest()
    {
        std::unique_ptr<Exception> error;
        try {
            while (!m_shared->stop.load(std::memory_order_relaxed) && m_reading->rows->Step()) {
                std::lock_guard<std::mutex> hold(m_shared->lock);
                AppendRow();
                const int loaded = ++m_shared->loaded;
                if (m_shared->wanted >= 0 && loaded > m_shared->wanted)
                    m_shared->progress.notify_all();
            }
        } catch (const Exception &e) {
            error.reset(e.Clone());
        } catch (const std::exception &e) {
            error.reset(ToException(e).Clone());
        }
        // The read lock goes before anyone waiting to write hears of the end.
        m_reading.reset();
        const bool failed = error != nullptr;
        {
            std::lock_guard<std::mutex> hold(m_shared->lock);
            if (!failed && !m_shared->stop.load(std::memory_order_relaxed))
                m_rows.Finish();
            m_shared->error = std::move(error);
            m_shared->ended = true;
        }
        m_shared->progress.notify_all();
        if (failed)
            QMetaObject::invokeMethod(m_notices.get(), [this] { LoadFailed(); }, Qt::QueuedConnection);
    }

    // Reads a row of the snapshot: at once when every row is in; otherwise
    // under the lock, once the row is in (waiting for it, with the wait
    // shown). A row the reading never reached (it stopped on an error) reads
    // as absent.
    template<class T, class Read> T WhenIn(int row, T absent, Read read)
    {
        if (!m_loading)
            return read();
        std::unique_lock<std::mutex> hold(m_shared->lock);
        if (row >= m_shared->loaded && !m_shared->ended) {
            DbWaiting shown;
            m_shared->wanted = row;
            m_shared->progress.wait(hold, [&] { return row < m_shared->loaded || m_shared->ended; });
            m_shared->wanted = -1;
        }
        const bool in = row < m_shared->loaded;
        T value = in ? read() : absent;
        const bool ended = m_shared->ended;
        hold.unlock();
        if (ended)
            EndLoading();
        return value;
    }

    // Before a write: the reading ends first.
    void AwaitLoad()
    {
        if (!m_loading)
            return;
        {
            std::unique_lock<std::mutex> hold(m_shared->lock);
            if (!m_shared->ended) {
                DbWaiting shown;
                m_shared->wanted = std::numeric_limits<int>::max();
                m_shared->progress.wait(hold, [&] { return m_shared->ended; });
                m_shared->wanted = -1;
            }
        }
        EndLoading();
    }

    // Once the reading has ended: the thread is joined, and the snapshot is
    // this thread's alone again. After an error, the rows read are the table.
    void EndLoading()
    {
        if (!m_loading)
            return;
        m_loader.join();
        m_loading = false;
        m_loadError = std::move(m_shared->error);
        Q_ASSERT(m_loadError || m_rows.RowCount() == m_counted);
    }

    // The reading stopped on an error: said once, on the opening thread.
    void LoadFailed()
    {
        EndLoading();
        const std::unique_ptr<Exception> error = std::move(m_loadError);
        if (error && m_loadFailed)
            m_loadFailed(*error);
    }

    bool UnfetchedLazy(int row, int column) const
    {
        return m_rows.At(row, column).kind == Snapshot::Kind::Lazy && !m_rows.FetchedValue(row, column);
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
            if (a.column < 0 || a.column >= m_n)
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

    bool LongText(int column) const { return m_shape.columns[column].adoType == AdoType::LongVarWChar; }

    // What the snapshot holds of a long value that is not read with the rows:
    // its length, which says whether it is null and checks a write of a value
    // never fetched. For long text its bytes, not its characters: counting
    // characters would read every question text through when the rows are
    // read. For byte data its length, which SQLite knows without reading the
    // bytes.
    QString LazyLength(int column) const
    {
        const QString q = SqliteQuoteIdentifier(m_shape.columns[column].name);
        return LongText(column) ? QStringLiteral("length(CAST(%1 AS BLOB))").arg(q) : QStringLiteral("length(%1)").arg(q);
    }

    // Long byte data is stored as bytes, long text as text; everything else
    // as it comes.
    QVariant ToStored(int column, const QVariant &v) const
    {
        if (!v.isValid() || v.isNull())
            return {};
        if (m_shape.lazy[size_t(column)] && !LongText(column) && v.typeId() != QMetaType::QByteArray)
            return v.toString().toUtf8();
        return v;
    }

    // The value a changed column held when it was read, bound as it is
    // stored (its SQLite type and bytes, not a converted value), so that the
    // optimistic check finds it also when it is not what the column's kind
    // suggests: text in a picture column, bytes that are not UTF-8 in a text
    // column. A long value never fetched is checked by its length.
    void BindAsRead(SqliteStatement &st, int index, int row, int column)
    {
        const Snapshot::Cell cell = m_rows.At(row, column);
        switch (cell.kind) {
        case Snapshot::Kind::Null:
            st.BindNull(index);
            return;
        case Snapshot::Kind::Int:
        case Snapshot::Kind::Real:
            st.Bind(index, m_rows.Value(row, column, {}));
            return;
        case Snapshot::Kind::Text:
            st.BindTextBytes(index, m_rows.Bytes(cell).toByteArray());
            return;
        case Snapshot::Kind::Blob:
            st.BindBlob(index, m_rows.Bytes(cell).toByteArray());
            return;
        case Snapshot::Kind::Lazy:
            break;
        }
        const Snapshot::Fetched *fetched = m_rows.FetchedValue(row, column);
        if (!fetched) {
            st.BindInt(index, qint64(cell.len));
            return;
        }
        switch (fetched->kind) {
        case Snapshot::Kind::Text:
            st.BindTextBytes(index, fetched->value.toByteArray());
            return;
        case Snapshot::Kind::Blob:
            st.BindBlob(index, fetched->value.toByteArray());
            return;
        default:
            st.Bind(index, fetched->value);
            return;
        }
    }

    // A written long value as the snapshot keeps it.
    Snapshot::Fetched Stored(int column, const QVariant &v) const
    {
        const QVariant stored = ToStored(column, v);
        if (!stored.isValid())
            return {};
        return {stored.typeId() == QMetaType::QByteArray ? Snapshot::Kind::Blob : Snapshot::Kind::Text, stored};
    }

    Snapshot::Cell ReadCell(sqlite3_stmt *st, int index, int column)
    {
        const int type = sqlite3_column_type(st, index);
        if (type == SQLITE_NULL)
            return Snapshot::Null();
        if (m_shape.lazy[size_t(column)])
            return Snapshot::Lazy(quint32(sqlite3_column_int64(st, index)));
        switch (type) {
        case SQLITE_INTEGER:
            return Snapshot::Int(sqlite3_column_int64(st, index));
        case SQLITE_FLOAT:
            return Snapshot::Real(sqlite3_column_double(st, index));
        case SQLITE_TEXT: {
            const unsigned char *p = sqlite3_column_text(st, index);
            const int n = sqlite3_column_bytes(st, index);
            return m_rows.Text(reinterpret_cast<const char *>(p), size_t(n));
        }
        default: {
            const void *p = sqlite3_column_blob(st, index);
            const int n = sqlite3_column_bytes(st, index);
            return m_rows.Blob(p, size_t(n));
        }
        }
    }

    std::vector<Snapshot::Cell> ReadRow(qint64 rid)
    {
        StatementRun run(m_readRow);
        SqliteStatement &st =
            m_readRow.Use(m_bank->get(), QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(m_selectList, m_quotedTable, m_shape.rowId));
        st.BindInt(1, rid);
        std::vector<Snapshot::Cell> out;
        if (!st.Step())
            return out;
        for (int c = 0; c < m_n; ++c)
            out.push_back(ReadCell(st.get(), c, c));
        return out;
    }

    Snapshot::Fetched Fetch(qint64 rid, int column)
    {
        KeptStatement &kept = m_fetch[size_t(column)];
        StatementRun run(kept);
        SqliteStatement &st = kept.UseMade(m_bank->get(), [&] {
            return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                .arg(SqliteQuoteIdentifier(m_shape.columns[column].name), m_quotedTable, m_shape.rowId);
        });
        st.BindInt(1, rid);
        if (!st.Step())
            return {};
        switch (sqlite3_column_type(st.get(), 0)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return {Snapshot::Kind::Int, QVariant(qint64(sqlite3_column_int64(st.get(), 0)))};
        case SQLITE_FLOAT:
            return {Snapshot::Kind::Real, QVariant(sqlite3_column_double(st.get(), 0))};
        case SQLITE_TEXT: {
            const unsigned char *p = sqlite3_column_text(st.get(), 0);
            const int n = sqlite3_column_bytes(st.get(), 0);
            if (LongText(column))
                return {Snapshot::Kind::Text, QVariant(QString::fromUtf8(reinterpret_cast<const char *>(p), n))};
            // In a byte-data column: read as its bytes, as byte data is;
            // remembered as text for the optimistic check.
            return {Snapshot::Kind::Text, QVariant(QByteArray(reinterpret_cast<const char *>(p), n))};
        }
        default: {
            const void *p = sqlite3_column_blob(st.get(), 0);
            const int n = sqlite3_column_bytes(st.get(), 0);
            return {Snapshot::Kind::Blob, QVariant(QByteArray(static_cast<const char *>(p), n))};
        }
        }
    }

    std::shared_ptr<SqliteHandle> m_bank;
    SqliteTableShape m_shape;
    int m_n;
    QString m_selectList;
    QString m_quotedTable;

    Snapshot m_rows;
    KeptStatement m_readRow;            // one row by its identity
    std::vector<KeptStatement> m_fetch; // one long value, by column

    // The reading of the rows, and what it shares with its thread.
    int m_counted = 0;                    // rows the reading counted
    std::vector<Snapshot::Cell> m_row;    // the row being appended
    std::unique_ptr<RowReading> m_reading; // while rows are read
    std::unique_ptr<LoadShared> m_shared;
    std::unique_ptr<QObject> m_notices;   // takes the failure notice to the opening thread
    std::thread m_loader;
    bool m_loading = false;               // the thread may still be reading
    std::unique_ptr<Exception> m_loadError;
    LoadFailedHandler m_loadFailed;
};

} // namespace

std::unique_ptr<IDbRecordset> SqliteOpenRecordset(std::shared_ptr<SqliteHandle> bank, SqliteTableShape shape)
{
    auto rs = std::make_unique<SqliteRecordset>(std::move(bank), std::move(shape));
    rs->Load();
    return rs;
}
