// All the checks of a written file together: see JetFileProblems.h.

#include "JetFileProblems.h"

#include "JetStructureCheck.h"
#include "MdbExportTable.h"
#include "MdbIndexWalk.h"
#include "MdbReaderTable.h"

#include <cmath>

namespace qbtest {

namespace {

// What libmdb prints for a date it cannot turn into a calendar date.
const QString kUnformedDate = QStringLiteral("1900-01-00 00:00:00");

// The readers' rows with what mdb-export cannot show left out of both:
// dates libmdb cannot form, and reals past the digits it prints.
void Comparable(PeerTable *exported, PeerTable *reader)
{
    // Only the rows and columns both tables have are visited; a difference in their number is left
    // in place.
    for (qsizetype r = 0; r < qMin(exported->rows.size(), reader->rows.size()); ++r) {
        QVariantList &e = exported->rows[r];
        QVariantList &m = reader->rows[r];
        for (qsizetype c = 0; c < qMin(e.size(), m.size()); ++c) {
            if (e.at(c).typeId() == QMetaType::QString && e.at(c).toString() == kUnformedDate &&
                m.at(c).typeId() == QMetaType::QDateTime) {
                // Both sides are blanked so that they compare equal. This needs a real date on the
                // reader's side: the unformed text against anything else stays a difference.
                e[c] = m[c] = QVariant();
            } else if (e.at(c).typeId() == QMetaType::Double && m.at(c).typeId() == QMetaType::Double) {
                const double a = e.at(c).toDouble(), b = m.at(c).toDouble();
                // The tolerance is relative for large values and 1e-6 below 1: 1234567 and 1234568
                // differ by 1, within about 1.23, and count as equal. Copying the reader's value
                // over lets a later exact comparison pass.
                if (std::fabs(a - b) <= 1e-6 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b))))
                    e[c] = m[c];
            }
        }
    }
}

} // namespace

// Faults are gathered rather than stopping at the first, so one run shows as much as it can. Only
// a failure to list the tables ends it early, with the structural faults found so far kept in the
// result.
QStringList JetFileProblems(const QString &path)
{
    QStringList problems;
    for (const JetFault &f : JetStructureCheck(path))
        problems << QStringLiteral("structure: page %1: %2").arg(f.page).arg(f.what);

    QString error;
    const QStringList tables = MdbTables(path, &error);
    if (!error.isEmpty())
        return problems << QStringLiteral("mdb-tables: %1").arg(error);
    const QStringList readerTables = MdbReaderTables(path, &error);
    if (!error.isEmpty())
        return problems << QStringLiteral("mdb-reader: %1").arg(error);
    // The order of the names counts too. A mismatch does not end the run; the loop below goes by
    // the mdb-tables list.
    if (readerTables != tables)
        problems << QStringLiteral("mdb-tables lists [%1], mdb-reader [%2]")
                        .arg(tables.join(QStringLiteral(", ")), readerTables.join(QStringLiteral(", ")));

    for (const QString &table : tables) {
        const MdbIndexWalk walk = WalkIndexesWithLibmdb(path, table);
        if (!walk.error.isEmpty())
            problems << QStringLiteral("libmdb's index walk: %1").arg(walk.error);
        else
            for (const QString &fault : MdbIndexFaults(walk))
                problems << QStringLiteral("libmdb's index walk: %1").arg(fault);

        PeerTable exported = MdbExportTable(path, table);
        // The reader's rows are first brought to the forms mdb-export gives, since Comparable
        // pairs values by their type; it then changes both tables in place, so it must run before
        // the difference is taken.
        PeerTable reader = AsMdbExportReads(MdbReaderTable(path, table));
        Comparable(&exported, &reader);
        const QString difference = TableDifference(reader, exported);
        if (!difference.isEmpty())
            problems << QStringLiteral("table %1, mdb-reader (expected) against mdb-export (read): %2").arg(table, difference);
    }
    return problems;
}

} // namespace qbtest
