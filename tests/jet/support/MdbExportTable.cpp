// Reading a table through mdbtools' programs: see MdbExportTable.h.

#include "MdbExportTable.h"

#include "PeerProcess.h"

#include <QDateTime>
#include <QRegularExpression>

namespace qbtest {

namespace {

// Handed to mdb-export for both of its date options, so dates with and without a time print alike.
// ValueOf parses exactly this layout, so the two have to change together.
const QString kDateFormat = QStringLiteral("%Y-%m-%d %H:%M:%S");

// Lets callers pass a null error when they do not want the message.
void SetError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// One CSV field: its bytes and whether it was quoted.
struct Field
{
    QByteArray bytes;
    // Tells null from an empty text: nothing between two commas is null, a pair of quotes is a
    // text of no characters.
    bool quoted = false;
};

// mdb-export's CSV: fields split by ',', rows by '\n', a quoted field's
// quotes doubled. Returns false for text that is not such CSV.
bool ParseCsv(const QByteArray &text, QList<QList<Field>> *rows)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        QList<Field> row;
        for (;;) {
            Field f;
            if (i < n && text.at(i) == '"') {
                f.quoted = true;
                ++i;
                for (;;) {
                    if (i >= n)
                        return false; // a quote never closed
                    if (text.at(i) == '"') {
                        // A doubled quote stands for one quote of the value, and a single one ends
                        // the field: "a""b" is read as a"b.
                        if (i + 1 < n && text.at(i + 1) == '"') {
                            f.bytes += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    f.bytes += text.at(i++);
                }
            } else {
                while (i < n && text.at(i) != ',' && text.at(i) != '\n') {
                    // A quote is only accepted as the first character of a field; in the middle of
                    // a bare one the text is rejected.
                    if (text.at(i) == '"')
                        return false;
                    f.bytes += text.at(i++);
                }
            }
            row << f;
            if (i >= n)
                return false; // every row ends with a newline
            if (text.at(i) == ',') {
                // Another field is read after each comma, even when nothing follows it: "1," and a
                // newline make two fields, the second empty.
                ++i;
                continue;
            }
            if (text.at(i) != '\n')
                return false;
            ++i;
            break;
        }
        *rows << row;
    }
    return true;
}

enum class Kind { Bool, Whole, Real, Date, Bytes, Text };

// Expects the type without its length, as MdbExportTable cuts it. A name not listed here counts as
// text, which accepts any field.
Kind KindOf(const QString &type)
{
    if (type == QLatin1String("Boolean"))
        return Kind::Bool;
    if (type == QLatin1String("Byte") || type == QLatin1String("Integer") || type == QLatin1String("Long Integer"))
        return Kind::Whole;
    if (type == QLatin1String("Single") || type == QLatin1String("Double") || type == QLatin1String("Currency"))
        return Kind::Real;
    if (type == QLatin1String("DateTime"))
        return Kind::Date;
    if (type.startsWith(QLatin1String("OLE")) || type.startsWith(QLatin1String("Binary")))
        return Kind::Bytes;
    return Kind::Text;
}

// A field's value, or an invalid QVariant with *bad set for one that does not read as its type.
QVariant ValueOf(const Field &f, Kind kind, bool *bad)
{
    // Null comes before the types, so an empty bare field is no error for any of them. A quoted
    // empty field goes on and is valid as text but not as a number.
    if (!f.quoted && f.bytes.isEmpty())
        return QVariant();
    const QString text = QString::fromUtf8(f.bytes);
    bool ok = true;
    switch (kind) {
    case Kind::Bool:
        if (text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("0"))
            return false;
        ok = false;
        break;
    case Kind::Whole: {
        const qint64 v = text.toLongLong(&ok);
        if (ok)
            return v;
        break;
    }
    case Kind::Real: {
        const double v = text.toDouble(&ok);
        if (ok)
            return v;
        break;
    }
    case Kind::Date: {
        QDateTime d = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!d.isValid())
            return text; // what libmdb prints for a date it cannot form
        // Keeps the clock time as printed and only labels it UTC, so the same instant comes out
        // whatever the time zone of the machine.
        d.setTimeSpec(Qt::UTC);
        return d;
    }
    case Kind::Bytes: {
        // fromHex skips characters that are not hex digits, so converting back is what exposes
        // them: "0G" gives one zero byte, which prints as "00" and does not match. Letter case is
        // ignored.
        const QByteArray bytes = QByteArray::fromHex(f.bytes);
        if (bytes.toHex().toUpper() == f.bytes.toUpper())
            return bytes;
        ok = false;
        break;
    }
    case Kind::Text: return text;
    }
    *bad = !ok;
    return QVariant();
}

} // namespace

