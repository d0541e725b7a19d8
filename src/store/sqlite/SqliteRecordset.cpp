// The SQLite recordset: loading the snapshot, fetching long values, and the
// optimistic update, insert and delete.
//
// The rows are read from a handle of their own, in one read transaction that
// also counts them, so that they are the table as it stood at one moment.
// The open reads the first rows itself; the rest follow on a thread of their
// own while the window is already shown. A table whose numbers span many is
// read in two parts, the second half by a second handle on a second thread,
// begun while the first holds its read lock (so that no write can come
// between them); through it a thread counts the rows while the open reads
// the first ones (a large table's with helpers that read its index through
// readings of their own). The reading threads begin once the window is
// shown (when the opening thread's event loop is first about to wait), when
// a row not read yet or a write needs them, or after a short while in any
// case. The threads are a thread pool's (Qt Concurrent): a part whose
// reading no thread has begun when its rows are needed (none free, or none
// could be made), or a short while after it was handed over, is read by the
// opening thread itself, and the count by the opening thread with fewer
// helpers or none. Until the rows are all in, the parts are shared with
// those threads under a lock; a read of a row not in yet waits for it, a write waits for
// the end of the reading (whose read lock would keep the write from
// committing anyway). A long value fetched meanwhile is fetched with no lock
// held, through a reading of its own begun with the others: it needs no new
// read lock, which another program waiting to commit would hold back until
// the readings end, and it is the value as the snapshot's rows are.
//
// Once the rows are all in, a long value is fetched together with the
// row's other columns: when they differ from the snapshot's, another
// program changed the row, and it is taken in whole. What other programs
// commit is noticed by the bank's data version (SqliteChangeWatch); the
// rows are then read again on a pool thread, every column but the long
// ones, which come as their length and, for long text, a digest of their
// bytes (a SQL function of this program's), and compared with the
// snapshot on the opening thread (DbRefresh). A picture is compared by its
// length alone: digesting every picture would read the whole file.

#include "SqliteRecordset.h"
#include "IndexCount.h"
#include "SqliteChangeWatch.h"
#include "SqliteHandle.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include "base/Exception.h"
#include "base/PoolTask.h"
#include "store/db/DbAssignments.h"
#include "store/db/DbError.h"
#include "store/db/DbRefresh.h"
#include "store/db/DbWait.h"
#include "store/snapshot/Snapshot.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QTimer>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <chrono>

namespace {

const char *const kRowChanged = "Row cannot be located for updating. Some values may have been changed since it was last read";

// Rows the open reads before it returns (a screenful with room to spare); a
// table this small is read whole before the window shows it.
constexpr int kRowsReadAtOpen = 1024;
// Row numbers a table spans at least before its second half is read on a
// thread of its own.
constexpr qint64 kNumbersToSplit = 20000;
// Rows a reading thread appends in one turn of its part's lock.
constexpr int kRowsPerTurn = 32;
// Threads at most that help to count a large table's rows at its open, each
// through a reading of its own, and the index leaves that are worth one
// more (opening a reading costs about as much as reading a hundred).
constexpr int kMostCountHelpers = 3;
constexpr int kLeavesPerCounter = 512;
// Rows read again (when another program committed) handed to the opening
// thread in one part: what is held beside the snapshot meanwhile.
constexpr int kRowsReadAgainPerPart = 20000;
// How long the reading threads wait at most for the opening thread's event
// loop to have nothing to do (one that is never idle still gets its rows).
constexpr int kReadingHeldBackMs = 50;
// How long a part's reading may wait for a thread of the pool before the
// opening thread reads it itself (its read lock would otherwise keep every
// other program's write waiting); a wait for its rows waits as long.
constexpr int kThreadAwaitedMs = 200;
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

// The reading of the rows: its own handle, the read transaction and the
// statement stepping through the table. Members go in reverse order: the
// statement, then the transaction (which lets go of the read lock), then
// the handle.
struct RowReading
{
    explicit RowReading(SqliteHandle reader) : handle(std::move(reader)) {}

    SqliteHandle handle;
    std::unique_ptr<SqliteTransaction> transaction;
    std::unique_ptr<SqliteStatement> rows;
};

// The rows from a first number on (all of them, or one half), read by a
// reading of their own. While it runs, `rows` is guarded by the part's own
// lock (its thread appends under it, a few rows a turn), and the counts by
// the recordset's shared lock; only the rows before `loaded` are read.
struct Part
{
    explicit Part(int columns) : rows(columns) {}

    std::mutex lock;
    Snapshot rows;
    std::unique_ptr<RowReading> reading;
    std::vector<Snapshot::Cell> row; // the row being appended
    PoolTask loader;                 // its reading, on a thread of the pool
    qint64 countFrom = 0;             // a second half's first number: its thread counts its rows
    int counted = -1;                 // rows its reading counted; -1 until it has
    int loaded = 0;                   // rows in `rows`
    bool ended = false;               // its thread is done with the bank
    std::unique_ptr<Exception> error; // why its reading stopped early
};

// What the recordset shares with the threads reading the rows: the lock
// over the parts' counts and rows, the progress they report, and the stop;
// and the reading long values are fetched through until the rows are all
// in (the last part to end lets it go), under a lock of its own.
struct LoadShared
{
    std::mutex lock;
    std::condition_variable progress;
    int wanted = -1;               // the place a waiting reader needs, -1 when none waits
    std::atomic<bool> stop{false}; // the recordset goes: stop reading
    std::mutex fetchLock;
    std::unique_ptr<RowReading> fetching;
};

class SqliteRecordset : public IDbRecordset
{
public:
    SqliteRecordset(std::shared_ptr<SqliteHandle> bank, SqliteTableShape shape, QThreadPool &pool)
        : m_pool(pool)
        , m_bank(std::move(bank))
        , m_shape(std::move(shape))
        , m_n(m_shape.columns.size())
        , m_fetch(size_t(m_n))
        , m_notices(std::make_unique<QObject>())
    {
        QStringList exprs, digests;
        m_digestColumn.assign(size_t(m_n), -1);
        for (int i = 0; i < m_n; ++i) {
            const QString q = SqliteQuoteIdentifier(m_shape.columns[i].name);
            exprs << (m_shape.lazy[size_t(i)] ? LazyLength(i) : q);
            // Long text is compared by a digest of its bytes when the rows
            // are read again; pictures by their length alone (a digest would
            // read every picture through).
            if (m_shape.lazy[size_t(i)] && LongText(i)) {
                m_digestColumn[size_t(i)] = m_n + int(digests.size());
                digests << QStringLiteral("%1(%2)").arg(QLatin1String(kDigestFunction), q);
            }
        }
        m_selectList = exprs.join(QStringLiteral(", "));
        m_digestList = digests.join(QStringLiteral(", "));
        m_quotedTable = SqliteQuoteIdentifier(m_shape.table);
    }

