#pragma once

// Test support: a table's rows as mdbtools' mdb-export reads them, each
// value its bytes as printed (text UTF-8, OLE as hex, other binary as it
// is; null a null QByteArray), columns in the reader's order.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

struct PeerTable
{
    QStringList columns;
    QVector<QList<QByteArray>> rows;
};

inline QList<QByteArray> SplitBytes(const QByteArray &bytes, const QByteArray &separator)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = bytes.indexOf(separator, from);
        if (at < 0) {
            out << bytes.mid(from);
            return out;
        }
        out << bytes.mid(from, at - from);
        from = at + separator.size();
    }
}

inline PeerTable MdbExportRows(const QString &file, const QString &table)
{
    // Separators no value of the test files holds; binary as hex; dates whole.
    const QByteArray column("\xe2\x80\x96\x1f\xe2\x80\x96");
    const QByteArray row("\xc2\xb6\x1e\xc2\xb6");
    const QByteArray null("\xe2\x88\x85\xe2\x88\x85");
    QProcess p;
    p.start(QStringLiteral("mdb-export"),
            {QStringLiteral("-Q"), QStringLiteral("-d"), QString::fromUtf8(column), QStringLiteral("-R"),
             QString::fromUtf8(row), QStringLiteral("-b"), QStringLiteral("hex"), QStringLiteral("-0"),
             QString::fromUtf8(null), QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"), file, table});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("mdb-export failed on %s %s: %s", qPrintable(file), qPrintable(table), p.readAllStandardError().constData());
    QList<QByteArray> lines = SplitBytes(p.readAllStandardOutput(), row);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    PeerTable t;
    if (lines.isEmpty())
        return t;
    for (const QByteArray &name : SplitBytes(lines.takeFirst(), column))
        t.columns << QString::fromUtf8(name);
    for (const QByteArray &line : lines) {
        QList<QByteArray> values = SplitBytes(line, column);
        for (QByteArray &v : values)
            v = v == null ? QByteArray() : (v.isNull() ? QByteArray("") : v);
        t.rows << values;
    }
    return t;
}
