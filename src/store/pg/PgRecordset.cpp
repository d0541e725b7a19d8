// The snapshot of a server table, held in the snapshot the providers share:
// the rows read when the table opens (long values, the question text and the
// pictures, only as their length in bytes, fetched when first needed), each
// under its key (the number of an integer key column, otherwise a place in
// a list of the keys' text). A write's statement returns the row as the
// server then holds it (UPDATE/INSERT ... RETURNING), which the snapshot takes.

#include "store/pg/PgRecordset.h"
#include "store/pg/PgChangeWatch.h"
#include "store/pg/PgColumnKind.h"
#include "store/pg/PgMessages.h"
#include "store/pg/PgSession.h"

#include "base/Exception.h"
#include "store/db/DbAssignments.h"
#include "store/db/DbRefresh.h"
#include "store/snapshot/Snapshot.h"

#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QObject>
#include <QtEndian>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

enum class Conv : quint8 { Text, Int, Float, Bool, LongText, LongBytes };

class PgRecordset : public IDbRecordset
{
public:
    PgRecordset(std::shared_ptr<PgSession> session, quint32 oid, QString table, QVector<DbColumnInfo> columns, std::vector<Conv> conv,
                int key)
        : m_session(std::move(session))
        , m_oid(oid)
        , m_table(std::move(table))
        , m_columns(std::move(columns))
        , m_conv(std::move(conv))
        , m_key(key)
        , m_n(size_t(m_columns.size()))
        , m_rows(int(m_columns.size()))
    {
        QStringList exprs;
        for (size_t c = 0; c < m_n; ++c)
            exprs << (Lazy(int(c)) ? LazyLength(int(c)) : Quoted(int(c)));
        m_selectList = exprs.join(QStringLiteral(", "));
        // When rows are read again, each long value comes with a digest of
        // its bytes (the first 60 bits of their MD5); a whole table's
        // pictures only with their length (a digest would read them all).
        QStringList digests, wholeDigests;
        m_digestColumn.assign(m_n, -1);
        m_wholeDigestColumn.assign(m_n, -1);
        for (size_t c = 0; c < m_n; ++c) {
            if (!Lazy(int(c)))
                continue;
            const QString value = m_conv[c] == Conv::LongText ? Quoted(int(c)) + QStringLiteral("::text") : Quoted(int(c));
            const QString digest = QStringLiteral("('x' || substr(md5(%1), 1, 15))::bit(60)::bigint").arg(value);
            m_digestColumn[c] = int(m_n) + int(digests.size());
            digests << digest;
            if (m_conv[c] == Conv::LongText)
                m_wholeDigestColumn[c] = m_digestColumn[c];
            wholeDigests << (m_conv[c] == Conv::LongText ? digest : QStringLiteral("NULL::bigint"));
        }
        m_digestList = digests.isEmpty() ? QString() : QStringLiteral(", ") + digests.join(QStringLiteral(", "));
        m_wholeDigestList = wholeDigests.isEmpty() ? QString() : QStringLiteral(", ") + wholeDigests.join(QStringLiteral(", "));
    }

    ~PgRecordset() override { m_watch.reset(); }

    void Load()
    {
        // Listening begins before the rows are read: a change committed
        // after they were read is heard, and taken in after them.
        if (m_key >= 0 && m_conv[size_t(m_key)] == Conv::Int)
            m_watch = std::make_unique<PgChangeWatch>(m_session, m_oid, [this](const PgChangeWatch::Heard &heard) { TakeInHeard(heard); });
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(m_selectList, m_table);
        if (m_key >= 0)
            sql += QStringLiteral(" ORDER BY %1").arg(Quoted(m_key));
        // Counted first, in the same snapshot of the table, so that the rows
        // get their room at once; then row by row as the server sends them:
        // the whole result is never held beside the snapshot.
        m_session->Begin();
        try {
            m_session->Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"));
            PgResult count = m_session->Exec(QStringLiteral("SELECT count(*) FROM %1").arg(m_table));
            m_rows.Reserve(size_t(QByteArray(PQgetvalue(count.get(), 0, 0)).toULongLong()));
            std::vector<Snapshot::Cell> cells(m_n);
            m_session->ExecRows(sql, {}, [&](const PGresult *row) { m_rows.Append(ReadRow(row, 0, cells), cells.data()); });
            m_session->Commit();
        } catch (...) {
            m_session->Rollback();
            throw;
        }
        m_rows.Finish();
    }