    ~SqliteRecordset() override
    {
        m_watch.reset();
        if (m_shared)
            m_shared->stop.store(true, std::memory_order_relaxed);
        // Each reading taken back from the pool, or waited for.
        for (const std::unique_ptr<Part> &part : m_parts)
            part->loader = PoolTask();
    }

    void Load()
    {
        // Commits of other connections from here on are noticed (the rows
        // are read below).
        m_watch = std::make_unique<SqliteChangeWatch>(
            *m_bank,
            [this](SqliteHandle &reading, const std::atomic<bool> &stop, const SqliteChangeWatch::Deliver &deliver) {
                return ReadAll(reading, stop, deliver);
            },
            [this] { return LoadEnded(); }, [this](const FreshRows &fresh) { TakeInFresh(fresh); });
        Part &head = AddPart();
        head.reading = std::make_unique<RowReading>(m_bank->OpenReader());
        sqlite3 *db = head.reading->handle.get();
        head.reading->transaction = std::make_unique<SqliteTransaction>(db, SqliteTransaction::Begin::Deferred);
        // The first read (of the schema) takes the read lock.
        const qint64 root = IndexRoot(db);
        const bool writtenAhead = WrittenAhead(db);
        qint64 firstNumber = 0;
        const qint64 split = writtenAhead ? 0 : SplitNumber(db, firstNumber);
        // A table read in two parts: the second part's reading begins now,
        // while the first holds its read lock, and counts the rows on a
        // thread while this one reads the first rows.
        std::unique_ptr<RowReading> second = split ? BeginReading() : nullptr;
        // A table read in one part is counted here, before its reading may end.
        std::optional<std::int64_t> counted;
        if (!second)
            counted = CountRows(db, root, writtenAhead);
        {
            // The count on a thread of the pool; done here when none begins
            // it (or it cannot be handed over), its exception coming back.
            PoolTask counter;
            const auto count = [&] { counted = CountInParallel(second->handle.get(), root); };
            if (second && root) {
                try {
                    counter = PoolTask(m_pool, count);
                } catch (const std::bad_alloc &) {
                    count();
                }
            }
            QString sql = QStringLiteral("SELECT %1, %2 FROM %3").arg(m_shape.rowId, m_selectList, m_quotedTable);
            if (split)
                sql += QStringLiteral(" WHERE %1 < ?1").arg(m_shape.rowId);
            head.reading->rows = std::make_unique<SqliteStatement>(db, sql + QStringLiteral(" ORDER BY %1").arg(m_shape.rowId));
            if (split)
                head.reading->rows->BindInt(1, split);
            // (A table read in two parts is still being counted.)
            head.rows.Reserve(size_t(second ? kRowsReadAtOpen : std::min<qint64>(*counted, kRowsReadAtOpen)));
            while (head.rows.RowCount() < kRowsReadAtOpen) {
                if (!head.reading->rows->Step()) {
                    head.reading.reset();
                    break;
                }
                AppendRow(head, head.reading->rows->get());
            }
            counter.Finish();
        }
        const qint64 rows = counted ? *counted : CountAll(second->handle.get());
        if (rows >= std::numeric_limits<int>::max())
            DbRaise(DbError::Fail, QStringLiteral("The table '%1' has too many rows").arg(m_shape.table));
        m_counted = int(rows);
        if (second && !head.reading && rows <= kRowsReadAtOpen) {
            // Few rows numbered far apart: the second half is read here as
            // well, and the table whole.
            SqliteStatement rest(second->handle.get(), SecondHalfSql());
            rest.BindInt(1, split);
            while (rest.Step())
                AppendRow(head, rest.get());
            second.reset();
        }
        head.rows.Finish();
        if (!head.reading && !second)
            return; // read whole
        // The rows read here are a part of their own, which no thread
        // appends to: the first screenful is read without waiting for a lock.
        head.counted = head.loaded = head.rows.RowCount();
        head.ended = true;
        if (head.reading) {
            Part &rest = AddPart();
            rest.reading = std::move(head.reading);
            // Room for the rest; a first half is sized by its numbers (gaps
            // in them leave room that is never touched).
            const quint64 firstHalfNumbers = quint64(split) - quint64(firstNumber);
            const qint64 restRows = second ? qint64(std::min(quint64(rows), firstHalfNumbers)) : rows;
            rest.rows.Reserve(size_t(std::max<qint64>(0, restRows - head.counted)));
            rest.counted = second ? -1 : m_counted - head.counted;
        }
        if (second) {
            Part &tail = AddPart();
            tail.countFrom = split;
            tail.reading = std::move(second);
            tail.reading->rows = std::make_unique<SqliteStatement>(tail.reading->handle.get(), SecondHalfSql());
            tail.reading->rows->BindInt(1, split);
        }
        // The rest is read while the window is shown, not before its first
        // paint, which the reading would only slow down.
        m_shared = std::make_unique<LoadShared>();
        m_loading = true;
        if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
            QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, m_notices.get(), [this] { StartReading(); },
                             Qt::SingleShotConnection);
            QTimer::singleShot(kReadingHeldBackMs, m_notices.get(), [this] { StartReading(); });
        } else {
            StartReading();
        }
    }

    void SetLoadFailedHandler(LoadFailedHandler handler) override { m_loadFailed = std::move(handler); }
    void SetRowsChangedHandler(RowsChangedHandler handler) override { m_rowsChanged = std::move(handler); }

    void HoldRow(int row) override
    {
        if (row < 0 || row >= RowCount()) {
            // What another session did to it is taken in at the next turn.
            const bool changed = m_their.has_value();
            m_held.reset();
            m_their.reset();
            if (changed)
                m_watch->ReadAgain();
            return;
        }
        m_held = WhenIn(row, qint64(0), [](Snapshot &rows, int local) { return rows.Key(local); });
        m_their.reset();
    }

    std::optional<DbTheirRow> TheirRow() const override { return m_their; }

    // Once the rows are all in: the row's first long text not fetched yet is
    // fetched now, with the rest of the row (a picture is fetched when the
    // picture box asks for it, with the rest of the row as well).
    void RowShown(int row) override
    {
        if (m_loading || row < 0 || row >= RowCount())
            return;
        const Located at = Locate(row);
        for (int c = 0; c < m_n; ++c)
            if (LongText(c) && Unfetched(at.rows, at.row, c)) {
                FetchWhole(at, c);
                return;
            }
    }
    const QVector<DbColumnInfo> &Columns() const override { return m_shape.columns; }
    bool SupportsBookmarks() const override { return true; }
    bool SupportsUpdates() const override { return true; }
    int RowCount() const override
    {
        if (m_loading)
            return m_counted;
        int rows = 0;
        for (const std::unique_ptr<Part> &part : m_parts)
            rows += part->rows.RowCount();
        return rows;
    }

    QVariant Value(int row, int column) override
    {
        if (!Valid(row, column))
            return {};
        if (!m_loading) {
            const Located at = Locate(row);
            if (Unfetched(at.rows, at.row, column))
                return FetchWhole(at, column);
            return at.rows.Value(at.row, column, {});
        }
        // While the rows are read, what a fetch needs is taken under the
        // locks and the fetch made after they are let go, so that the
        // reading threads never wait for it.
        std::optional<qint64> key;
        const QVariant held = HeldValue(row, column, key);
        if (!key)
            return held;
        Snapshot::Fetched fetched = Fetch(*key, column);
        const QVariant value = fetched.value;
        // (A reading that failed meanwhile may have dropped the row.)
        if (Valid(row, column))
            WhenIn(row, false, [&](Snapshot &rows, int local) {
                if (Unfetched(rows, local, column))
                    rows.SetFetched(local, column, rows.At(local, column).len, std::move(fetched));
                return true;
            });
        return value;
    }

    QVariant PeekValue(int row, int column) override
    {
        if (!Valid(row, column))
            return {};
        std::optional<qint64> key;
        const QVariant held = HeldValue(row, column, key);
        return key ? Fetch(*key, column).value : held;
    }

    // The value the snapshot holds; for a long value not fetched yet, its
    // key instead, for a fetch made with no lock held.
    QVariant HeldValue(int row, int column, std::optional<qint64> &key)
    {
        return WhenIn(row, QVariant(), [&](Snapshot &rows, int local) {
            if (!Unfetched(rows, local, column))
                return rows.Value(local, column, {});
            key = rows.Key(local);
            return QVariant();
        });
    }

    bool IsNull(int row, int column) override
    {
        if (!Valid(row, column))
            return true;
        return WhenIn(row, true, [&](Snapshot &rows, int local) { return rows.IsNull(local, column); });
    }

    void UpdateRow(int row, const QVector<Assignment> &changes) override
    {
        AwaitLoad();
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        if (changes.isEmpty())
            return;
        const QVector<Assignment> list = LastPerColumn(changes);
        const Located at = Locate(row);
        m_bank->EnsureWritable();
        sqlite3 *db = m_bank->get();
        SqliteTransaction txn(db);

        QStringList sets, checks;
        for (const Assignment &a : list) {
            const QString q = SqliteQuoteIdentifier(m_shape.columns[a.column].name);
            sets << QStringLiteral("%1 = ?").arg(q);
            if (UnfetchedLazy(at, a.column))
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
            st.BindInt(i++, at.rows.Key(at.row));
            for (const Assignment &a : list)
                BindAsRead(st, i++, at, a.column);
            st.Step();
        }
        if (sqlite3_changes(db) != 1)
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        std::vector<Snapshot::Cell> fresh = ReadRow(at.rows.Key(at.row), at.rows);
        if (fresh.empty())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        txn.Commit();

        // The snapshot takes the row as the database now holds it.
        for (int c = 0; c < m_n; ++c) {
            if (m_shape.lazy[size_t(c)]) {
                const Assignment *a = FindAssignment(list, c);
                if (!a)
                    continue; // unchanged long data keeps what was fetched
                at.rows.SetFetched(at.row, c, fresh[size_t(c)].len, Stored(c, a->value));
            } else {
                at.rows.SetCell(at.row, c, fresh[size_t(c)]);
            }
        }
    }

    int InsertRow(int row, const QVector<Assignment> &values) override
    {
        AwaitLoad();
        const QVector<Assignment> list = LastPerColumn(values);
        const Located at = LocateInsert(row);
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
        std::vector<Snapshot::Cell> fresh = ReadRow(rid, at.rows);
        if (fresh.empty())
            DbRaise(DbError::Fail, QStringLiteral("The new row cannot be read back"));
        txn.Commit();

        const int place = at.rows.Insert(at.row, rid, fresh.data());
        for (const Assignment &a : list) {
            if (!m_shape.lazy[size_t(a.column)])
                continue;
            Snapshot::Fetched stored = Stored(a.column, a.value);
            if (stored.value.isValid() && !at.rows.IsNull(place, a.column))
                at.rows.SetFetched(place, a.column, at.rows.At(place, a.column).len, std::move(stored));
        }
        return at.first + place;
    }

    void DeleteRow(int row) override
    {
        AwaitLoad();
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged));
        const Located at = Locate(row);
        m_bank->EnsureWritable();
        sqlite3 *db = m_bank->get();
        SqliteTransaction txn(db);
        {
            SqliteStatement st(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(m_quotedTable, m_shape.rowId));
            st.BindInt(1, at.rows.Key(at.row));
            st.Step();
        }
        // A row another program deleted already is gone all the same.
        txn.Commit();
        at.rows.Remove(at.row);
    }

    std::optional<QVector<QVariant>> CurrentRow(int row) override
    {
        AwaitLoad();
        if (row < 0 || row >= RowCount())
            return std::nullopt;
        const Located at = Locate(row);
        Snapshot one(m_n);
        std::vector<Snapshot::Cell> cells;
        std::vector<Snapshot::Fetched> longs;
        if (!ReadWholeRow(at.rows.Key(at.row), one, cells, longs))
            return std::nullopt;
        return one.Values(cells, longs);
    }

    Refresh RefreshRow(int row, const QVector<QVariant> *expected) override
    {
        AwaitLoad();
        if (row < 0 || row >= RowCount())
            return Refresh::Gone;
        const Located at = Locate(row);
        std::vector<Snapshot::Cell> cells;
        std::vector<Snapshot::Fetched> longs;
        if (!ReadWholeRow(at.rows.Key(at.row), at.rows, cells, longs)) {
            if (!expected)
                at.rows.Remove(at.row);
            return Refresh::Gone;
        }
        if (expected && at.rows.Values(cells, longs) != *expected)
            return Refresh::Changed;
        for (int c = 0; c < m_n; ++c) {
            if (m_shape.lazy[size_t(c)])
                at.rows.SetFetched(at.row, c, cells[size_t(c)].len, std::move(longs[size_t(c)]));
            else
                at.rows.SetCell(at.row, c, cells[size_t(c)]);
        }
        return Refresh::Taken;
    }

