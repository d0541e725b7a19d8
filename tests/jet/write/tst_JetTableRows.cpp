// A table's rows kept in its data pages through seeded random sequences of
// inserts, updates (longer and shorter, so that rows move) and deletes, with
// memos of every form, on a copy of an Access-made file: afterwards
// mdbtools and mdb-reader read exactly the rows of the model, our own
// structural check finds nothing wrong, and every other table reads as
// before.

#include "JetPeers.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetLongValue.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetRowCodec.h"
#include "store/jet/write/JetTableRows.h"
#include "store/jet/write/JetTableScan.h"
#include "store/jet/write/JetDataPage.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <map>

using namespace qbtest;

namespace {

const QString kFile = QStringLiteral("DateTestDatabase_jet4.mdb");
const QString kTable = QStringLiteral("DateTest");

struct ModelRow
{
    // Set when the row is inserted or scanned and left alone after updates, so the test relies on
    // a row keeping its pointer even when its bytes move.
    JetRowPointer at;
    QVariantList values; // IDCol, DateTimeCol, DateCol, TimeCol, LongTextCol, ShortTextCol
};

// The letters are drawn even when the run of q is returned, so both outcomes take the same amount
// of numbers from the generator.
QString RandomText(QRandomGenerator &random, int length)
{
    static const QString letters = QString::fromUtf8("abcxyz АБВГ їє 0123456789");
    QString text;
    for (int i = 0; i < length; ++i)
        text += letters.at(int(random.bounded(letters.size())));
    // Some texts only of Latin letters, which compress.
    return random.bounded(2) ? text : QString(length, QLatin1Char('q'));
}

} // namespace