    const QVector<DbColumnInfo> &Columns() const override { return m_columns; }
    bool SupportsBookmarks() const override { return true; }
    // Only a table with a key column can be changed, because updates and deletes find their row by
    // it. RequireKey enforces the same condition in the write methods.
    bool SupportsUpdates() const override { return m_key >= 0; }
    int RowCount() const override { return m_rows.RowCount(); }

    QVariant Value(int row, int column) override
    {
        if (!Valid(row, column))
            return {};
        if (m_watch && Unfetched(row, column))
            return FetchWhole(row, column);
        return m_rows.Value(row, column, [this](qint64 key, int c) { return Fetch(key, c); });
    }

    void SetRowsChangedHandler(RowsChangedHandler handler) override { m_rowsChanged = std::move(handler); }

    void HoldRow(int row) override
    {
        if (row < 0 || row >= RowCount()) {
            // What another session did to it is taken in now, from the loop.
            const std::optional<qint64> held = m_held;
            const bool changed = m_their.has_value();
            m_held.reset();
            m_their.reset();
            if (changed && held)
                QMetaObject::invokeMethod(
                    &m_notices, [this, key = *held] { TakeInHeard({false, {key}}); }, Qt::QueuedConnection);
            return;
        }
        m_held = m_rows.Key(row);
        m_their.reset();
    }

    std::optional<DbTheirRow> TheirRow() const override { return m_their; }

    // The row's long values are fetched now, with the rest of the row.
    void RowShown(int row) override
    {
        if (!m_watch || row < 0 || row >= RowCount())
            return;
        for (size_t c = 0; c < m_n; ++c)
            if (Unfetched(row, int(c))) {
                FetchWhole(row, int(c));
                return;
            }
    }

    // A position outside the snapshot counts as null, which agrees with the invalid QVariant that
    // Value returns for it.
    bool IsNull(int row, int column) override { return !Valid(row, column) || m_rows.IsNull(row, column); }

