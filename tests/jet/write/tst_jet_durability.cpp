// kill -9 at random moments of a writer's commits through JetPageFile
// (random page changes and pages added), each sync made slow to widen the
// moments a kill falls into: every time, the file opened again holds,
// byte for byte, what it held after the last write the writer finished or
// after the one it was in, never anything between.

#include "KillWhenFileAppears.h"
#include "RandomPageWrite.h"
#include "JetSamples.h"
#include "TestSupport.h"

#include "store/jet/write/JetPageFile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kRuns = 30;
constexpr int kWritesPerRun = 60;
constexpr int kSlowSyncMs = 4;

// The count of writes the writer said it finished.
int Finished(const QByteArray &output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? 0 : lines.last().toInt();
}

} // namespace

class TestJetDurability : public QObject
{
    Q_OBJECT

private slots:
    void killedAtRandomMomentsLeavesBeforeOrAfter()
    {
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(QStringLiteral("test2V2000.mdb"), dir.path());
        QVERIFY(!bank.isEmpty());
        const QString journal = bank + QStringLiteral("-journal");
        QByteArray state = qbtest::FileBytes(bank);
        QRandomGenerator random(20270102);
        int killed = 0;
        int caughtInAWrite = 0;
        int leftBefore = 0; // runs that left the file as before the next write
        for (int run = 0; run < kRuns; ++run) {
            const quint32 seed = quint32(run) * 1000;
            QByteArray output;
            if (qbtest::KillWhenFileAppears(QStringLiteral(QB_PAGE_WRITER),
                                            {bank, QString::number(seed), QString::number(kWritesPerRun),
                                             QStringLiteral("--slow-sync"), QString::number(kSlowSyncMs)},
                                            journal, int(random.bounded(80)), &output))
                ++killed;
            const int finished = Finished(output);
            if (QFileInfo::exists(journal))
                ++caughtInAWrite;
            QCOMPARE(qbtest::ErrorOf([&] { JetPageFile file(bank); }), QStringLiteral("(no error)"));
            QVERIFY(!QFileInfo::exists(journal));

            PagesOfBytes pages(state);
            for (int i = 0; i < finished; ++i)
                RandomPageWrite(pages, seed + quint32(i));
            const QByteArray before = pages.Bytes();
            RandomPageWrite(pages, seed + quint32(finished));
            const QByteArray after = pages.Bytes();
            const QByteArray now = qbtest::FileBytes(bank);
            QVERIFY2(now == before || (finished < kWritesPerRun && now == after),
                     qPrintable(QStringLiteral("run %1: after %2 writes, %3 bytes that are neither the state before "
                                               "the next write (%4 bytes) nor after it (%5 bytes)")
                                    .arg(run)
                                    .arg(finished)
                                    .arg(now.size())
                                    .arg(before.size())
                                    .arg(after.size())));
            if (now == before && finished < kWritesPerRun)
                ++leftBefore;
            state = now;
        }
        qInfo("%d of %d writers killed, %d with a journal beside the file, %d left as before the next write", killed, kRuns,
              caughtInAWrite, leftBefore);
        QVERIFY2(killed > kRuns / 2, "the writer was rarely caught before it finished");
        QVERIFY2(caughtInAWrite > 0, "no kill fell inside a write");
    }
};

QTEST_GUILESS_MAIN(TestJetDurability)
#include "tst_jet_durability.moc"
