// Every table as both readers read it, before and after: see PeerSnapshot.h.

#include "PeerSnapshot.h"

#include "MdbExportTable.h"
#include "MdbReaderTable.h"

namespace qbtest {

// Reads the tables mdb-tables lists through both readers, and compares two such snapshots. The
// list comes from mdbtools alone and both maps are filled in the same loop, so they hold the same
// names. A table that fails does not stop the loop: the first error is kept, and the comparison
// refuses a snapshot that has one.
PeerSnapshot TakePeerSnapshot(const QString &path)
{
    PeerSnapshot s;
    const QStringList tables = MdbTables(path, &s.error);
    for (const QString &table : tables) {
        s.viaMdbtools.insert(table, MdbExportTable(path, table));
        s.viaMdbReader.insert(table, MdbReaderTable(path, table));
        for (const PeerTable *t : {&s.viaMdbtools[table], &s.viaMdbReader[table]})
            if (s.error.isEmpty() && !t->error.isEmpty())
                s.error = t->error;
    }
    return s;
}

QString PeerSnapshotDifference(const PeerSnapshot &before, const PeerSnapshot &after, const QStringList &changed)
{
    if (!before.error.isEmpty() || !after.error.isEmpty())
        return QStringLiteral("a read failed: %1 / %2").arg(before.error, after.error);
    // QMap returns its keys sorted, so the order in which the tables were listed does not matter.
    // After this check, value() below cannot put an empty default table in place of a missing one.
    if (before.viaMdbtools.keys() != after.viaMdbtools.keys())
        return QStringLiteral("the tables were [%1], are [%2]")
            .arg(before.viaMdbtools.keys().join(QStringLiteral(", ")), after.viaMdbtools.keys().join(QStringLiteral(", ")));
    const QList<QPair<QString, const QMap<QString, PeerTable> PeerSnapshot::*>> readers{
        {QStringLiteral("mdb-export"), &PeerSnapshot::viaMdbtools}, {QStringLiteral("mdb-reader"), &PeerSnapshot::viaMdbReader}};
    for (const auto &[reader, member] : readers)
        for (auto it = (before.*member).cbegin(); it != (before.*member).cend(); ++it) {
            if (changed.contains(it.key()))
                continue;
            const QString difference = TableDifference(it.value(), (after.*member).value(it.key()));
            if (!difference.isEmpty())
                return QStringLiteral("table %1 as %2 reads it: %3").arg(it.key(), reader, difference);
        }
    return QString();
}

} // namespace qbtest