private:
    bool Valid(int row, int column) const { return row >= 0 && row < RowCount() && column >= 0 && column < m_n; }

    Part &AddPart()
    {
        m_parts.push_back(std::make_unique<Part>(m_n));
        m_parts.back()->row.resize(size_t(m_n));
        return *m_parts.back();
    }

    // The one number sql gives (0 when it gives no row), with `bound` as its
    // parameter ?1 when there is one.
    static qint64 Number(sqlite3 *db, const QString &sql, const QVariant &bound = {})
    {
        SqliteStatement st(db, sql);
        if (bound.isValid())
            st.Bind(1, bound);
        return st.Step() ? sqlite3_column_int64(st.get(), 0) : 0;
    }

    // Where the second half of a table whose numbers span many begins (its
    // first number), or 0 when the table is read in one part. Not for a
    // bank written ahead of its file (WAL), where a second reading could
    // see a later table. A split table's first number goes to `first`.
    qint64 SplitNumber(sqlite3 *db, qint64 &first)
    {
        first = Number(db, QStringLiteral("SELECT min(%1) FROM %2").arg(m_shape.rowId, m_quotedTable));
        const qint64 last = Number(db, QStringLiteral("SELECT max(%1) FROM %2").arg(m_shape.rowId, m_quotedTable));
        // The span of numbers as an unsigned number: numbers near both ends
        // of the 64-bit range span more than a signed number holds.
        const quint64 span = quint64(last) - quint64(first);
        if (last < first || span < quint64(kNumbersToSplit))
            return 0;
        // Between first and last: no overflow either.
        return first + qint64(span / 2) + 1;
    }

    // Whether the bank is written ahead of its file (WAL): committed rows may
    // be in the log, not in the file. Known once the transaction has read.
    static bool WrittenAhead(sqlite3 *db)
    {
        SqliteStatement st(db, QStringLiteral("PRAGMA journal_mode"));
        return st.Step() && st.ColumnText(0).compare(u"wal", Qt::CaseInsensitive) == 0;
    }

    // The table's rows, in the reading's transaction: from the pages of the
    // index whose root is `root` where it can (see IndexRoot), else by SQLite.
    qint64 CountRows(sqlite3 *db, qint64 root, bool writtenAhead) const
    {
        if (root && !writtenAhead)
            if (const std::optional<std::int64_t> rows = CountIndexEntries(db, root))
                return *rows;
        return CountAll(db);
    }

    // The rows of a large table, from the pages of the index whose root is
    // `root`, read by the reading db and by helpers with readings of their
    // own, begun while db's holds its read lock (so that they see the same
    // table); nullopt where SQLite must count.
    std::optional<std::int64_t> CountInParallel(sqlite3 *db, qint64 root) const
    {
        // A helper for each processor the process may run on but one, the
        // opening thread's, which reads the first rows meanwhile and then
        // waits for the count (so that two processors still gain by one).
        const int helpers = std::clamp(QThread::idealThreadCount() - 1, 0, kMostCountHelpers);
        return CountIndexEntries(
            db, root, helpers, kLeavesPerCounter,
            [this](const std::function<void(sqlite3 *)> &use) {
                const std::unique_ptr<RowReading> reading = BeginReading();
                use(reading->handle.get());
            },
            m_pool);
    }

    // The table's rows as SQLite counts them.
    qint64 CountAll(sqlite3 *db) const { return Number(db, QStringLiteral("SELECT count(*) FROM %1").arg(m_quotedTable)); }

    // The root page of an index of the table that has an entry for each row
    // (any but a partial index), 0 when there is none. Its pages' headers
    // count the rows where the file holds every committed row (not in WAL
    // mode); otherwise, and in a file that count finds damaged, SQLite
    // counts.
    qint64 IndexRoot(sqlite3 *db) const
    {
        return Number(db,
                      QStringLiteral("SELECT m.rootpage FROM pragma_index_list(?1) AS i JOIN sqlite_master AS m "
                                     "ON m.type = 'index' AND m.name = i.name AND m.tbl_name = ?1 "
                                     "WHERE i.partial = 0 AND m.rootpage > 1 LIMIT 1"),
                      m_shape.table);
    }

    // On the opening thread, once, with no lock held: hands the readings of
    // the rest to the pool. Called from the event loop too: nothing is
    // thrown; a reading that cannot be handed over is read here.
    void StartReading()
    {
        if (m_started)
            return;
        m_started = true;
        // Begun while the parts' readings hold their read locks; without it
        // long values are fetched through the bank's handle.
        try {
            m_shared->fetching = BeginReading();
        } catch (const std::exception &) {
        }
        for (const std::unique_ptr<Part> &part : m_parts) {
            if (!part->reading)
                continue;
            try {
                part->loader = PoolTask(m_pool, [this, p = part.get()] { LoadRest(*p); });
            } catch (const std::exception &) {
                LoadRest(*part);
            }
        }
        // A reading no thread begins is read here after a while.
        if (QAbstractEventDispatcher::instance())
            QTimer::singleShot(kThreadAwaitedMs, m_notices.get(), [this] { ReadWhatNoThreadBegan(); });
    }

    // On the opening thread, with no lock held: reads here every part whose
    // reading no thread of the pool has begun.
    void ReadWhatNoThreadBegan()
    {
        for (const std::unique_ptr<Part> &part : m_parts)
            if (part->loader.TakeBack())
                LoadRest(*part);
    }

    // Waits under hold (the shared lock) until done(); a part whose reading
    // no thread has begun meanwhile is read here.
    template<class Done> void WaitFor(std::unique_lock<std::mutex> &hold, Done done)
    {
        auto waited = std::chrono::milliseconds(0);
        while (!m_shared->progress.wait_for(hold, kWaitSlice, done)) {
            waited += kWaitSlice;
            if (waited < std::chrono::milliseconds(kThreadAwaitedMs))
                continue;
            for (const std::unique_ptr<Part> &part : m_parts) {
                if (!part->loader.TakeBack())
                    continue;
                hold.unlock();
                LoadRest(*part);
                hold.lock();
            }
        }
    }

    // A further reading, begun while another of this open holds its read
    // lock (so that no write comes between them): it sees the same table.
    std::unique_ptr<RowReading> BeginReading() const
    {
        auto reading = std::make_unique<RowReading>(m_bank->OpenReader());
        sqlite3 *db = reading->handle.get();
        reading->transaction = std::make_unique<SqliteTransaction>(db, SqliteTransaction::Begin::Deferred);
        // The read lock is taken by the first read (of the schema only).
        Number(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        return reading;
    }

    // The second half's rows, from the number bound to ?1 on.
    QString SecondHalfSql() const
    {
        return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 >= ?1 ORDER BY %1").arg(m_shape.rowId, m_selectList, m_quotedTable);
    }

    // Appends the row the statement stands on to the part.
    void AppendRow(Part &part, sqlite3_stmt *st)
    {
        for (int c = 0; c < m_n; ++c)
            part.row[size_t(c)] = ReadCell(st, c + 1, c, part.rows);
        part.rows.Append(sqlite3_column_int64(st, 0), part.row.data());
    }

    // The first place of a part while the rows are read; -1 while a part
    // before it has not counted its rows.
    int FirstPlaceWhileLoading(const Part &part) const
    {
        int first = 0;
        for (const std::unique_ptr<Part> &p : m_parts) {
            if (p.get() == &part)
                return first;
            if (p->counted < 0)
                return -1;
            first += p->counted;
        }
        Q_UNREACHABLE();
    }

    // On a part's loading thread: its rows after those the open read.
    void LoadRest(Part &part)
    {
        std::unique_ptr<Exception> error;
        try {
            if (part.countFrom) {
                // A second half counts its rows first; the first half's count
                // follows from the whole.
                const qint64 rows = Number(part.reading->handle.get(),
                                           QStringLiteral("SELECT count(*) FROM %1 WHERE %2 >= ?1").arg(m_quotedTable, m_shape.rowId),
                                           part.countFrom);
                part.rows.Reserve(size_t(rows));
                std::lock_guard<std::mutex> hold(m_shared->lock);
                part.counted = int(rows);
                int others = 0;
                for (const std::unique_ptr<Part> &p : m_parts)
                    others += std::max(p->counted, 0);
                for (const std::unique_ptr<Part> &p : m_parts)
                    if (p->counted < 0)
                        p->counted = m_counted - others;
                m_shared->progress.notify_all();
            }
            bool more = true;
            while (more && !m_shared->stop.load(std::memory_order_relaxed)) {
                int added = 0;
                {
                    std::lock_guard<std::mutex> hold(part.lock);
                    while (added < kRowsPerTurn && !m_shared->stop.load(std::memory_order_relaxed)
                           && (more = part.reading->rows->Step())) {
                        AppendRow(part, part.reading->rows->get());
                        ++added;
                    }
                }
                std::lock_guard<std::mutex> hold(m_shared->lock);
                part.loaded += added;
                if (m_shared->wanted >= 0) {
                    const int first = FirstPlaceWhileLoading(part);
                    if (first >= 0 && first + part.loaded > m_shared->wanted)
                        m_shared->progress.notify_all();
                }
            }
        } catch (const Exception &e) {
            error.reset(e.Clone());
        } catch (const std::exception &e) {
            error.reset(ToException(e).Clone());
        }
        // The read lock goes before anyone waiting to write hears of the end.
        part.reading.reset();
        const bool failed = error != nullptr;
        if (!failed && !m_shared->stop.load(std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> hold(part.lock);
            part.rows.Finish();
        }
        bool all = false;
        {
            std::lock_guard<std::mutex> hold(m_shared->lock);
            part.error = std::move(error);
            part.ended = true;
            all = AllEnded();
        }
        if (all)
            EndFetching();
        m_shared->progress.notify_all();
        if (failed)
            QMetaObject::invokeMethod(m_notices.get(), [this] { LoadFailed(); }, Qt::QueuedConnection);
    }

    // Once the rows are all in: the reading long values were fetched
    // through, and its read lock, go.
    void EndFetching()
    {
        std::lock_guard<std::mutex> hold(m_shared->fetchLock);
        m_shared->fetching.reset();
    }

    // Under the lock while the rows are read: every part's reading ended.
    bool AllEnded() const
    {
        for (const std::unique_ptr<Part> &part : m_parts)
            if (!part->ended)
                return false;
        return true;
    }

    // Under the lock while the rows are read: the part holding a place and
    // the place within it, once that row is in; nullptr while it is not (or,
    // once the readings ended, when it never came: a reading stopped early).
    Part *LoadedPart(int place, int &local) const
    {
        int first = 0;
        for (const std::unique_ptr<Part> &part : m_parts) {
            if (place - first < part->loaded) {
                local = place - first;
                return part.get();
            }
            // Not in yet; or, while the part has not counted its rows, where
            // the next part begins is not known.
            if (part->counted < 0 || place - first < part->counted)
                return nullptr;
            first += part->counted;
        }
        return nullptr;
    }

    // Reads a row of the snapshot: at once when every row is in; otherwise
    // under the lock, once the row is in (waiting for it, with the wait
    // shown). A row the reading never reached (it stopped on an error) reads
    // as absent.
    template<class T, class Read> T WhenIn(int row, T absent, Read read)
    {
        if (!m_loading) {
            const Located at = Locate(row);
            return read(at.rows, at.row);
        }
        std::unique_lock<std::mutex> hold(m_shared->lock);
        int local = 0;
        Part *part = LoadedPart(row, local);
        if (!part && !AllEnded()) {
            hold.unlock();
            StartReading();
            hold.lock();
            DbWaiting shown;
            m_shared->wanted = row;
            WaitFor(hold, [&] { return (part = LoadedPart(row, local)) != nullptr || AllEnded(); });
            m_shared->wanted = -1;
        }
        T value = absent;
        if (part) {
            std::lock_guard<std::mutex> reading(part->lock);
            value = read(part->rows, local);
        }
        const bool ended = AllEnded();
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
        StartReading();
        {
            std::unique_lock<std::mutex> hold(m_shared->lock);
            if (!AllEnded()) {
                DbWaiting shown;
                m_shared->wanted = std::numeric_limits<int>::max();
                WaitFor(hold, [&] { return AllEnded(); });
                m_shared->wanted = -1;
            }
        }
        EndLoading();
    }

    // Once the readings have ended: the threads are joined, and the parts are
    // this thread's alone again. After an error, the rows read before the
    // first row missing are the table: a part after it is dropped.
    void EndLoading()
    {
        if (!m_loading)
            return;
        for (const std::unique_ptr<Part> &part : m_parts)
            part->loader.Finish(); // done: its thread has ended its work
        EndFetching();
        m_loading = false;
        for (size_t i = 0; i < m_parts.size(); ++i) {
            if (!m_parts[i]->error)
                continue;
            m_loadError = std::move(m_parts[i]->error);
            m_parts.resize(i + 1);
            break;
        }
        Q_ASSERT(m_loadError || RowCount() == m_counted);
    }

    // The reading stopped on an error: said once, on the opening thread.
    void LoadFailed()
    {
        EndLoading();
        const std::unique_ptr<Exception> error = std::move(m_loadError);
        if (error && m_loadFailed)
            m_loadFailed(*error);
    }

    // Once the rows are all in: the part holding a place, and the place
    // within it (the place of a new row: the part it joins).
    struct Located
    {
        Snapshot &rows;
        int row;   // the place within the part
        int first; // the part's first place
    };
    Located Locate(int place, bool inserting = false)
    {
        Q_ASSERT(!m_loading && !m_parts.empty());
        int first = 0;
        for (const std::unique_ptr<Part> &part : m_parts) {
            const int rows = part->rows.RowCount();
            if (place < first + rows || (inserting && place == first + rows))
                return {part->rows, place - first, first};
            first += rows;
        }
        Part &last = *m_parts.back();
        return {last.rows, place - (first - last.rows.RowCount()), first - last.rows.RowCount()};
    }
    Located LocateInsert(int place) { return Locate(std::clamp(place, 0, RowCount()), true); }

    static bool Unfetched(const Snapshot &rows, int place, int column)
    {
        return rows.At(place, column).kind == Snapshot::Kind::Lazy && !rows.FetchedValue(place, column);
    }
    bool UnfetchedLazy(const Located &at, int column) const { return Unfetched(at.rows, at.row, column); }

    static const Assignment *FindAssignment(const QVector<Assignment> &list, int column)
    {
        for (const Assignment &a : list)
            if (a.column == column)
                return &a;
        return nullptr;
    }

    QVector<Assignment> LastPerColumn(const QVector<Assignment> &in) const { return DbLastPerColumn(in, m_n); }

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
    void BindAsRead(SqliteStatement &st, int index, const Located &at, int column)
    {
        const Snapshot::Cell cell = at.rows.At(at.row, column);
        switch (cell.kind) {
        case Snapshot::Kind::Null:
            st.BindNull(index);
            return;
        case Snapshot::Kind::Int:
        case Snapshot::Kind::Real:
            st.Bind(index, at.rows.Value(at.row, column, {}));
            return;
        case Snapshot::Kind::Text:
            st.BindTextBytes(index, at.rows.Bytes(cell).toByteArray());
            return;
        case Snapshot::Kind::Blob:
            st.BindBlob(index, at.rows.Bytes(cell).toByteArray());
            return;
        case Snapshot::Kind::Lazy:
            break;
        }
        const Snapshot::Fetched *fetched = at.rows.FetchedValue(at.row, column);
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

    Snapshot::Cell ReadCell(sqlite3_stmt *st, int index, int column, Snapshot &into)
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
            return into.Text(reinterpret_cast<const char *>(p), size_t(n));
        }
        default: {
            const void *p = sqlite3_column_blob(st, index);
            const int n = sqlite3_column_bytes(st, index);
            return into.Blob(p, size_t(n));
        }
        }
    }

    std::vector<Snapshot::Cell> ReadRow(qint64 rid, Snapshot &into)
    {
        StatementRun run(m_readRow);
        SqliteStatement &st = m_readRow.Use(m_bank->get(), [this] {
            return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(m_selectList, m_quotedTable, m_shape.rowId);
        });
        st.BindInt(1, rid);
        std::vector<Snapshot::Cell> out;
        if (!st.Step())
            return out;
        for (int c = 0; c < m_n; ++c)
            out.push_back(ReadCell(st.get(), c, c, into));
        return out;
    }

    // A long value, and the row's other columns as the snapshot holds them.
    QString FetchSql(int column) const
    {
        return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ?")
            .arg(SqliteQuoteIdentifier(m_shape.columns[column].name), m_selectList, m_quotedTable, m_shape.rowId);
    }

    // Once the rows are all in: a long value, fetched with the row's other
    // columns, so that a record is shown whole as the bank holds it. When
    // they differ from the snapshot's (another program changed the row),
    // the whole row is taken in (its fetched values let go), unless it is
    // being edited; a row that is gone keeps what the open read, this value
    // empty.
    QVariant FetchWhole(const Located &at, int column)
    {
        const qint64 key = at.rows.Key(at.row);
        KeptStatement &kept = m_fetch[size_t(column)];
        StatementRun run(kept);
        SqliteStatement &st = kept.Use(m_bank->get(), [&] { return FetchSql(column); });
        st.BindInt(1, key);
        if (!st.Step()) {
            at.rows.SetFetched(at.row, column, at.rows.At(at.row, column).len, {});
            return {};
        }
        Snapshot::Fetched value = LongValue(st.get(), 0, column);
        Snapshot fresh(m_n);
        std::vector<Snapshot::Cell> cells(static_cast<size_t>(m_n));
        for (int c = 0; c < m_n; ++c)
            cells[size_t(c)] = ReadCell(st.get(), c + 1, c, fresh);
        fresh.Append(key, cells.data());
        if (RowDiffers(at.rows, at.row, fresh, 0, {})) {
            if (m_held && *m_held == key) {
                ReadTheirRow();
            } else {
                TakeRow(at.rows, at.row, fresh, 0);
                Tell({{DbRowChange::Changed, at.first + at.row}});
            }
        }
        const QVariant shown = value.value;
        at.rows.SetFetched(at.row, column, at.rows.At(at.row, column).len, std::move(value));
        return shown;
    }

    // Changes taken in outside the event loop's own turn are told from it.
    void Tell(std::vector<DbRowChange> changes) { TellFromLoop(*m_notices, m_rowsChanged, std::move(changes)); }

    // The SQL function that digests a long value as LongDigest does, for the
    // readings that read the rows again.
    static constexpr const char *kDigestFunction = "quizbank_digest";
    static qint64 LongDigest(QByteArrayView bytes)
    {
        // Within an Int cell's packed range.
        return qint64(qHashBits(bytes.data(), size_t(bytes.size()), 0) & ((quint64(1) << 60) - 1));
    }
    static void DigestFunction(sqlite3_context *context, int, sqlite3_value **args)
    {
        if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
        const void *p = sqlite3_value_type(args[0]) == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(args[0]))
                                                                   : sqlite3_value_blob(args[0]);
        const int n = sqlite3_value_bytes(args[0]);
        sqlite3_result_int64(context, LongDigest(QByteArrayView(static_cast<const char *>(p), n)));
    }

    // Whether the rows are all in, so that others' changes may be taken in.
    bool LoadEnded()
    {
        if (!m_loading)
            return true;
        {
            std::lock_guard<std::mutex> hold(m_shared->lock);
            if (!AllEnded())
                return false;
        }
        EndLoading();
        return true;
    }

    // On a pool thread, through a reading of its own: every row as the bank
    // holds it now, with the digests of its long texts, handed on in parts
    // of numbers following each other.
    bool ReadAll(SqliteHandle &reading, const std::atomic<bool> &stop, const SqliteChangeWatch::Deliver &deliver)
    {
        sqlite3 *db = reading.get();
        const int digests = int(std::count_if(m_digestColumn.begin(), m_digestColumn.end(), [](int c) { return c >= 0; }));
        if (digests > 0)
            sqlite3_create_function_v2(db, kDigestFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, DigestFunction, nullptr,
                                       nullptr, nullptr);
        SqliteTransaction txn(db, SqliteTransaction::Begin::Deferred);
        SqliteStatement st(db, QStringLiteral("SELECT %1, %2%3 FROM %4 ORDER BY %1")
                                   .arg(m_shape.rowId, m_selectList,
                                        m_digestList.isEmpty() ? QString() : QStringLiteral(", ") + m_digestList, m_quotedTable));
        std::vector<Snapshot::Cell> cells(size_t(m_n + digests));
        auto part = std::make_shared<FreshRows>(m_n, digests);
        part->whole = true;
        bool more = st.Step();
        while (more) {
            if (stop.load(std::memory_order_relaxed))
                return false;
            const qint64 key = sqlite3_column_int64(st.get(), 0);
            for (int c = 0; c < m_n; ++c)
                cells[size_t(c)] = ReadCell(st.get(), c + 1, c, part->rows);
            for (int k = 0; k < digests; ++k) {
                const int index = m_n + 1 + k;
                cells[size_t(m_n + k)] = sqlite3_column_type(st.get(), index) == SQLITE_NULL
                                             ? Snapshot::Null()
                                             : Snapshot::Int(sqlite3_column_int64(st.get(), index));
            }
            part->rows.Append(key, cells.data());
            more = st.Step();
            if (more && part->rows.RowCount() >= kRowsReadAgainPerPart) {
                part->to = key;
                part->rows.Finish();
                deliver(std::move(part));
                part = std::make_shared<FreshRows>(m_n, digests);
                part->whole = true;
                part->from = key + 1;
            }
        }
        part->rows.Finish();
        deliver(std::move(part));
        return true;
    }

    // On the opening thread: the rows read again, taken into the snapshot.
    void TakeInFresh(const FreshRows &fresh)
    {
        std::vector<Snapshot *> parts;
        for (const std::unique_ptr<Part> &part : m_parts)
            parts.push_back(&part->rows);
        TakeInRules rules;
        rules.digestColumn = m_digestColumn;
        rules.digest = [](const Snapshot::Fetched &v) {
            return LongDigest(v.value.typeId() == QMetaType::QString ? v.value.toString().toUtf8() : v.value.toByteArray());
        };
        rules.held = m_held;
        const TakenIn taken = TakeIn(parts, fresh, rules);
        if (taken.heldChanged)
            ReadTheirRow();
        if (!taken.changes.empty() && m_rowsChanged)
            m_rowsChanged(taken.changes);
    }

    // The held row as the bank holds it now, every value read.
    void ReadTheirRow()
    {
        Q_ASSERT(m_held);
        Snapshot one(m_n);
        std::vector<Snapshot::Cell> cells;
        std::vector<Snapshot::Fetched> longs;
        DbTheirRow their;
        if (ReadWholeRow(*m_held, one, cells, longs))
            their.values = one.Values(cells, longs);
        else
            their.deleted = true;
        m_their = std::move(their);
    }

    // A long value: while the rows are read through the reading begun for
    // it, else through the bank's handle.
    Snapshot::Fetched Fetch(qint64 rid, int column)
    {
        if (m_shared) {
            std::lock_guard<std::mutex> hold(m_shared->fetchLock);
            if (m_shared->fetching) {
                SqliteStatement st(m_shared->fetching->handle.get(), FetchSql(column));
                return FetchFrom(st, rid, column);
            }
        }
        KeptStatement &kept = m_fetch[size_t(column)];
        StatementRun run(kept);
        return FetchFrom(kept.Use(m_bank->get(), [&] { return FetchSql(column); }), rid, column);
    }

    Snapshot::Fetched FetchFrom(SqliteStatement &st, qint64 rid, int column)
    {
        st.BindInt(1, rid);
        if (!st.Step())
            return {};
        return LongValue(st.get(), 0, column);
    }

    // A long value of a column as a statement gives it.
    Snapshot::Fetched LongValue(sqlite3_stmt *st, int index, int column) const
    {
        switch (sqlite3_column_type(st, index)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return {Snapshot::Kind::Int, QVariant(qint64(sqlite3_column_int64(st, index)))};
        case SQLITE_FLOAT:
            return {Snapshot::Kind::Real, QVariant(sqlite3_column_double(st, index))};
        case SQLITE_TEXT: {
            const unsigned char *p = sqlite3_column_text(st, index);
            const int n = sqlite3_column_bytes(st, index);
            if (LongText(column))
                return {Snapshot::Kind::Text, QVariant(QString::fromUtf8(reinterpret_cast<const char *>(p), n))};
            // In a byte-data column: read as its bytes, as byte data is;
            // remembered as text for the optimistic check.
            return {Snapshot::Kind::Text, QVariant(QByteArray(reinterpret_cast<const char *>(p), n))};
        }
        default: {
            const void *p = sqlite3_column_blob(st, index);
            const int n = sqlite3_column_bytes(st, index);
            return {Snapshot::Kind::Blob, QVariant(QByteArray(static_cast<const char *>(p), n))};
        }
        }
    }


    // A row by its identity as the bank holds it now, its long values read
    // as well: the cells (into's arena holding their bytes; a long value's
    // cell gives its length as the reading of the rows does) and the long
    // values by column. False when the bank no longer holds the row.
    bool ReadWholeRow(qint64 rid, Snapshot &into, std::vector<Snapshot::Cell> &cells, std::vector<Snapshot::Fetched> &longs)
    {
        StatementRun run(m_readWhole);
        SqliteStatement &st = m_readWhole.Use(m_bank->get(), [this] {
            QStringList names;
            for (int c = 0; c < m_n; ++c)
                names << SqliteQuoteIdentifier(m_shape.columns[c].name);
            return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(names.join(QStringLiteral(", ")), m_quotedTable, m_shape.rowId);
        });
        st.BindInt(1, rid);
        if (!st.Step())
            return false;
        cells.assign(size_t(m_n), Snapshot::Null());
        longs.assign(size_t(m_n), Snapshot::Fetched());
        for (int c = 0; c < m_n; ++c) {
            if (!m_shape.lazy[size_t(c)]) {
                cells[size_t(c)] = ReadCell(st.get(), c, c, into);
                continue;
            }
            longs[size_t(c)] = LongValue(st.get(), c, c);
            // Its length as the reading of the rows counts it: the bytes
            // as stored (long text's too, not its characters).
            if (longs[size_t(c)].value.isValid())
                cells[size_t(c)] = Snapshot::Lazy(quint32(sqlite3_column_bytes(st.get(), c)));
        }
        return true;
    }

    QThreadPool &m_pool;
    std::shared_ptr<SqliteHandle> m_bank;
    SqliteTableShape m_shape;
    int m_n;
    QString m_selectList;
    QString m_quotedTable;

    KeptStatement m_readRow;            // one row by its identity
    KeptStatement m_readWhole;          // the same with its long values
    std::vector<KeptStatement> m_fetch; // one long value, by column

    // The rows, in one part or two, and what they share with their threads.
    std::vector<std::unique_ptr<Part>> m_parts;
    int m_counted = 0;          // rows the reading counted
    std::unique_ptr<LoadShared> m_shared;
    std::unique_ptr<QObject> m_notices; // takes notices to the opening thread
    bool m_loading = false;     // a thread may still be reading
    bool m_started = false;     // the reading threads have begun
    std::unique_ptr<Exception> m_loadError;
    LoadFailedHandler m_loadFailed;

    // What other programs change, taken in once the rows are all in.
    QString m_digestList;              // the digests of the long texts, as the rows are read again
    std::vector<int> m_digestColumn;   // by column: its digest's column in the rows read again, -1 none
    RowsChangedHandler m_rowsChanged;
    std::optional<qint64> m_held;      // the key of the row being edited
    std::optional<DbTheirRow> m_their; // what another program made of it
    std::unique_ptr<SqliteChangeWatch> m_watch; // last: goes first
};

} // namespace

std::unique_ptr<IDbRecordset> SqliteOpenRecordset(std::shared_ptr<SqliteHandle> bank, SqliteTableShape shape, QThreadPool &pool)
{
    auto rs = std::make_unique<SqliteRecordset>(std::move(bank), std::move(shape), pool);
    rs->Load();
    return rs;
}