QStringList MdbTables(const QString &file, QString *error)
{
    const PeerRun run = RunPeer(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file});
    if (!run.error.isEmpty()) {
        SetError(error, run.error);
        return {};
    }
    // The output has one name per line; skipping empty parts drops the piece after the last
    // newline.
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString MdbSchema(const QString &file, const QString &table, QString *error)
{
    const PeerRun run = RunPeer(QStringLiteral("mdb-schema"), {QStringLiteral("-T"), table, file, QStringLiteral("access")});
    if (!run.error.isEmpty()) {
        SetError(error, run.error);
        return {};
    }
    QStringList kept;
    for (const QString &line : QString::fromUtf8(run.out).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("--")))
            kept << line;
    const QString schema = kept.join(QLatin1Char('\n')).trimmed();
    // The program can succeed and still print no definition, so an empty result is made an error
    // here.
    if (schema.isEmpty())
        SetError(error, QStringLiteral("mdb-schema printed no table %1 in %2").arg(table, file));
    return schema;
}

QList<MdbSchemaColumn> MdbSchemaColumns(const QString &file, const QString &table, QString *error)
{
    // A local string, since error may be null and the failure must be noticed in that case too.
    QString failure;
    const QString schema = MdbSchema(file, table, &failure);
    if (!failure.isEmpty()) {
        SetError(error, failure);
        return {};
    }
    // Each column on a line of its own: TAB [name] TABs type[ NOT NULL][,]
    static const QRegularExpression column(QStringLiteral("^\\t\\[([^\\]]*)\\]\\t+(.*?)( NOT NULL)?,? ?$"));
    QList<MdbSchemaColumn> columns;
    for (const QString &line : schema.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = column.match(line);
        // Lines that do not begin with a tab and a bracketed name, such as the one opening the
        // statement, are no columns.
        if (!m.hasMatch())
            continue;
        MdbSchemaColumn c;
        c.name = m.captured(1);
        // From a line with [Code], tabs and "Text (50) NOT NULL," the name is Code, the type "Text
        // (50)", and notNull is true.
        c.type = m.captured(2).trimmed();
        c.notNull = m.hasCaptured(3) && !m.captured(3).isEmpty();
        columns << c;
    }
    if (columns.isEmpty())
        SetError(error, QStringLiteral("no column read in mdb-schema's table %1 of %2:\n%3").arg(table, file, schema));
    return columns;
}

// Takes names and types from mdb-schema and values from mdb-export, matching them by position
// alone. On a failure part-way the result keeps the rows read so far, so callers must look at
// error before using them.
PeerTable MdbExportTable(const QString &file, const QString &table)
{
    PeerTable t;
    const QList<MdbSchemaColumn> columns = MdbSchemaColumns(file, table, &t.error);
    if (!t.error.isEmpty())
        return t;
    QList<Kind> kinds;
    for (const MdbSchemaColumn &c : columns) {
        t.columns << c.name;
        t.types << c.type;
        // Cuts the length off the type: "Text (50)" becomes "Text". The full form stays in
        // t.types.
        kinds << KindOf(c.type.section(QLatin1String(" ("), 0, 0));
    }
    const PeerRun run = RunPeer(QStringLiteral("mdb-export"),
                                {QStringLiteral("-H"), QStringLiteral("-b"), QStringLiteral("hex"), QStringLiteral("-D"),
                                 kDateFormat, QStringLiteral("-T"), kDateFormat, file, table});
    if (!run.error.isEmpty()) {
        t.error = run.error;
        return t;
    }
    QList<QList<Field>> rows;
    if (!ParseCsv(run.out, &rows)) {
        t.error = QStringLiteral("mdb-export's output for %1 of %2 is not the CSV it writes").arg(table, file);
        return t;
    }
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QList<Field> &fields = rows.at(r);
        // Checked before the loop below, which uses the field's index for kinds, names and types
        // alike.
        if (fields.size() != kinds.size()) {
            t.error = QStringLiteral("mdb-export's row %1 of %2 has %3 values for %4 columns")
                          .arg(r).arg(table).arg(fields.size()).arg(kinds.size());
            return t;
        }
        QVariantList values;
        for (qsizetype c = 0; c < fields.size(); ++c) {
            bool bad = false;
            values << ValueOf(fields.at(c), kinds.at(c), &bad);
            if (bad) {
                t.error = QStringLiteral("mdb-export's row %1 of %2, column %3 (%4): %5 does not read as its type")
                              .arg(r).arg(table, t.columns.at(c), t.types.at(c), QString::fromUtf8(fields.at(c).bytes));
                return t;
            }
        }
        t.rows << values;
    }
    return t;
}

} // namespace qbtest
