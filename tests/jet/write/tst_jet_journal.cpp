// Writes to a Jet file cut short at each step of the commit (the writer
// program dies at a chosen call): the next open finds the file exactly as
// it was before the write or as the write left it, never between; journals
// left beside a file that are cut short, damaged, of another file, or not
// files at all; a commit that cannot make its journal; the copy of the file
// kept before its first write.

#include "RandomPageWrite.h"
#include "JetSamples.h"
#include "TestSupport.h"

#include "store/jet/write/JetJournal.h"
#include "store/jet/write/JetPageFile.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

constexpr quint32 kSeed = 7;
const QString kSample = QStringLiteral("test2V2000.mdb");

// Runs the writer program on bank for one write of kSeed, dying at killAt
// (none when empty). Its exit: true when it died as asked (or ended well
// when not asked to die).
bool RunWriter(const QString &bank, const QString &killAt)
{
    QStringList args{bank, QString::number(kSeed), QStringLiteral("1")};
    if (!killAt.isEmpty())
        args << QStringLiteral("--kill-at") << killAt;
    QProcess child;
    child.start(QStringLiteral(QB_JET_WRITER), args);
    if (!child.waitForFinished(60000))
        return false;
    if (killAt.isEmpty())
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return child.exitStatus() == QProcess::CrashExit;
}

// The message of the error opening the file for writing raises.
QString OpenError(const QString &bank)
{
    return qbtest::ErrorOf([&] { JetPageFile file(bank); });
}

const QString kNoError = QStringLiteral("(no error)");

QString Journal(const QString &bank) { return bank + QStringLiteral("-journal"); }

} // namespace