    void UpdateRow(int row, const QVector<Assignment> &changes) override
    {
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kPgRowChanged));
        RequireKey();
        if (changes.isEmpty())
            return;
        const QVector<Assignment> list = LastPerColumn(changes);

        std::vector<PgParam> params;
        QStringList sets, checks;
        for (const Assignment &a : list) {
            params.push_back(ToParam(a.column, a.value));
            sets << QStringLiteral("%1 = $%2").arg(Quoted(a.column)).arg(params.size());
        }
        params.push_back(StoredText(row, m_key));
        const QString where = QStringLiteral("%1 = $%2").arg(Quoted(m_key)).arg(params.size());
        for (const Assignment &a : list) {
            QString expr = Quoted(a.column);
            const Snapshot::Fetched *fetched = m_rows.FetchedValue(row, a.column);
            if (m_conv[size_t(a.column)] == Conv::LongText && fetched) {
                // Long text is compared with the text fetched.
                params.push_back(fetched->value.isValid() ? PgParam::Text(fetched->value.toString()) : PgParam::Null());
                expr += QStringLiteral("::text");
            } else {
                // Long data not fetched, and pictures, by their length as read.
                params.push_back(StoredText(row, a.column));
                if (Lazy(a.column))
                    expr = LazyLength(a.column);
            }
            checks << QStringLiteral("%1 IS NOT DISTINCT FROM $%2").arg(expr).arg(params.size());
        }
        PgResult res = Write(QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND %4 RETURNING %5")
                                 .arg(m_table, sets.join(QStringLiteral(", ")), where, checks.join(QStringLiteral(" AND ")),
                                      m_selectList),
                             params);
        if (PQntuples(res.get()) != 1)
            DbRaise(DbError::RowChanged, QString::fromLatin1(kPgRowChanged));

        // The snapshot takes the row as the server now holds it; long data
        // keeps what was fetched unless it was written now.
        std::vector<Snapshot::Cell> cells(m_n);
        ReadRow(res.get(), 0, cells);
        for (size_t c = 0; c < m_n; ++c)
            if (!Lazy(int(c)))
                m_rows.SetCell(row, int(c), cells[c]);
        for (const Assignment &a : list)
            if (Lazy(a.column))
                m_rows.SetFetched(row, a.column, cells[size_t(a.column)].len, AsFetched(a.column, a.value));
    }

    int InsertRow(int row, const QVector<Assignment> &values) override
    {
        RequireKey();
        const QVector<Assignment> list = LastPerColumn(values);
        std::vector<PgParam> params;
        QString sql;
        if (list.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(m_table, m_selectList);
        } else {
            QStringList names, marks;
            for (const Assignment &a : list) {
                params.push_back(ToParam(a.column, a.value));
                names << Quoted(a.column);
                marks << QStringLiteral("$%1").arg(params.size());
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                      .arg(m_table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), m_selectList);
        }
        PgResult res = Write(sql, params);
        if (PQntuples(res.get()) != 1)
            DbRaise(DbError::Fail, QStringLiteral("The new row cannot be read back"));
        std::vector<Snapshot::Cell> cells(m_n);
        const qint64 key = ReadRow(res.get(), 0, cells);
        const int place = m_rows.Insert(row, key, cells.data());
        for (const Assignment &a : list)
            if (Lazy(a.column) && !m_rows.IsNull(place, a.column))
                m_rows.SetFetched(place, a.column, cells[size_t(a.column)].len, AsFetched(a.column, a.value));
        return place;
    }

    void DeleteRow(int row) override
    {
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kPgRowChanged));
        RequireKey();
        // A row another editor deleted already is gone all the same.
        Write(QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(m_table, Quoted(m_key)), {StoredText(row, m_key)});
        // Reached only when the statement did not throw, so a refused delete leaves the row in the
        // snapshot.
        m_rows.Remove(row);
    }

    std::optional<QVector<QVariant>> CurrentRow(int row) override
    {
        if (row < 0 || row >= RowCount() || m_key < 0)
            return std::nullopt;
        Snapshot one{int(m_n)};
        std::vector<Snapshot::Cell> cells(m_n);
        std::vector<Snapshot::Fetched> longs;
        if (!ReadWholeRow(row, one, cells, longs))
            return std::nullopt;
        return one.Values(cells, longs);
    }

    Refresh RefreshRow(int row, const QVector<QVariant> *expected) override
    {
        if (row < 0 || row >= RowCount() || m_key < 0)
            return Refresh::Gone;
        std::vector<Snapshot::Cell> cells(m_n);
        std::vector<Snapshot::Fetched> longs;
        if (!ReadWholeRow(row, m_rows, cells, longs)) {
            if (!expected)
                m_rows.Remove(row);
            return Refresh::Gone;
        }
        if (expected && m_rows.Values(cells, longs) != *expected)
            return Refresh::Changed;
        for (size_t c = 0; c < m_n; ++c) {
            if (Lazy(int(c)))
                m_rows.SetFetched(row, int(c), cells[c].len, std::move(longs[c]));
            else
                m_rows.SetCell(row, int(c), cells[c]);
        }
        return Refresh::Taken;
    }

