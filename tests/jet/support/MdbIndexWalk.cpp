// Reading jet-index-walk's answer: see MdbIndexWalk.h and jet-index-walk.c.

#include "MdbIndexWalk.h"

#include "PeerProcess.h"

#include <QHash>
#include <QSet>

namespace qbtest {

namespace {

// Runs the index walker on one table, turns its tab-separated lines into an MdbIndexWalk, and then
// judges that walk. Lines are taken in order and an entry is filed under the index line last seen,
// so the order of the output carries meaning. Parsing stops at the first line that does not fit
// and leaves what was read so far beside the error. The judging step does not look at the walk's
// error, so a caller has to check that first.
QString Unescaped(const QByteArray &field)
{
    // Only a bare \N is a null: a text of those two characters arrives with its backslash doubled,
    // as \\N, and decodes below to \N.
    if (field == "\\N")
        return QString();
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) != '\\' || i + 1 == field.size()) {
            out += field.at(i);
            continue;
        }
        const char c = field.at(++i);
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return QString::fromUtf8(out);
}

// Clears ok on a failure but never sets it, so one flag covers all the numbers of a line.
quint32 Number(const QByteArray &field, bool *ok)
{
    bool good = false;
    const quint32 n = field.toUInt(&good);
    *ok = *ok && good;
    return n;
}

// Packs page and row into one hash key: page 3, row 5 gives 3 * 256 + 5 = 773. Keys are distinct
// as long as row stays below 256.
quint64 Key(const MdbRowPointer &p)
{
    return (quint64(p.page) << 8) | p.row;
}

} // namespace

MdbIndexWalk WalkIndexesWithLibmdb(const QString &file, const QString &table)
{
    MdbIndexWalk walk;
    walk.table = table;
    const PeerRun run = RunPeer(QStringLiteral(QB_JET_INDEX_WALK), {file, table});
    if (!run.error.isEmpty()) {
        walk.error = run.error;
        return walk;
    }
    const QList<QByteArray> lines = run.out.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (lines.at(n).isEmpty())
            continue;
        const QList<QByteArray> f = lines.at(n).split('\t');
        bool ok = true;
        if (f.at(0) == "table" && f.size() == 3) {
            walk.tdefRowCount = Number(f.at(2), &ok);
        } else if (f.at(0) == "row" && f.size() == 3) {
            walk.rows << MdbRowPointer{Number(f.at(1), &ok), Number(f.at(2), &ok)};
        } else if (f.at(0) == "index" && f.size() >= 6) {
            MdbIndex index;
            index.number = int(Number(f.at(1), &ok));
            index.type = int(Number(f.at(2), &ok));
            index.flags = int(Number(f.at(3), &ok));
            index.firstPage = Number(f.at(4), &ok);
            index.name = Unescaped(f.at(5));
            for (qsizetype k = 6; k < f.size(); ++k)
                index.keyColumns << Unescaped(f.at(k));
            walk.indexes << index;
        } else if (f.at(0) == "entry" && f.size() >= 5 && !walk.indexes.isEmpty()) {
            MdbIndexEntry e;
            e.row = MdbRowPointer{Number(f.at(1), &ok), Number(f.at(2), &ok)};
            e.leafPage = Number(f.at(3), &ok);
            e.live = f.at(4) == "1";
            for (qsizetype k = 5; k < f.size(); ++k)
                e.keyValues << Unescaped(f.at(k));
            walk.indexes.last().entries << e;
        } else {
            ok = false;
        }
        if (!ok) {
            walk.error = QStringLiteral("jet-index-walk's line %1 for %2 of %3 is not understood: %4")
                             .arg(n + 1).arg(table, file, QString::fromUtf8(lines.at(n)));
            return walk;
        }
    }
    // Number yields no negative value, so the initial -1 is still here only if no table line came.
    if (walk.tdefRowCount < 0)
        walk.error = QStringLiteral("jet-index-walk printed no table line for %1 of %2").arg(table, file);
    return walk;
}

QStringList MdbIndexFaults(const MdbIndexWalk &walk)
{
    QStringList faults;
    if (walk.tdefRowCount != walk.rows.size())
        faults << QStringLiteral("table %1: the table definition counts %2 rows, libmdb reads %3")
                      .arg(walk.table).arg(walk.tdefRowCount).arg(walk.rows.size());
    for (const MdbIndex &index : walk.indexes) {
        if (index.type == 2)
            continue;
        QHash<quint64, int> seen;
        QSet<QStringList> keys;
        for (const MdbIndexEntry &e : index.entries) {
            ++seen[Key(e.row)];
            if (!e.live)
                faults << QStringLiteral("index %1 of %2: an entry on leaf page %3 points at page %4 row %5, no live row")
                              .arg(index.name, walk.table).arg(e.leafPage).arg(e.row.page).arg(e.row.row);
            else if ((index.flags & 0x01) && !e.keyValues.contains(QString())) {
                // Keys with a null or empty column do not get here, so ("1", null) may occur twice
                // in a unique index without a fault. Entries with no live row have no values to
                // compare.
                if (keys.contains(e.keyValues))
                    faults << QStringLiteral("unique index %1 of %2: the key %3 twice")
                                  .arg(index.name, walk.table, e.keyValues.join(QStringLiteral(", ")));
                keys.insert(e.keyValues);
            }
        }
        for (const MdbRowPointer &row : walk.rows) {
            // value() gives 0 for a row no entry points at, so a missing entry is caught as well
            // as a doubled one.
            const int n = seen.value(Key(row));
            if (n != 1)
                faults << QStringLiteral("index %1 of %2: %3 entries for the row at page %4 row %5")
                              .arg(index.name, walk.table).arg(n).arg(row.page).arg(row.row);
        }
    }
    return faults;
}

} // namespace qbtest
