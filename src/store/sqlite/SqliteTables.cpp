// Table resolution, column probing and the column-kind mapping.

#include "SqliteTables.h"

#include "store/db/ConnectionString.h"
#include "Accounts.h"
#include "SqliteStatement.h"

#include "store/db/DbError.h"

#include <QRegularExpression>
#include <QStringList>
#include <sqlite3.h>

// Maps a declared type to the kind SqliteProbeTable stores for the column. The first matching test
// wins, so their order matters: INT anywhere in the name comes before the text tests, much as in
// SQLite's own affinity rules. VARCHAR(50) splits into base VARCHAR and size 50 and becomes
// VarWChar of 50.
SqliteColumnKind SqliteKindFromDeclaredType(const QString &declaredType)
{
    const QString upper = declaredType.trimmed().toUpper();
    const qsizetype paren = upper.indexOf(u'(');
    const QString base = (paren >= 0 ? upper.left(paren) : upper).trimmed();
    int size = 0;
    if (paren >= 0) {
        // Only the first number counts, so (10,2) gives 10. Without digits, as in (MAX), or with a
        // number too large for int, size stays 0 and the type counts as unsized.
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
        // Text without a usable size is long text, which SqliteProbeTable marks as lazy; plain
        // TEXT and VARCHAR both end here.
        if (size > 0)
            return {AdoType::VarWChar, size};
        return {AdoType::LongVarWChar, 0};
    }
    // A column declared without a type counts as byte data.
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
    // Whatever no test recognised is a number; DECIMAL(10,2) ends here and its size is dropped.
    return {AdoType::Numeric, 0};
}

// Returns the name as the schema spells it, or raises NoTable. Letter case is the outer loop, so
// an exact match of a later candidate beats a loose match of an earlier one: with candidates a, b
// and tables A, b the result is b.
QString SqliteResolveTable(sqlite3 *db, const QString &commandText)
{
    const QStringList candidates = TableNameCandidates(commandText);

    QStringList tables;
    {
        SqliteStatement st(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (st.Step()) {
            const QString name = st.ColumnText(0);
            // SQLite's internal tables and the accounts table are left out, so asking for them by
            // name ends in the same error as a missing table.
            if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)
                || name.compare(QLatin1String(kAccountsTable), Qt::CaseInsensitive) == 0)
                continue;
            tables << name;
        }
    }
    // The exact name wins; letter case is only a fallback, so that of two
    // tables differing in it the one asked for opens.
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const QString &want : candidates)
            for (const QString &t : tables)
                if (t.compare(want, cs) == 0)
                    return t;
    DbRaise(DbError::NoTable,
            QStringLiteral("Cannot find the input table or query '%1'. Make sure it exists and that its name is spelled correctly")
                .arg(candidates.front()));
}

SqliteTableShape SqliteProbeTable(sqlite3 *db, const QString &table)
{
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
    // Tells a single-column key from a composite one: PRIMARY KEY (a, b) yields pk 1 and 2, and
    // then neither column stands for the row id.
    int pkCount = 0;
    for (const Col &c : cols)
        if (c.pk > 0)
            ++pkCount;

    SqliteTableShape shape;
    shape.table = table;
    // A real column of the same name hides SQLite's row id, so the first name not in use is taken:
    // a table with a column RowId gets _rowid_. If all three are in use, rowId stays empty and the
    // table is refused below.
    for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
        bool taken = false;
        for (const Col &c : cols)
            if (c.name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
                taken = true;
        if (!taken) {
            shape.rowId = QLatin1String(candidate);
            break;
        }
    }
    bool hasRowId = !shape.rowId.isEmpty();
    if (hasRowId) {
        sqlite3_stmt *probe = nullptr;
        // A WITHOUT ROWID table has no such column, so compiling the query is test enough and it
        // is never stepped. It is prepared directly because SqliteStatement would throw. Both
        // arguments go into one arg() call, so a %1 inside the table name is not replaced.
        const QByteArray sql = QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(shape.rowId, SqliteQuoteIdentifier(table)).toUtf8();
        hasRowId = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &probe, nullptr) == SQLITE_OK;
        sqlite3_finalize(probe);
    }
    if (!hasRowId)
        DbRaise(DbError::Fail, QStringLiteral("The table '%1' has no row identity and cannot be opened").arg(table));

    for (const Col &c : cols) {
        DbColumnInfo info;
        info.name = c.name;
        // In SQLite a lone key column declared exactly INTEGER is the row id itself and is
        // numbered by the database. INT PRIMARY KEY is not, so it takes the other branch and keeps
        // the default flags.
        if (c.pk == 1 && pkCount == 1 && c.type.trimmed().compare(u"INTEGER", Qt::CaseInsensitive) == 0) {
            info.adoType = AdoType::Integer;
            info.autoIncrement = true;
            info.updatable = false;
        } else {
            const SqliteColumnKind kind = SqliteKindFromDeclaredType(c.type);
            info.adoType = kind.adoType;
            info.definedSize = kind.definedSize;
        }
        // columns and lazy grow together, so lazy[i] belongs to columns[i]: VARCHAR(50) adds
        // false, MEMO adds true.
        shape.columns.push_back(info);
        // Long byte data and long text are left out of the snapshot until a
        // control needs them: the grid shows them by their kind alone.
        shape.lazy.push_back(info.adoType == AdoType::LongVarBinary || info.adoType == AdoType::LongVarWChar);
    }
    return shape;
}