private:
    bool Valid(int row, int column) const { return row >= 0 && row < RowCount() && column >= 0 && size_t(column) < m_n; }

    bool Unfetched(int row, int column) const
    {
        return m_rows.At(row, column).kind == Snapshot::Kind::Lazy && !m_rows.FetchedValue(row, column);
    }

    // A long value, fetched with the whole row as the server holds it now:
    // when the row's other columns differ from the snapshot's, another
    // session changed it, and the whole row is taken in (unless it is being
    // edited); the row's other long values read with it are kept. A row
    // that is gone keeps what the open read, this value empty.
    QVariant FetchWhole(int row, int column)
    {
        Snapshot one{int(m_n)};
        std::vector<Snapshot::Cell> cells(m_n);
        std::vector<Snapshot::Fetched> longs;
        if (!ReadWholeRow(row, one, cells, longs)) {
            m_rows.SetFetched(row, column, m_rows.At(row, column).len, {});
            return {};
        }
        const qint64 key = m_rows.Key(row);
        one.Append(key, cells.data());
        bool keep = true;
        if (RowDiffers(m_rows, row, one, 0, {})) {
            if (m_held && *m_held == key) {
                m_their = DbTheirRow{false, one.Values(cells, longs)};
                keep = false;
            } else {
                TakeRow(m_rows, row, one, 0);
                Tell({{DbRowChange::Changed, row}});
            }
        }
        for (size_t c = 0; c < m_n; ++c)
            if (Lazy(int(c)) && (int(c) == column || (keep && Unfetched(row, int(c)))))
                m_rows.SetFetched(row, int(c), one.At(0, int(c)).len, std::move(longs[c]));
        const Snapshot::Fetched *fetched = m_rows.FetchedValue(row, column);
        return fetched ? fetched->value : QVariant();
    }

    // Changes taken in outside the event loop's own turn are told from it.
    void Tell(std::vector<DbRowChange> changes) { TellFromLoop(m_notices, m_rowsChanged, std::move(changes)); }

    // What the bank's trigger announced: those rows (or all of them) read
    // again as the server holds them, with digests of their long values,
    // and taken into the snapshot.
    void TakeInHeard(const PgChangeWatch::Heard &heard)
    {
        FreshRows fresh(int(m_n), int(std::count_if(m_digestColumn.begin(), m_digestColumn.end(), [](int c) { return c >= 0; })));
        const int digests = fresh.rows.Columns() - int(m_n);
        QString sql = QStringLiteral("SELECT %1%2 FROM %3").arg(m_selectList, heard.all ? m_wholeDigestList : m_digestList, m_table);
        std::vector<PgParam> params;
        if (heard.all) {
            fresh.whole = true;
            sql += QStringLiteral(" ORDER BY %1").arg(Quoted(m_key));
        } else {
            fresh.asked = heard.keys;
            std::sort(fresh.asked.begin(), fresh.asked.end());
            fresh.asked.erase(std::unique(fresh.asked.begin(), fresh.asked.end()), fresh.asked.end());
            QStringList numbers;
            for (const qint64 key : fresh.asked)
                numbers << QString::number(key);
            sql += QStringLiteral(" WHERE %1 = ANY ($1::bigint[])").arg(Quoted(m_key));
            params.push_back(PgParam::Text(u'{' + numbers.join(u',') + u'}'));
        }
        std::vector<Snapshot::Cell> cells(size_t(fresh.rows.Columns()));
        m_session->ExecRows(sql, params, [&](const PGresult *res) {
            const qint64 key = ReadRow(res, 0, cells, fresh.rows);
            for (int k = 0; k < digests; ++k) {
                const int at = int(m_n) + k;
                cells[size_t(at)] = PQgetisnull(res, 0, at) ? Snapshot::Null()
                                                            : Snapshot::Int(QByteArray(PQgetvalue(res, 0, at)).toLongLong());
            }
            fresh.rows.Append(key, cells.data());
        });
        TakeInRules rules;
        rules.digestColumn = heard.all ? m_wholeDigestColumn : m_digestColumn;
        rules.digest = [](const Snapshot::Fetched &v) {
            const QByteArray bytes = v.value.typeId() == QMetaType::QString ? v.value.toString().toUtf8() : v.value.toByteArray();
            const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
            return qint64(qFromBigEndian<quint64>(md5.constData()) >> 4);
        };
        rules.held = m_held;
        const TakenIn taken = TakeIn({&m_rows}, fresh, rules);
        if (taken.heldChanged)
            ReadTheirRow();
        if (!taken.changes.empty() && m_rowsChanged)
            m_rowsChanged(taken.changes);
    }

    // The held row as the server holds it now, every value read.
    void ReadTheirRow()
    {
        Q_ASSERT(m_held);
        const int place = FindKey(m_rows, *m_held);
        const std::optional<QVector<QVariant>> now = place >= 0 ? CurrentRow(place) : std::nullopt;
        m_their = now ? DbTheirRow{false, *now} : DbTheirRow{true, {}};
    }

    QString Quoted(int column) const { return m_session->QuoteIdentifier(m_columns[column].name); }

    // Long values are left out when the rows are read, held as their length.
    bool Lazy(int column) const { return m_conv[size_t(column)] == Conv::LongText || m_conv[size_t(column)] == Conv::LongBytes; }

    // A long value's length in bytes: of its text form for long text (json,
    // xml and the other types shown as text included).
    QString LazyLength(int column) const
    {
        return m_conv[size_t(column)] == Conv::LongText ? QStringLiteral("octet_length(%1::text)").arg(Quoted(column))
                                                        : QStringLiteral("octet_length(%1)").arg(Quoted(column));
    }

    // A write: a right the login lacks is the layer's read-only refusal.
    PgResult Write(const QString &sql, const std::vector<PgParam> &params)
    {
        try {
            return m_session->Exec(sql, params);
        } catch (const EOleException &e) {
            // The session uses this code for a missing right and for a server that only reads. The
            // server's wording is replaced by the layer's message, and other errors pass through
            // unchanged.
            if (e.ErrorCode() == DbError::ReadOnly)
                DbRaise(DbError::ReadOnly, QString::fromLatin1(kPgReadOnly));
            throw;
        }
    }

    void RequireKey() const
    {
        if (m_key < 0)
            DbRaise(DbError::ReadOnly, QString::fromLatin1(kPgReadOnly));
    }

    QVector<Assignment> LastPerColumn(const QVector<Assignment> &in) const { return DbLastPerColumn(in, int(m_n)); }

    // The row at a place as the server holds it now, its long data read as
    // well: the cells (into's arena holding their bytes; long data's cell
    // gives its length) and the long values by column. False when the
    // server no longer holds the row.
    bool ReadWholeRow(int row, Snapshot &into, std::vector<Snapshot::Cell> &cells, std::vector<Snapshot::Fetched> &longs)
    {
        QStringList whole;
        for (size_t c = 0; c < m_n; ++c)
            if (Lazy(int(c)))
                whole << (m_conv[c] == Conv::LongText ? Quoted(int(c)) + QStringLiteral("::text") : Quoted(int(c)));
        QString sql = QStringLiteral("SELECT %1").arg(m_selectList);
        if (!whole.isEmpty())
            sql += QStringLiteral(", ") + whole.join(QStringLiteral(", "));
        PgResult res = m_session->Exec(sql + QStringLiteral(" FROM %1 WHERE %2 = $1").arg(m_table, Quoted(m_key)),
                                       {StoredText(row, m_key)});
        if (PQntuples(res.get()) != 1)
            return false;
        ReadRow(res.get(), 0, cells, into);
        longs.assign(m_n, Snapshot::Fetched());
        int extra = int(m_n);
        for (size_t c = 0; c < m_n; ++c) {
            if (!Lazy(int(c)))
                continue;
            const int at = extra++;
            if (PQgetisnull(res.get(), 0, at))
                continue;
            if (m_conv[c] == Conv::LongText) {
                longs[c] = {Snapshot::Kind::Text, QVariant(QString::fromUtf8(PQgetvalue(res.get(), 0, at), PQgetlength(res.get(), 0, at)))};
                continue;
            }
            size_t n = 0;
            unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(PQgetvalue(res.get(), 0, at)), &n);
            if (!bytes)
                DbRaise(DbError::Fail, QStringLiteral("Out of memory"));
            longs[c] = {Snapshot::Kind::Blob, QVariant(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(n)))};
            PQfreemem(bytes);
        }
        return true;
    }

    // One row of a result (text form) as snapshot cells; returns its key.
    qint64 ReadRow(const PGresult *res, int r, std::vector<Snapshot::Cell> &cells) { return ReadRow(res, r, cells, m_rows); }
    // The same, text and byte data held in into's arena.
    qint64 ReadRow(const PGresult *res, int r, std::vector<Snapshot::Cell> &cells, Snapshot &into)
    {
        for (size_t c = 0; c < m_n; ++c) {
            const int col = int(c);
            if (PQgetisnull(res, r, col)) {
                cells[c] = Snapshot::Null();
                continue;
            }
            const char *text = PQgetvalue(res, r, col);
            const int len = PQgetlength(res, r, col);
            bool ok = true;
            switch (m_conv[c]) {
            case Conv::LongText:
            case Conv::LongBytes:
                cells[c] = Snapshot::Lazy(quint32(QByteArray::fromRawData(text, len).toULongLong()));
                break;
            case Conv::Int:
                cells[c] = Snapshot::Int(QByteArray::fromRawData(text, len).toLongLong(&ok));
                break;
            case Conv::Bool:
                cells[c] = Snapshot::Int(text[0] == 't' ? 1 : 0);
                break;
            case Conv::Float: {
                const double v = QByteArray::fromRawData(text, len).toDouble(&ok);
                cells[c] = ok ? Snapshot::Real(v) : into.Text(text, size_t(len));
                break;
            }
            default:
                cells[c] = into.Text(text, size_t(len));
            }
        }
        if (m_key < 0)
            return 0;
        if (m_conv[size_t(m_key)] == Conv::Int)
            return qint64(cells[size_t(m_key)].data);
        // Any other key: its text, kept beside the snapshot.
        m_keyTexts.emplace_back(PQgetvalue(res, r, m_key), PQgetlength(res, r, m_key));
        return qint64(m_keyTexts.size() - 1);
    }

    // Reverses what ReadRow returned: an integer key is the number itself, any other is an index
    // into m_keyTexts.
    PgParam KeyParam(qint64 key) const
    {
        if (m_conv[size_t(m_key)] == Conv::Int)
            return PgParam::Text(QString::number(key));
        return PgParam::Utf8(m_keyTexts[size_t(key)]);
    }

    // The value as it was read, in the server's text form (for long data: its length).
    PgParam StoredText(int row, int column) const
    {
        const Snapshot::Cell cell = m_rows.At(row, column);
        switch (cell.kind) {
        case Snapshot::Kind::Null:
            return PgParam::Null();
        case Snapshot::Kind::Lazy:
            return PgParam::Text(QString::number(cell.len));
        case Snapshot::Kind::Int:
            return PgParam::Text(m_conv[size_t(column)] == Conv::Bool ? (cell.data ? QStringLiteral("true") : QStringLiteral("false"))
                                                                        : QString::number(qint64(cell.data)));
        // The cell holds the bits of the double. Seventeen significant digits are enough for a
        // double to read back as exactly the same value, which the comparison in UpdateRow needs.
        case Snapshot::Kind::Real: {
            double v;
            memcpy(&v, &cell.data, sizeof v);
            return PgParam::Text(QString::number(v, 'g', 17));
        }
        default: {
            const QByteArrayView b = m_rows.Bytes(cell);
            return PgParam::Utf8(QByteArray(b.data(), b.size()));
        }
        }
    }

    // A written long value as the snapshot keeps it: text as text, byte data as bytes.
    Snapshot::Fetched AsFetched(int column, const QVariant &v) const
    {
        if (!v.isValid() || v.isNull())
            return {};
        if (m_conv[size_t(column)] == Conv::LongText)
            return {Snapshot::Kind::Text, QVariant(v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString())};
        return {Snapshot::Kind::Blob, v.typeId() == QMetaType::QByteArray ? v : QVariant(v.toString().toUtf8())};
    }

    PgParam ToParam(int column, const QVariant &v) const
    {
        if (!v.isValid() || v.isNull())
            return PgParam::Null();
        if (m_conv[size_t(column)] == Conv::LongBytes)
            return PgParam::Bytes(AsFetched(column, v).value.toByteArray());
        switch (v.typeId()) {
        case QMetaType::Bool:
            return PgParam::Text(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        case QMetaType::Double:
            return PgParam::Text(QString::number(v.toDouble(), 'g', 17));
        case QMetaType::QByteArray:
            return PgParam::Utf8(v.toByteArray());
        case QMetaType::QDate:
            return PgParam::Text(v.toDate().toString(Qt::ISODate));
        case QMetaType::QTime:
            return PgParam::Text(v.toTime().toString(Qt::ISODateWithMs));
        case QMetaType::QDateTime:
            return PgParam::Text(v.toDateTime().toString(Qt::ISODateWithMs));
        default:
            return PgParam::Text(v.toString());
        }
    }

    Snapshot::Fetched Fetch(qint64 key, int column)
    {
        // Binary form: a text's bytes (UTF-8) as they are, byte data unescaped.
        const bool text = m_conv[size_t(column)] == Conv::LongText;
        const QString expr = text ? Quoted(column) + QStringLiteral("::text") : Quoted(column);
        PgResult r = m_session->Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1").arg(expr, m_table, Quoted(m_key)),
                                     {KeyParam(key)}, true);
        if (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0))
            return {};
        const char *bytes = PQgetvalue(r.get(), 0, 0);
        const int n = PQgetlength(r.get(), 0, 0);
        if (text)
            return {Snapshot::Kind::Text, QVariant(QString::fromUtf8(bytes, n))};
        return {Snapshot::Kind::Blob, QVariant(QByteArray(bytes, n))};
    }

    std::shared_ptr<PgSession> m_session;
    quint32 m_oid;   // the table's identity, as its announcements name it
    QString m_table; // quoted, as the server names it
    QVector<DbColumnInfo> m_columns;
    // Runs parallel to m_columns: the same index means the same column.
    std::vector<Conv> m_conv;
    int m_key; // the column that identifies a row; -1: none (read-only)
    size_t m_n;
    // The column expressions in table order, shared by SELECT and RETURNING, so result column c is
    // table column c.
    QString m_selectList;
    Snapshot m_rows;
    std::vector<QByteArray> m_keyTexts; // keys that are not integers, by snapshot key

    // What other sessions change (a table with an integer key), heard from
    // the bank's announcements.
    QString m_digestList, m_wholeDigestList;             // ", <digest>..." of the long values
    std::vector<int> m_digestColumn, m_wholeDigestColumn; // by column: its digest's column, -1 none
    RowsChangedHandler m_rowsChanged;
    std::optional<qint64> m_held;      // the key of the row being edited
    std::optional<DbTheirRow> m_their; // what another session made of it
    QObject m_notices;                 // takes notices to the opening thread's loop
    std::unique_ptr<PgChangeWatch> m_watch;
};