class TestJetJournal : public QObject
{
    Q_OBJECT

private slots:
    // A journal's bytes read back; every field that does not fit makes it
    // a journal cut short or damaged (a checksum that holds made anew).
    void journalBytes_data()
    {
        QTest::addColumn<qsizetype>("at");     // where a field is changed (-1: none)
        QTest::addColumn<QByteArray>("value"); // its new bytes
        QTest::addColumn<bool>("whole");
        const auto u32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
        const auto i64 = [](qint64 v) { QByteArray b(8, '\0'); qToLittleEndian(v, b.data()); return b; };
        QTest::newRow("as written") << qsizetype(-1) << QByteArray() << true;
        QTest::newRow("another signature") << qsizetype(0) << QByteArray("QBJetJnX") << false;
        QTest::newRow("another version") << qsizetype(8) << u32(2) << false;
        QTest::newRow("more pages than it holds") << qsizetype(12) << u32(3) << false;
        QTest::newRow("fewer pages than it holds") << qsizetype(12) << u32(1) << false;
        QTest::newRow("old length not whole pages") << qsizetype(16) << i64(3 * 4096 + 1) << false;
        QTest::newRow("old length of no page") << qsizetype(16) << i64(0) << false;
        QTest::newRow("new length shorter than the old") << qsizetype(24) << i64(2 * 4096) << false;
        QTest::newRow("a page past the old length") << qsizetype(96) << u32(3) << false;
        QTest::newRow("a page far past it") << qsizetype(96) << u32(0xffffffffu) << false;
    }
    void journalBytes()
    {
        QFETCH(qsizetype, at);
        QFETCH(QByteArray, value);
        QFETCH(bool, whole);
        JetJournalImage image;
        image.originalLength = 3 * 4096;
        image.newLength = 5 * 4096;
        image.firstPageBefore = QByteArray(32, 'b');
        image.firstPageAfter = QByteArray(32, 'a');
        image.pages = {{0, QByteArray(4096, 'x')}, {2, QByteArray(4096, 'y')}};
        QByteArray bytes = JetJournal::Encode(image);
        if (at >= 0) {
            bytes.chop(32);
            bytes.replace(at, value.size(), value);
            bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        }
        const std::optional<JetJournalImage> read = JetJournal::Decode(bytes);
        QCOMPARE(read.has_value(), whole);
        if (whole) {
            QCOMPARE(read->originalLength, image.originalLength);
            QCOMPARE(read->newLength, image.newLength);
            QCOMPARE(read->firstPageBefore, image.firstPageBefore);
            QCOMPARE(read->firstPageAfter, image.firstPageAfter);
            QVERIFY(read->pages == image.pages);
        }
        // Cut anywhere or with a byte changed, it is never whole.
        QVERIFY(!JetJournal::Decode(bytes.left(bytes.size() - 1)));
        bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 1);
        QVERIFY(!JetJournal::Decode(bytes));
    }

    // Each step of a commit, the writer killed as it makes it.
    void killedWriteIsBeforeOrAfter_data()
    {
        QTest::addColumn<QString>("killAt");
        QTest::addColumn<bool>("after");
        QTest::newRow("journal half written") << "pwrite@-journal#1/half" << false;
        QTest::newRow("journal written, not synced") << "fsync@-journal#1" << false;
        QTest::newRow("journal synced, its name not") << "fsync@/#1" << false;
        QTest::newRow("no page written yet") << "pwrite@.mdb#1" << false;
        QTest::newRow("one page written") << "pwrite@.mdb#2" << false;
        QTest::newRow("a page half written") << "pwrite@.mdb#2/half" << false;
        QTest::newRow("all pages written, not synced") << "fsync@.mdb#1" << false;
        QTest::newRow("file synced, journal not removed") << "unlink@-journal#1" << false;
        QTest::newRow("journal removed, not synced") << "fsync@/#2" << true;
        QTest::newRow("not killed") << "" << true;
    }
    void killedWriteIsBeforeOrAfter()
    {
        QFETCH(QString, killAt);
        QFETCH(bool, after);
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(kSample, dir.path());
        QVERIFY(!bank.isEmpty());
        // The copy kept before a first write is there already, so that the
        // calls counted are the commit's own.
        QVERIFY(QFile::copy(bank, bank + QStringLiteral(".orig")));
        const QByteArray before = qbtest::FileBytes(bank);
        const QByteArray written = AfterRandomWrites(before, kSeed, 1);
        QVERIFY(written.size() > before.size());

        QVERIFY(RunWriter(bank, killAt));
        QCOMPARE(OpenError(bank), kNoError);
        QVERIFY(!QFileInfo::exists(Journal(bank)));
        const QByteArray now = qbtest::FileBytes(bank);
        QVERIFY2(now == (after ? written : before),
                 qPrintable(QStringLiteral("%1 bytes, the %2 state expected; before %3, after %4")
                                .arg(now.size())
                                .arg(after ? QStringLiteral("after") : QStringLiteral("before"))
                                .arg(now == before)
                                .arg(now == written)));
        // The file takes the same write again.
        QVERIFY(RunWriter(bank, QString()));
        QCOMPARE(qbtest::FileBytes(bank), AfterRandomWrites(now, kSeed, 1));
    }

    // A journal found beside the file at its open.
    void journalLeftBeside_data()
    {
        QTest::addColumn<QString>("killAt");  // how the journal came to be
        QTest::addColumn<QString>("tamper");  // what was done to it then
        QTest::addColumn<bool>("refused");    // the open refuses the file
        QTest::newRow("damaged before any page was written") << "fsync@-journal#1" << "flip" << false;
        QTest::newRow("cut short before any page was written") << "fsync@-journal#1" << "cut" << false;
        QTest::newRow("empty") << "" << "empty" << false;
        QTest::newRow("moved with its file") << "unlink@-journal#1" << "move both" << false;
        QTest::newRow("of another file") << "unlink@-journal#1" << "other file" << true;
        QTest::newRow("a folder") << "" << "folder" << true;
    }
    void journalLeftBeside()
    {
        QFETCH(QString, killAt);
        QFETCH(QString, tamper);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QString bank = qbtest::CopyOfJetSample(kSample, dir.path());
        QVERIFY(!bank.isEmpty());
        const QByteArray before = qbtest::FileBytes(bank);
        if (!killAt.isEmpty()) {
            QVERIFY(RunWriter(bank, killAt));
            QVERIFY(QFileInfo::exists(Journal(bank)));
        }
        QFile journal(Journal(bank));
        if (tamper == QLatin1String("flip") || tamper == QLatin1String("cut")) {
            QVERIFY(journal.open(QIODevice::ReadWrite));
            const QByteArray bytes = journal.readAll();
            if (tamper == QLatin1String("flip")) {
                journal.seek(bytes.size() / 2);
                journal.write(QByteArray(1, char(bytes[bytes.size() / 2] ^ 0x20)));
            } else {
                journal.resize(bytes.size() / 2);
            }
            journal.close();
        } else if (tamper == QLatin1String("empty")) {
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.close();
        } else if (tamper == QLatin1String("move both")) {
            const QString moved = dir.filePath(QStringLiteral("Питання.mdb"));
            QVERIFY(QFile::rename(bank, moved));
            QVERIFY(QFile::rename(Journal(bank), Journal(moved)));
            bank = moved;
        } else if (tamper == QLatin1String("other file")) {
            const QString other = qbtest::CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
            QVERIFY(QFile::rename(Journal(bank), Journal(other)));
            bank = other;
        } else if (tamper == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QFileInfo(Journal(bank)).fileName()));
        }
        const QByteArray found = qbtest::FileBytes(bank);
        const QString error = OpenError(bank);
        if (refused) {
            QCOMPARE(error, QStringLiteral("'%1' is not a journal of '%2'; both are left as they are, and '%2' "
                                           "cannot be written while it is there")
                                .arg(Journal(bank), bank));
            QVERIFY(QFileInfo::exists(Journal(bank)));
            QCOMPARE(qbtest::FileBytes(bank), found);
        } else {
            QCOMPARE(error, kNoError);
            QVERIFY(!QFileInfo::exists(Journal(bank)));
            QCOMPARE(qbtest::FileBytes(bank), before);
        }
    }

    // Another writer in the middle of its commit (its syncs slowed to
    // seconds): an open meanwhile waits for the commit to end and does not
    // take its journal for one a crash left.
    void openDuringAnotherWritersCommitWaitsForIt()
    {
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(kSample, dir.path());
        QVERIFY(QFile::copy(bank, bank + QStringLiteral(".orig")));
        const QByteArray before = qbtest::FileBytes(bank);
        QProcess writer;
        writer.start(QStringLiteral(QB_JET_WRITER), {bank, QString::number(kSeed), QStringLiteral("1"),
                                                      QStringLiteral("--slow-sync"), QStringLiteral("300")});
        QVERIFY(writer.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(Journal(bank)) && writer.state() == QProcess::Running && clock.elapsed() < 30000)
            QThread::usleep(200);
        QVERIFY(QFileInfo::exists(Journal(bank)));
        QCOMPARE(OpenError(bank), kNoError);
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(Journal(bank)));
        QCOMPARE(qbtest::FileBytes(bank), AfterRandomWrites(before, kSeed, 1));
    }

    // A commit that cannot make its journal leaves the file as it was and
    // keeps its changes; once it can, the same commit goes through.
    void commitWithoutItsJournalFailsAndKeepsTheChanges()
    {
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(kSample, dir.path());
        const QByteArray before = qbtest::FileBytes(bank);
        JetPageFile file(bank);
        RandomPageWrite(file, kSeed);
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(Journal(bank)).fileName()));
        QCOMPARE(qbtest::ErrorOf([&] { file.Commit(); }), QStringLiteral("'%1' is not a journal of '%2'; both are left as they are, and '%2' cannot "
                                       "be written while it is there")
                            .arg(Journal(bank), bank));
        QCOMPARE(qbtest::FileBytes(bank), before);
        QVERIFY(file.Changed());
        QVERIFY(QDir(dir.path()).rmdir(QFileInfo(Journal(bank)).fileName()));
        file.Commit();
        QVERIFY(!file.Changed());
        QCOMPARE(qbtest::FileBytes(bank), AfterRandomWrites(before, kSeed, 1));
        QVERIFY(!QFileInfo::exists(Journal(bank)));
    }

    // The copy kept beside the file before its first write: made once, of
    // the file as it was, never in place of what has the name already.
    void copyBeforeTheFirstWrite_data()
    {
        QTest::addColumn<QString>("there"); // what has the copy's name at the start
        QTest::newRow("nothing") << "";
        QTest::newRow("an older copy") << "file";
        QTest::newRow("a link") << "link";
    }
    void copyBeforeTheFirstWrite()
    {
        QFETCH(QString, there);
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(kSample, dir.path());
        const QString original = bank + QStringLiteral(".orig");
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        if (there == QLatin1String("file")) {
            QFile older(original);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older");
        } else if (there == QLatin1String("link")) {
            QVERIFY(QFile::link(target, original));
        }
        const QByteArray before = qbtest::FileBytes(bank);
        {
            JetPageFile file(bank);
            QVERIFY(!QFileInfo::exists(original) || !there.isEmpty()); // opening writes nothing
            for (quint32 seed = 1; seed <= 3; ++seed) {
                RandomPageWrite(file, seed);
                file.Commit();
            }
        }
        {
            JetPageFile again(bank);
            RandomPageWrite(again, 4);
            again.Commit();
        }
        QCOMPARE(qbtest::FileBytes(bank), AfterRandomWrites(before, 1, 4));
        if (there.isEmpty()) {
            QCOMPARE(qbtest::FileBytes(original), before);
            QCOMPARE(QFileInfo(original).permissions(), QFileInfo(bank).permissions());
        } else if (there == QLatin1String("file")) {
            QCOMPARE(qbtest::FileBytes(original), QByteArray("older"));
        } else {
            QVERIFY(QFileInfo(original).isSymLink());
            QVERIFY(!QFileInfo::exists(target));
        }
        // Nothing else is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestJetJournal)
#include "tst_jet_journal.moc"
