// kill -9 at random moments of a writer's commits, each sync made slow (and
// each write a little) to widen the moments a kill falls into: random page
// changes and pages added through JetPageFile, and random row edits of a
// new question bank through the table writer (inserts, updates and
// deletes, memos and pictures over the page size). Every time, the file
// opened again holds, byte for byte, what it held after the last write the
// writer finished or after the one it was in, never anything between; the
// bank written by rows is then read by mdbtools and mdb-reader alike.

#include "JetPeers.h"
#include "KillWhenFileAppears.h"
#include "RandomPageWrite.h"
#include "RandomRowEdit.h"
#include "TestSupport.h"

#include "store/jet/write/JetNewFile.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetTableWriter.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kSlowSyncMs = 4;

// The count of writes the writer said it finished.
int Finished(const QByteArray &output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? 0 : lines.last().toInt();
}

// What a file holding bytes holds after the writes of seeds first, ...,
// first + count - 1 (row edits made on a copy in dir).
QByteArray Replay(const QByteArray &bytes, quint32 first, int count, bool rows, const QString &dir)
{
    if (!rows)
        return AfterRandomWrites(bytes, first, count);
    const QString copy = dir + QStringLiteral("/replay.mdb");
    {
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QByteArray();
    }
    {
        JetPageFile file(copy);
        QString why;
        const std::unique_ptr<JetTableWriter> writer = JetTableWriter::Open(file, QuestionTable(), &why);
        if (!writer)
            return QByteArray();
        for (int i = 0; i < count; ++i)
            RandomRowEdit(*writer, first + quint32(i));
    }
    const QByteArray after = qbtest::FileBytes(copy);
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral(".orig"));
    return after;
}

} // namespace

class TestJetDurability : public QObject
{
    Q_OBJECT

private slots:
    void killedAtRandomMomentsLeavesBeforeOrAfter_data()
    {
        QTest::addColumn<bool>("rows");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("writesPerRun");
        QTest::newRow("page changes") << false << 30 << 60;
        QTest::newRow("row edits of a new bank") << true << 12 << 40;
    }
    void killedAtRandomMomentsLeavesBeforeOrAfter()
    {
        QFETCH(bool, rows);
        QFETCH(int, runs);
        QFETCH(int, writesPerRun);
        QTemporaryDir dir;
        QString bank;
        if (rows) {
            bank = dir.filePath(QStringLiteral("Питання.mdb"));
            JetCreateFile(bank, JetQuestionTableDef(QuestionTable(), QuestionColumns()));
        } else {
            bank = qbtest::CopyOfJetSample(QStringLiteral("test2V2000.mdb"), dir.path());
        }
        QVERIFY(QFileInfo::exists(bank));
        const QString journal = bank + QStringLiteral("-journal");
        QByteArray state = qbtest::FileBytes(bank);
        QRandomGenerator random(20270102);
        int killed = 0;
        int caughtInAWrite = 0;
        int leftBefore = 0; // runs that left the file as before the next write
        int rowsRead = 0;
        for (int run = 0; run < runs; ++run) {
            const quint32 seed = quint32(run) * 1000;
            QStringList args{bank, QString::number(seed), QString::number(writesPerRun), QStringLiteral("--slow-sync"),
                             QString::number(kSlowSyncMs)};
            if (rows)
                args << QStringLiteral("--rows");
            QByteArray output;
            if (qbtest::KillWhenFileAppears(QStringLiteral(QB_JET_WRITER), args, journal, int(random.bounded(80)),
                                            &output))
                ++killed;
            const int finished = Finished(output);
            if (QFileInfo::exists(journal))
                ++caughtInAWrite;
            QCOMPARE(qbtest::ErrorOf([&] { JetPageFile file(bank); }), QStringLiteral("(no error)"));
            QVERIFY(!QFileInfo::exists(journal));

            const QByteArray before = Replay(state, seed, finished, rows, dir.path());
            const QByteArray after = Replay(before, seed + quint32(finished), 1, rows, dir.path());
            QVERIFY(!before.isEmpty() && !after.isEmpty());
            const QByteArray now = qbtest::FileBytes(bank);
            QVERIFY2(now == before || (finished < writesPerRun && now == after),
                     qPrintable(QStringLiteral("run %1: after %2 writes, %3 bytes that are neither the state before "
                                               "the next write (%4 bytes) nor after it (%5 bytes)")
                                    .arg(run)
                                    .arg(finished)
                                    .arg(now.size())
                                    .arg(before.size())
                                    .arg(after.size())));
            if (now == before && finished < writesPerRun)
                ++leftBefore;
            if (rows) {
                // Both readers read the same rows, as many as the table's
                // count says; libmdb's index walk and the structural check
                // find the file sound.
                const qbtest::PeerTable viaMdbtools = qbtest::MdbExportTable(bank, QuestionTable());
                const qbtest::PeerTable viaMdbReader = qbtest::MdbReaderTable(bank, QuestionTable());
                QVERIFY2(viaMdbtools.error.isEmpty(), qPrintable(viaMdbtools.error));
                QVERIFY2(viaMdbReader.error.isEmpty(), qPrintable(viaMdbReader.error));
                QCOMPARE(qbtest::TableDifference(qbtest::AsMdbExportReads(viaMdbReader), viaMdbtools), QString());
                QCOMPARE(qbtest::MdbReaderRowCount(bank, QuestionTable()), qint64(viaMdbtools.rows.size()));
                rowsRead = int(viaMdbtools.rows.size());
                const QStringList problems = qbtest::JetFileProblems(bank);
                QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
            }
            state = now;
        }
        qInfo("%d of %d writers killed, %d with a journal beside the file, %d left as before the next write", killed,
              runs, caughtInAWrite, leftBefore);
        QVERIFY2(killed > runs / 2, "the writer was rarely caught before it finished");
        QVERIFY2(caughtInAWrite > 0, "no kill fell inside a write");
        if (rows)
            QVERIFY(rowsRead > 0);
    }
};

QTEST_GUILESS_MAIN(TestJetDurability)
#include "tst_jet_durability.moc"
