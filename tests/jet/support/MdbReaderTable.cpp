// Reading a table through mdb-reader: see MdbReaderTable.h.

#include "MdbReaderTable.h"

#include "PeerProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace qbtest {

namespace {

// Starts node on a script and turns the JSON object it prints into table names, a row count or a
// PeerTable. Each public function makes its own run through Answer, with the file alone for the
// tables or with file and table for the rest, so nothing is kept between calls. ValueOf converts a
// cell by its column's type name, and one cell that does not fit ends the read with an error
// naming its place.
QString Script()
{
    return QStringLiteral(QB_JET_PEERS_DIR "/read-table.mjs");
}

// The answer of the script, or an empty object with *error set.
QJsonObject Answer(const QStringList &arguments, QString *error)
{
    const PeerRun run = RunPeer(QStringLiteral("node"), QStringList{Script()} + arguments);
    if (!run.error.isEmpty()) {
        *error = run.error;
        return {};
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("mdb-reader's answer is not JSON: %1").arg(parse.errorString());
        return {};
    }
    return doc.object();
}

// A value of a column of mdb-reader's type; *bad set for one not of that type.
QVariant ValueOf(const QJsonValue &v, const QString &type, bool *bad)
{
    // Null fits a column of any type. Below, a branch whose check fails returns nothing and falls
    // through to *bad = true at the end.
    if (v.isNull())
        return QVariant();
    if (type == QLatin1String("boolean")) {
        if (v.isBool())
            return v.toBool();
    } else if (type == QLatin1String("byte") || type == QLatin1String("integer") || type == QLatin1String("long")) {
        // A value that is not a number becomes NaN, which fails the trunc comparison because NaN
        // equals nothing. The bound is 2^53: from there on a double cannot hold every whole
        // number, so 9007199254740993 would arrive as its neighbour.
        const double d = v.toDouble(NAN);
        if (v.isDouble() && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
            return qint64(d);
    } else if (type == QLatin1String("float") || type == QLatin1String("double")) {
        if (v.isDouble())
            return v.toDouble();
    } else if (type == QLatin1String("currency")) {
        bool ok = false;
        // Currency has to come as a JSON string: toString() of a JSON number is empty, which does
        // not parse.
        const double d = v.toString().toDouble(&ok);
        if (ok)
            return d;
    } else if (type == QLatin1String("datetime")) {
        const double ms = v.toDouble(NAN);
        if (v.isDouble() && ms == std::trunc(ms))
            return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
    } else if (type == QLatin1String("ole") || type == QLatin1String("binary")) {
        const QByteArray hex = v.toString().toLatin1();
        // fromHex skips characters that are not hex digits, so the bytes are written back and
        // compared: "0AFF" survives, "0AXF" and lower-case "0aff" do not.
        const QByteArray bytes = QByteArray::fromHex(hex);
        if (v.isString() && bytes.toHex().toUpper() == hex)
            return bytes;
    } else if (v.isString()) {
        return v.toString();
    }
    *bad = true;
    return QVariant();
}

} // namespace

QStringList MdbReaderTables(const QString &file, QString *error)
{
    QString failure;
    const QJsonObject answer = Answer({file}, &failure);
    QStringList names;
    for (const QJsonValue &v : answer.value(QStringLiteral("tables")).toArray())
        names << v.toString();
    if (error)
        *error = failure;
    return names;
}

qint64 MdbReaderRowCount(const QString &file, const QString &table, QString *error)
{
    QString failure;
    const QJsonObject answer = Answer({file, table}, &failure);
    if (error)
        *error = failure;
    // Gives -1 when the run failed or the answer has no numeric rowCount, which keeps that apart
    // from an empty table's 0.
    return qint64(answer.value(QStringLiteral("rowCount")).toDouble(-1));
}

PeerTable MdbReaderTable(const QString &file, const QString &table)
{
    PeerTable t;
    const QJsonObject answer = Answer({file, table}, &t.error);
    if (!t.error.isEmpty())
        return t;
    for (const QJsonValue &c : answer.value(QStringLiteral("columns")).toArray()) {
        t.columns << c.toObject().value(QStringLiteral("name")).toString();
        t.types << c.toObject().value(QStringLiteral("type")).toString();
    }
    const QJsonArray rows = answer.value(QStringLiteral("rows")).toArray();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonArray cells = rows.at(r).toArray();
        // Checked before any cell is converted, because t.types.at(c) below needs an entry for
        // each cell.
        if (cells.size() != t.columns.size()) {
            t.error = QStringLiteral("mdb-reader's row %1 of %2 has %3 values for %4 columns")
                          .arg(r).arg(table).arg(cells.size()).arg(t.columns.size());
            return t;
        }
        QVariantList values;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            bool bad = false;
            values << ValueOf(cells.at(c), t.types.at(c), &bad);
            if (bad) {
                t.error = QStringLiteral("mdb-reader's row %1 of %2, column %3 (%4) is not of its type")
                              .arg(r).arg(table, t.columns.at(c), t.types.at(c));
                return t;
            }
        }
        t.rows << values;
    }
    return t;
}

} // namespace qbtest
