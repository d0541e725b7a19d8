// The snapshot of a server table. Rows stay in the results libpq returned
// (text form, one compact block per result): the result of the open for the
// rows read then, and the one-row result of the statement that last wrote a
// row (UPDATE/INSERT ... RETURNING) for that row. Values become QVariants
// only when asked for.

#include "store/pg/PgRecordset.h"
#include "store/pg/PgColumnKind.h"
#include "store/pg/PgMessages.h"
#include "store/pg/PgSession.h"

#include "base/Exception.h"

#include <libpq-fe.h>

#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

enum class Conv : quint8 { Text, Int, Float, Bool, LongBytes };

struct RowRef
{
    const PGresult *result;
    int row;
};

class PgRecordset : public IDbRecordset
{
public:
    PgRecordset(std::shared_ptr<PgSession> session, QString table, QVector<DbColumnInfo> columns, std::vector<Conv> conv,
                int key)
        : m_session(std::move(session))
        , m_table(std::move(table))
        , m_columns(std::move(columns))
        , m_conv(std::move(conv))
        , m_key(key)
        , m_n(size_t(m_columns.size()))
    {
        QStringList exprs;
        for (size_t c = 0; c < m_n; ++c) {
            const QString q = Quoted(int(c));
            exprs << (m_conv[c] == Conv::LongBytes ? QStringLiteral("octet_length(%1)").arg(q) : q);
        }
        m_selectList = exprs.join(QStringLiteral(", "));
    }

    void Load()
    {
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(m_selectList.isEmpty() ? QStringLiteral("NULL") : m_selectList, m_table);
        if (m_key >= 0)
            sql += QStringLiteral(" ORDER BY %1").arg(Quoted(m_key));
        m_base = m_session->Exec(sql);
        const int rows = PQntuples(m_base.get());
        m_phys.reserve(size_t(rows));
        m_order.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            m_phys.push_back({m_base.get(), r});
            m_order.push_back(quint32(r));
        }
    }

    const QVector<DbColumnInfo> &Columns() const override { return m_columns; }
    bool SupportsBookmarks() const override { return true; }
    bool SupportsUpdates() const override { return m_key >= 0; }
    int RowCount() const override { return int(m_order.size()); }

    QVariant Value(int row, int column) override
    {
        if (!Valid(row, column))
            return {};
        const size_t phys = m_order[size_t(row)];
        const RowRef ref = m_phys[phys];
        if (PQgetisnull(ref.result, ref.row, column))
            return {};
        if (m_conv[size_t(column)] == Conv::LongBytes) {
            const size_t key = phys * m_n + size_t(column);
            auto it = m_cache.find(key);
            if (it == m_cache.end())
                it = m_cache.emplace(key, Fetch(phys, column)).first;
            return it->second;
        }
        const char *text = PQgetvalue(ref.result, ref.row, column);
        const int len = PQgetlength(ref.result, ref.row, column);
        switch (m_conv[size_t(column)]) {
        case Conv::Int:
            return QVariant(qint64(QByteArray::fromRawData(text, len).toLongLong()));
        case Conv::Float: {
            bool ok = false;
            const double v = QByteArray::fromRawData(text, len).toDouble(&ok);
            return ok ? QVariant(v) : QVariant(QString::fromUtf8(text, len));
        }
        case Conv::Bool:
            return QVariant(qint64(text[0] == 't' ? 1 : 0));
        default:
            return QVariant(QString::fromUtf8(text, len));
        }
    }

    bool IsNull(int row, int column) override
    {
        if (!Valid(row, column))
            return true;
        const RowRef ref = m_phys[m_order[size_t(row)]];
        return PQgetisnull(ref.result, ref.row, column);
    }

    void UpdateRow(int row, const QVector<Assignment> &changes) override
    {
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kPgRowChanged));
        RequireKey();
        if (changes.isEmpty())
            return;
        const QVector<Assignment> list = LastPerColumn(changes);
        const size_t phys = m_order[size_t(row)];
        const RowRef ref = m_phys[phys];

        std::vector<PgParam> params;
        QStringList sets, checks;
        for (const Assignment &a : list) {
            params.push_back(ToParam(a.column, a.value));
            sets << QStringLiteral("%1 = $%2").arg(Quoted(a.column)).arg(params.size());
        }
        params.push_back(StoredText(ref, m_key));
        const QString where = QStringLiteral("%1 = $%2").arg(Quoted(m_key)).arg(params.size());
        for (const Assignment &a : list) {
            // Long data is compared by its length, as it was read.
            params.push_back(StoredText(ref, a.column));
            const QString expr = m_conv[size_t(a.column)] == Conv::LongBytes ? QStringLiteral("octet_length(%1)").arg(Quoted(a.column))
                                                                                : Quoted(a.column);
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
        m_phys[phys] = {res.get(), 0};
        m_rowResults[phys] = std::move(res);
        for (const Assignment &a : list)
            if (m_conv[size_t(a.column)] == Conv::LongBytes)
                m_cache[phys * m_n + size_t(a.column)] = ToStored(a.value);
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
        const size_t phys = m_phys.size();
        m_phys.push_back({res.get(), 0});
        m_rowResults[phys] = std::move(res);
        for (const Assignment &a : list)
            if (m_conv[size_t(a.column)] == Conv::LongBytes)
                m_cache[phys * m_n + size_t(a.column)] = ToStored(a.value);
        const int place = std::clamp(row, 0, RowCount());
        m_order.insert(m_order.begin() + place, quint32(phys));
        return place;
    }

    void DeleteRow(int row) override
    {
        if (row < 0 || row >= RowCount())
            DbRaise(DbError::RowChanged, QString::fromLatin1(kPgRowChanged));
        RequireKey();
        const size_t phys = m_order[size_t(row)];
        // A row another editor deleted already is gone all the same.
        Write(QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(m_table, Quoted(m_key)), {StoredText(m_phys[phys], m_key)});
        m_order.erase(m_order.begin() + row);
        for (size_t c = 0; c < m_n; ++c)
            m_cache.erase(phys * m_n + c);
        m_rowResults.erase(phys);
    }