Conv ConvOf(const DbColumnInfo &c, bool longData)
{
    if (longData)
        return Conv::LongBytes;
    switch (c.adoType) {
    case AdoType::LongVarWChar:
        return Conv::LongText;
    case AdoType::SmallInt:
    case AdoType::Integer:
    case AdoType::BigInt:
        return Conv::Int;
    case AdoType::Single:
    case AdoType::Double:
        return Conv::Float;
    case AdoType::Boolean:
        return Conv::Bool;
    default:
        return Conv::Text;
    }
}

} // namespace

std::unique_ptr<IDbRecordset> PgOpenTable(std::shared_ptr<PgSession> session, quint32 tableOid)
{
    PgResult cols = session->Exec(
        QStringLiteral("SELECT a.attname,"
                       " CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE a.atttypid END,"
                       " CASE WHEN t.typtype = 'd' THEN t.typtypmod ELSE a.atttypmod END,"
                       " a.attidentity <> '' OR coalesce(pg_catalog.pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false),"
                       " a.attgenerated <> '',"
                       " EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conrelid = a.attrelid"
                       "         AND k.contype = 'p' AND k.conkey = ARRAY[a.attnum]),"
                       " c.oid::pg_catalog.regclass::text"
                       " FROM pg_catalog.pg_attribute a"
                       " JOIN pg_catalog.pg_type t ON t.oid = a.atttypid"
                       " JOIN pg_catalog.pg_class c ON c.oid = a.attrelid"
                       " LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
                       " WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
        {PgParam::Text(QString::number(tableOid))});
    const int n = PQntuples(cols.get());
    auto text = [&](int r, int c) { return QString::fromUtf8(PQgetvalue(cols.get(), r, c), PQgetlength(cols.get(), r, c)); };
    auto flag = [&](int r, int c) { return PQgetvalue(cols.get(), r, c)[0] == 't'; };

    QVector<DbColumnInfo> columns;
    std::vector<Conv> conv;
    QString table;
    int primaryKey = -1, identity = -1;
    for (int r = 0; r < n; ++r) {
        DbColumnInfo info;
        info.name = text(r, 0);
        const PgColumnKind kind = PgKindFromType(quint32(text(r, 1).toULongLong()), text(r, 2).toInt());
        info.adoType = kind.adoType;
        info.definedSize = kind.definedSize;
        const bool isInt = kind.adoType == AdoType::SmallInt || kind.adoType == AdoType::Integer || kind.adoType == AdoType::BigInt;
        if (flag(r, 3) && isInt) {
            info.adoType = AdoType::Integer;
            info.autoIncrement = true;
            info.updatable = false;
            if (identity < 0)
                identity = r;
        }
        if (flag(r, 4))
            info.updatable = false;
        if (flag(r, 5) && !kind.longData)
            primaryKey = r;
        table = text(r, 6);
        columns.push_back(info);
        conv.push_back(ConvOf(info, kind.longData));
    }
    if (n == 0)
        DbRaise(DbError::Fail, QStringLiteral("CommandText does not return a result set"));
    const int key = primaryKey >= 0 ? primaryKey : identity;
    // The key identifies the rows: it is read with them, also a long text.
    if (key >= 0 && conv[size_t(key)] == Conv::LongText)
        conv[size_t(key)] = Conv::Text;
    auto rs = std::make_unique<PgRecordset>(std::move(session), tableOid, table, columns, conv, key);
    rs->Load();
    return rs;
}
