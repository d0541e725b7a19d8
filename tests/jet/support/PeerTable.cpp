// Comparing two reads of a table: see PeerTable.h.

#include "PeerTable.h"

#include <QDateTime>
#include <QMetaType>

namespace qbtest {

// Compares two reads of a table and words the first difference, and brings expected values to what
// mdb-export is able to print. TableDifference tests failed reads, column names, the rows both
// reads have and then the row count, in that order. Same decides on each pair of values, and
// ShownPeerValue words the pair that differs. The types lists are left out of the comparison, so
// reads by different readers can be compared.
QString ShownPeerValue(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::QString: return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("%1 bytes %2%3")
            .arg(bytes.size())
            .arg(QString::fromLatin1(bytes.left(16).toHex()))
            .arg(bytes.size() > 16 ? QStringLiteral("...") : QString());
    }
    case QMetaType::QDateTime: return value.toDateTime().toString(Qt::ISODateWithMs);
    // 17 significant digits tell any two doubles apart (0.1 shows as 0.10000000000000001), and the
    // suffix keeps a real 1 from looking like a whole 1.
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', 17) + QStringLiteral(" (real)");
    case QMetaType::LongLong: return QString::number(value.toLongLong());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return QStringLiteral("%1 (%2)").arg(value.toString(), QString::fromLatin1(value.typeName()));
    }
}

namespace {

bool Same(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // Needed before the == below, because QVariant converts between numeric types there and would
    // take qint64 1 and double 1 as equal.
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::QDateTime)
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    return a == b;
}

} // namespace

QString TableDifference(const PeerTable &expected, const PeerTable &actual)
{
    if (!expected.error.isEmpty() || !actual.error.isEmpty())
        return QStringLiteral("a read failed: %1 / %2").arg(expected.error, actual.error);
    if (expected.columns != actual.columns)
        return QStringLiteral("columns differ: expected [%1], read [%2]")
            .arg(expected.columns.join(QStringLiteral(", ")), actual.columns.join(QStringLiteral(", ")));
    // The shared rows come before the count, so a lost row is reported where the reads part: 1, 2,
    // 3 against 1, 3 names row 1 (counted from 0) rather than 3 rows against 2.
    for (qsizetype r = 0; r < qMin(expected.rows.size(), actual.rows.size()); ++r) {
        const QVariantList &e = expected.rows.at(r);
        const QVariantList &a = actual.rows.at(r);
        if (e.size() != a.size())
            return QStringLiteral("row %1: expected %2 values, read %3").arg(r).arg(e.size()).arg(a.size());
        for (qsizetype c = 0; c < e.size(); ++c)
            if (!Same(e.at(c), a.at(c)))
                return QStringLiteral("row %1, column %2: expected %3, read %4")
                    .arg(r)
                    .arg(expected.columns.value(c), ShownPeerValue(e.at(c)), ShownPeerValue(a.at(c)));
    }
    if (expected.rows.size() != actual.rows.size())
        return QStringLiteral("expected %1 rows, read %2").arg(expected.rows.size()).arg(actual.rows.size());
    return QString();
}

QVariant AsMdbExportReads(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QVariant();
    if (value.typeId() == QMetaType::QDateTime) {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch();
        // Rounds down to the second before 1970 too, where % leaves a negative remainder: -1
        // becomes -1 - 999 = -1000, just as 1500 becomes 1000.
        return QDateTime::fromMSecsSinceEpoch(ms - (ms % 1000 + 1000) % 1000, Qt::UTC);
    }
    return value;
}

PeerTable AsMdbExportReads(const PeerTable &table)
{
    PeerTable shown = table;
    for (QVariantList &row : shown.rows)
        for (QVariant &v : row)
            v = AsMdbExportReads(v);
    return shown;
}

} // namespace qbtest