class TestJetTableRows : public QObject
{
    Q_OBJECT

private slots:
    void randomEdits_data()
    {
        // A fixed seed repeats the same edits on each run, so a failure can be looked into again.
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("edits");
        QTest::addColumn<int>("longestMemo");
        QTest::newRow("short rows, many") << 1u << 600 << 60;
        QTest::newRow("memos of every form") << 2u << 300 << 9000;
        QTest::newRow("rows that move") << 3u << 400 << 1500;
    }
    void randomEdits()
    {
        QFETCH(quint32, seed);
        QFETCH(int, edits);
        QFETCH(int, longestMemo);
        QTemporaryDir dir;
        const QString path = CopyOfJetSample(kFile, dir.path());
        QVERIFY(!path.isEmpty());
        // Read before any edit, as the state that the other tables must still show at the end.
        QMap<QString, PeerTable> others;
        for (const QString &t : MdbTables(path))
            if (t != kTable)
                others.insert(t, MdbExportTable(path, t));

        QRandomGenerator random(seed);
        std::map<qint64, ModelRow> model;
        {
            // The scope closes the file before the outside readers open the same path.
            JetPageFile file(path);
            // The test itself keeps rowCount in this def, up at each insert and down at each
            // delete, and has it written to the file at the end.
            JetTableDef def = *JetFindTable(file, path, kTable);
            JetPageAllocator allocator(file, path);
            JetTableRows rows(file, def, allocator);
            const JetRowCodec codec(def);
            JetLongValue longValues(file, def, &allocator);
            const int memo = def.PlaceOfName(QStringLiteral("LongTextCol"));
            // The rows Access wrote are in the model too.
            JetScanRows(file, def, [&](JetRowPointer at, const QByteArray &bytes) {
                const JetRow r = codec.Split(bytes, at.page);
                ModelRow m{at, {}};
                // A memo's cell may just point to text stored elsewhere, so it is resolved through
                // longValues; the codec turns the other cells into values by itself.
                for (int i = 0; i < def.columns.size(); ++i)
                    m.values << (i == memo ? longValues.Value(i, r.cells.at(i), at.page) : codec.Value(i, r.cells.at(i)));
                model[m.values.at(0).toLongLong()] = m;
                return true;
            });
            // Above the sample's own ids, which lets the comparison with mdbtools tell the two
            // apart by id < 100.
            qint64 nextId = 100;
            // Builds a row's bytes with the memo last, since the form it can take depends on the
            // room the other cells leave. The memo cell and slack are emptied first so that old
            // bytes do not count in that size; then Join runs again with the memo in place. The
            // row comes by value, so the caller's stays as it was.
            const auto make = [&](const QVariantList &values, JetRow row) {
                for (int i = 0; i < def.columns.size(); ++i)
                    if (i != memo)
                        row.cells[i] = codec.Cell(i, values.at(i));
                row.cells[memo] = JetCell();
                row.slack.clear();
                const int room = JetDataPage::kMostRowBytes - int(codec.Join(row).size());
                row.cells[memo] = longValues.Write(memo, values.at(memo), room);
                return codec.Join(row);
            };
            const auto randomValues = [&](qint64 id) {
                // From 2000-01-01 to at most 9999 days later, in whole seconds and UTC, so the
                // generated dates are past 1900 and no clock change can shift them.
                const QDateTime when(QDate(2000, 1, 1).addDays(random.bounded(10000)),
                                     QTime::fromMSecsSinceStartOfDay(int(random.bounded(86400)) * 1000), QTimeZone::utc());
                const int memoLength = int(random.bounded(longestMemo + 1));
                return QVariantList{qint64(id), when, when, random.bounded(4) ? QVariant(when) : QVariant(),
                                    random.bounded(5) ? QVariant(RandomText(random, memoLength)) : QVariant(),
                                    QVariant(RandomText(random, int(random.bounded(256))))};
            };
            for (int e = 0; e < edits; ++e) {
                const int kind = int(random.bounded(10));
                // Of the ten kinds, 0 to 3 insert, 4 to 7 update, and 8 and 9 delete. An empty
                // model forces an insert, as there is no row to pick.
                if (model.empty() || kind < 4) {
                    const qint64 id = nextId++;
                    const QVariantList values = randomValues(id);
                    const JetRowPointer at = rows.Insert(make(values, codec.NewRow()));
                    model[id] = ModelRow{at, values};
                    ++def.rowCount;
                    continue;
                }
                auto it = model.begin();
                std::advance(it, random.bounded(int(model.size())));
                // The stored row is read back for its memo cell, which tells where the old long
                // value lies. That value is freed for updates and deletes alike while the cell is
                // still at hand; afterwards nothing would point to it.
                const JetRow old = codec.Split(*rows.Read(it->second.at), it->second.at.page);
                longValues.Free(memo, old.cells.at(memo), it->second.at.page);
                if (kind < 8) {
                    const QVariantList values = randomValues(it->first);
                    rows.Update(it->second.at, make(values, old));
                    it->second.values = values;
                } else {
                    rows.Delete(it->second.at);
                    // Comes after Delete, which still needs the pointer held in this entry.
                    model.erase(it);
                    --def.rowCount;
                }
            }
            // Done before Commit, so the counters go into the file together with the rows.
            JetWriteTableCounters(file, def);
            file.Commit();
        }

        PeerTable expected;
        expected.columns = QStringList{"IDCol", "DateTimeCol", "DateCol", "TimeCol", "LongTextCol", "ShortTextCol"};
        const PeerTable viaMdbReader = MdbReaderTable(path, kTable);
        const PeerTable viaMdbtools = MdbExportTable(path, kTable);
        QVERIFY2(viaMdbReader.error.isEmpty(), qPrintable(viaMdbReader.error));
        QVERIFY2(viaMdbtools.error.isEmpty(), qPrintable(viaMdbtools.error));
        // The readers give the rows in page order; the model by id.
        const auto byId = [](PeerTable t) {
            std::sort(t.rows.begin(), t.rows.end(),
                      [](const QVariantList &a, const QVariantList &b) { return a.at(0).toLongLong() < b.at(0).toLongLong(); });
            return t;
        };
        for (const auto &[id, row] : model)
            expected.rows << row.values;
        // mdbtools gives no dates before 1900: the sample's own rows are
        // compared by mdb-reader alone.
        QCOMPARE(TableDifference(expected, byId(viaMdbReader)), QString());
        PeerTable ours = expected;
        PeerTable theirs = byId(viaMdbtools);
        // The sample's rows are blanked on both sides instead of removed, so the two lists keep
        // their length and row r stays the same id in each. The id is tested before the blank row
        // replaces it.
        for (int r = 0; r < ours.rows.size(); ++r)
            if (ours.rows.at(r).at(0).toLongLong() < 100)
                theirs.rows[r] = ours.rows[r] = QVariantList(6);
        QCOMPARE(TableDifference(AsMdbExportReads(ours), theirs), QString());
        const QList<JetFault> faults = JetStructureCheck(path);
        QVERIFY2(faults.isEmpty(), qPrintable(JetFaultsText(faults)));
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            QCOMPARE(TableDifference(it.value(), MdbExportTable(path, it.key())), QString());
    }
};

QTEST_GUILESS_MAIN(TestJetTableRows)
#include "tst_JetTableRows.moc"