private:
    bool Valid(int row, int column) const
    {
        return row >= 0 && size_t(row) < m_order.size() && column >= 0 && size_t(column) < m_n;
    }

    QString Quoted(int column) const { return m_session->QuoteIdentifier(m_columns[column].name); }

    // A write: a right the login lacks is the layer's read-only refusal.
    PgResult Write(const QString &sql, const std::vector<PgParam> &params)
    {
        try {
            return m_session->Exec(sql, params);
        } catch (const EOleException &e) {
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

    QVector<Assignment> LastPerColumn(const QVector<Assignment> &in) const
    {
        QVector<Assignment> out;
        for (const Assignment &a : in) {
            if (a.column < 0 || size_t(a.column) >= m_n)
                DbRaise(DbError::Fail, QStringLiteral("Invalid column"));
            auto it = std::find_if(out.begin(), out.end(), [&](const Assignment &o) { return o.column == a.column; });
            if (it != out.end())
                it->value = a.value;
            else
                out.push_back(a);
        }
        return out;
    }

    // The value as the server sent it when it was read (for long data: its length).
    static PgParam StoredText(const RowRef &ref, int column)
    {
        if (PQgetisnull(ref.result, ref.row, column))
            return PgParam::Null();
        return PgParam::Utf8(QByteArray(PQgetvalue(ref.result, ref.row, column), PQgetlength(ref.result, ref.row, column)));
    }

    static QVariant ToStored(const QVariant &v)
    {
        if (!v.isValid() || v.isNull())
            return {};
        return v.typeId() == QMetaType::QByteArray ? v : QVariant(v.toString().toUtf8());
    }

    PgParam ToParam(int column, const QVariant &v) const
    {
        if (!v.isValid() || v.isNull())
            return PgParam::Null();
        if (m_conv[size_t(column)] == Conv::LongBytes)
            return PgParam::Bytes(ToStored(v).toByteArray());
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

    QVariant Fetch(size_t phys, int column)
    {
        PgResult r = m_session->Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1").arg(Quoted(column), m_table, Quoted(m_key)),
                                     {StoredText(m_phys[phys], m_key)}, true);
        if (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0))
            return {};
        return QVariant(QByteArray(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0)));
    }

    std::shared_ptr<PgSession> m_session;
    QString m_table; // quoted, as the server names it
    QVector<DbColumnInfo> m_columns;
    std::vector<Conv> m_conv;
    int m_key; // the column that identifies a row; -1: none (read-only)
    size_t m_n;
    QString m_selectList;

    PgResult m_base;                                  // the rows read at open
    std::unordered_map<size_t, PgResult> m_rowResults; // by physical row: its last write
    std::vector<RowRef> m_phys;                       // physical row -> its values
    std::vector<quint32> m_order;                     // snapshot place -> physical row
    std::unordered_map<size_t, QVariant> m_cache;     // fetched long data by cell
};

Conv ConvOf(const DbColumnInfo &c, bool longData)
{
    if (longData)
        return Conv::LongBytes;
    switch (c.adoType) {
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
    auto rs = std::make_unique<PgRecordset>(std::move(session), table, columns, conv, key);
    rs->Load();
    return rs;
}
