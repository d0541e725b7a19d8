// A table whose rows are still being read when it opens: what a move, a
// write and a close do meanwhile, another program's write during the
// reading, and a reading that fails on a damaged page. The reading is held
// back at a known place by a file layer that gates reads (GatedFiles.h).

#include "BusyPool.h"
#include "GatedFiles.h"
#include "OtherProgram.h"
#include "TestSupport.h"

#include "base/Exception.h"
#include "store/db/DbWait.h"
#include "store/providers/StoreProviders.h"
#include "store/sqlite/BankFile.h"
#include "store/sqlite/SqliteHandle.h"
#include "store/sqlite/SqliteRecordset.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtTest>
#include <functional>
#include <sqlite3.h>
#include <thread>

using namespace qbtest;

namespace {

// A table read by one reading, and one large enough to be read in two
// halves at once.
constexpr int kOneReading = 5000;
constexpr int kTwoReadings = 30000;
const QString kQuestion = QStringLiteral("Запитання");
const QString kAnswer = QStringLiteral("Відповідь");

// The byte offsets of the bank's pages: where the index that counts the
// rows begins (its pages follow the table's), and the page size.
struct Layout
{
    qint64 pageSize = 0;
    qint64 indexStart = 0;
};

Layout LayoutOf(const QString &path)
{
    OtherProgram bank(path);
    Layout l;
    l.pageSize = bank.Number(QStringLiteral("PRAGMA page_size"));
    l.indexStart = (bank.Number(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'index'")) - 1) * l.pageSize;
    return l;
}

QByteArray Digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every case runs over a table read in one part and one read in two.
void AddSizes()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("one reading") << kOneReading;
    QTest::newRow("two readings") << kTwoReadings;
}

QString QuestionOf(int recNo) { return SampleQuestion(recNo - 1).question; }

// A bank of questions opened with the reading held back at the middle of
// its rows (the open itself reads fewer rows than that; a second half, read
// by a reading of its own, begins there).
struct Loading
{
    // extra: added to the connection string (e.g. "Busy Timeout=300").
    explicit Loading(int rows, const QString &extra = QString())
        : bank(rows)
        , wired(bank.ConnectionString(extra))
    {
        const Layout l = LayoutOf(bank.Path());
        gated::Close(l.indexStart / 2 / l.pageSize * l.pageSize, l.indexStart);
        wired.table->Open();
    }
    ~Loading() { gated::Open(); }

    TField *F(const QString &name) const { return wired.F(name); }

    TempBank bank;
    BankTable wired;
    TADOTable *table = wired.table;
};

} // namespace

class TestLoading : public QObject
{
    Q_OBJECT

    int m_waits = 0;  // waits shown
    int m_ended = 0;  // waits ended
    bool m_openOnWait = false; // a wait shown opens the gate (from the waiting thread, before it waits)

private slots:
    void initTestCase()
    {
        gated::Install();
        RegisterStoreProviders();
        DbInstallWaitIndicator([this](bool waiting) {
            ++(waiting ? m_waits : m_ended);
            if (waiting && m_openOnWait)
                gated::Open();
        });
    }
    void cleanupTestCase() { DbInstallWaitIndicator({}); }
    void init()
    {
        m_waits = m_ended = 0;
        m_openOnWait = false;
    }

    void openCountsEveryRowAndServesTheFirstOnesAtOnce_data() { AddSizes(); }
    void openCountsEveryRowAndServesTheFirstOnesAtOnce()
    {
        QFETCH(int, rows);
        Loading l(rows);
        // The reading reached the gate: the open did not read the table whole.
        QTRY_VERIFY(gated::ReadsInRange() > 0);
        QCOMPARE(l.table->RecordCount(), rows);
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(1));
        l.table->SetRecNo(1000);
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(1000));
        l.table->Next();
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(1001));
        QCOMPARE(m_waits, 0);
    }

    void aMovePastTheRowsReadWaitsForThem_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("target"); // 0: the last record, as Ctrl+End goes
        for (const int rows : {kOneReading, kTwoReadings}) {
            QTest::addRow("%d rows, a record far on", rows) << rows << rows - 10;
            QTest::addRow("%d rows, the last record", rows) << rows << 0;
            QTest::addRow("%d rows, three quarters on", rows) << rows << rows * 3 / 4;
        }
    }
    void aMovePastTheRowsReadWaitsForThem()
    {
        QFETCH(int, rows);
        QFETCH(int, target);
        Loading l(rows);
        QTRY_VERIFY(gated::ReadsInRange() > 0);
        // What was read in the gated range while it was closed: a move that
        // finds its row without a wait says how far the reading got.
        const int readsBeforeTheMove = gated::ReadsInRange();
        // The gate opens once the move waits: a move that did not wait
        // could not have its row.
        m_openOnWait = true;
        if (target == 0)
            l.table->Last();
        else
            l.table->SetRecNo(target);
        const int recNo = target == 0 ? rows : target;
        QCOMPARE(l.table->RecNo(), recNo);
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(recNo));
        QCOMPARE(l.table->RecordCount(), rows);
        QVERIFY2(m_waits >= 1, qPrintable(QStringLiteral("no wait; reads in the gated range before the move %1, after it %2")
                                               .arg(readsBeforeTheMove)
                                               .arg(gated::ReadsInRange())));
        QCOMPARE(m_ended, m_waits);
    }

    // The rest is read once the opening thread's event loop has had a turn
    // (the window is shown by then), or at once when a row needs it.
    void theReadingWaitsForTheEventLoopUnlessARowNeedsIt_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("needed"); // the last record wanted before the event loop runs
        for (const int rows : {kOneReading, kTwoReadings}) {
            QTest::addRow("%d rows, the event loop has its turn", rows) << rows << false;
            QTest::addRow("%d rows, the last record wanted", rows) << rows << true;
        }
    }
    void theReadingWaitsForTheEventLoopUnlessARowNeedsIt()
    {
        QFETCH(int, rows);
        QFETCH(bool, needed);
        Loading l(rows);
        QTest::qSleep(200);
        QCOMPARE(gated::ReadsInRange(), 0);
        if (!needed) {
            QTRY_VERIFY(gated::ReadsInRange() > 0);
            return;
        }
        {
            gated::OpenLater opening(150);
            l.table->Last();
        }
        QCOMPARE(l.table->RecNo(), rows);
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(rows));
    }

    // A few rows whose numbers lie far apart are read whole at the open, as
    // any small table is: the last one is there without a wait.
    void aSmallTableNumberedFarApartIsReadWholeAtTheOpen()
    {
        TempBank bank(600);
        {
            OtherProgram other(bank.Path());
            QCOMPARE(other.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"#\" = \"#\" + 100000 WHERE \"#\" > 300")), SQLITE_OK);
        }
        BankTable t(bank);
        t.table->Open();
        QCOMPARE(t.table->RecordCount(), 600);
        t.table->Last();
        QCOMPARE(t.F(kQuestion)->AsString(), QuestionOf(600));
        QCOMPARE(m_waits, 0);
    }

    // Numbers at both ends of the 64-bit range span more than a signed
    // number holds; the table is read as any other.
    void numbersAtTheEndsOfTheRangeAreRead_data() { AddSizes(); }
    void numbersAtTheEndsOfTheRangeAreRead()
    {
        QFETCH(int, rows);
        TempBank bank(rows);
        {
            OtherProgram other(bank.Path());
            QCOMPARE(other.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"#\" = -9223372036854775807 - 1 WHERE \"#\" = 1;"
                                               " UPDATE \"Одна відповідь\" SET \"#\" = 9223372036854775807 WHERE \"#\" = %1")
                                    .arg(rows)),
                     SQLITE_OK);
        }
        BankTable t(bank);
        t.table->Open();
        QCOMPARE(t.table->RecordCount(), rows);
        QCOMPARE(t.F(kQuestion)->AsString(), QuestionOf(1));
        QCOMPARE(t.F(QStringLiteral("#"))->AsString(), QStringLiteral("-9223372036854775808"));
        t.table->SetRecNo(rows / 2 + 3);
        QCOMPARE(t.F(kQuestion)->AsString(), QuestionOf(rows / 2 + 3));
        t.table->Last();
        QCOMPARE(t.F(kQuestion)->AsString(), QuestionOf(rows));
        QCOMPARE(t.F(QStringLiteral("#"))->AsString(), QStringLiteral("9223372036854775807"));
        QCOMPARE(t.table->RecordCount(), rows);
        QCOMPARE(t.root.Messages(), QStringList());
    }

    // A pool with no thread free (its one thread busy, as one whose threads
    // could not be made): the open counts and reads the rows on its own
    // thread, the rest follows without a thread of the pool, and its read
    // lock goes, so that another program can write.
    void theReadingNeedsNoThreadOfThePool_data() { AddSizes(); }
    void theReadingNeedsNoThreadOfThePool()
    {
        QFETCH(int, rows);
        TempBank bank(rows);
        BusyPool busy;
        auto handle = std::make_shared<SqliteHandle>(OpenBankFile(bank.Path()));
        std::unique_ptr<IDbRecordset> rs = SqliteOpenRecordset(handle, SqliteProbeTable(handle->get(), QStringLiteral("Одна відповідь")), busy.pool);
        QCOMPARE(rs->RowCount(), rows);
        const int question = 1;
        QCOMPARE(rs->Value(0, question).toString(), QuestionOf(1));
        // Nobody asks for a row: the reading is done all the same.
        OtherProgram other(bank.Path());
        sqlite3_busy_timeout(other.get(), 0);
        QTRY_COMPARE(other.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"Відповідь\" = 'Г' WHERE \"#\" = 2")), SQLITE_OK);
        QCOMPARE(rs->Value(rows - 1, question).toString(), QuestionOf(rows));
        QCOMPARE(rs->RowCount(), rows);
        QCOMPARE(rs->Value(1, 6).toString(), SampleQuestion(1).answer);
        rs.reset();
    }

    void aWriteWaitsForTheReadingToEnd_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("rowsAfter");
        for (const int rows : {kOneReading, kTwoReadings}) {
            QTest::addRow("%d rows, post", rows) << rows << QStringLiteral("post") << rows;
            QTest::addRow("%d rows, delete", rows) << rows << QStringLiteral("delete") << rows - 1;
            QTest::addRow("%d rows, insert", rows) << rows << QStringLiteral("insert") << rows + 1;
        }
    }
    void aWriteWaitsForTheReadingToEnd()
    {
        QFETCH(int, rows);
        QFETCH(QString, write);
        QFETCH(int, rowsAfter);
        Loading l(rows);
        QTRY_VERIFY(gated::ReadsInRange() > 0);
        l.table->SetRecNo(2);
        m_openOnWait = true;
        {
            if (write == QLatin1String("delete")) {
                l.table->Delete();
            } else {
                if (write == QLatin1String("insert"))
                    l.table->Insert();
                else
                    l.table->Edit();
                l.F(kQuestion)->SetAsString(QStringLiteral("Нове питання"));
                l.F(kAnswer)->SetAsString(QStringLiteral("Б"));
                l.table->Post();
            }
        }
        QVERIFY(m_waits >= 1);
        QCOMPARE(m_ended, m_waits);
        QCOMPARE(l.table->RecordCount(), rowsAfter);
        OtherProgram bank(l.bank.Path());
        QCOMPARE(bank.Number(QStringLiteral("SELECT count(*) FROM \"Одна відповідь\"")), qint64(rowsAfter));
        const qint64 written = bank.Number(QStringLiteral("SELECT count(*) FROM \"Одна відповідь\" WHERE \"Запитання\" = 'Нове питання'"));
        QCOMPARE(written, write == QLatin1String("delete") ? 0 : 1);
        // The rows after the gate are all there, in their places.
        l.table->Last();
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(rows));
        l.table->SetRecNo(rows / 2 + 7);
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(rows / 2 + 7 + (write == QLatin1String("insert") ? -1 : 0) + (write == QLatin1String("delete") ? 1 : 0)));
    }

    void aCloseDuringTheReadingStopsItAndWritesNothing_data() { AddSizes(); }
    void aCloseDuringTheReadingStopsItAndWritesNothing()
    {
        QFETCH(int, rows);
        auto l = std::make_unique<Loading>(rows);
        QTRY_VERIFY(gated::ReadsInRange() > 0);
        const QString path = l->bank.Path();
        const QByteArray before = Digest(path);
        const Layout layout = LayoutOf(path);
        const int gatedPages = int((layout.indexStart - layout.indexStart / 2) / layout.pageSize);
        {
            gated::OpenLater opening(150);
            l->table->Close();
        }
        QVERIFY(!l->table->Active());
        // The page each reading waited for, and no further.
        QVERIFY2(gated::ReadsInRange() <= 4, qPrintable(QString::number(gated::ReadsInRange())));
        QVERIFY(gatedPages > 10);
        QCOMPARE(Digest(path), before);
        l.reset();
    }

    void anotherProgramsWriteDuringTheReadingWaitsForItsEnd_data() { AddSizes(); }
    void anotherProgramsWriteDuringTheReadingWaitsForItsEnd()
    {
        QFETCH(int, rows);
        Loading l(rows);
        QTRY_VERIFY(gated::ReadsInRange() > 0);
        const int changed = rows - 5;
        int rc = -1;
        // Its commit waits for the reading's read lock; it began while the
        // rows were still being read.
        std::thread other([&] {
            OtherProgram bank(l.bank.Path());
            rc = bank.Exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE \"Одна відповідь\" SET \"Відповідь\" = 'Г' WHERE \"#\" = %1;"
                                          " INSERT INTO \"Одна відповідь\" (\"Запитання\") VALUES ('Чуже питання'); COMMIT")
                               .arg(changed));
        });
        QTest::qWait(100);
        gated::Open();
        other.join();
        QCOMPARE(rc, SQLITE_OK);
        QCOMPARE(l.table->RecordCount(), rows);
        l.table->SetRecNo(changed);
        const QString read = l.F(kAnswer)->AsString();
        QCOMPARE(read, SampleQuestion(changed - 1).answer);
        QVERIFY(read != QLatin1String("Г"));
        l.table->Last();
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(rows));
        // Once the rows are all in, the change is taken in after them: the
        // record shows what the bank holds, and a write to it is checked
        // against those values.
        l.table->SetRecNo(changed);
        QTRY_COMPARE(l.F(kAnswer)->AsString(), QStringLiteral("Г"));
        QTRY_COMPARE(l.table->RecordCount(), rows + 1);
        l.table->Edit();
        l.F(kAnswer)->SetAsString(QStringLiteral("А"));
        l.table->Post();
        OtherProgram bank(l.bank.Path());
        QCOMPARE(bank.Text(QStringLiteral("SELECT \"Відповідь\" FROM \"Одна відповідь\" WHERE \"#\" = %1").arg(changed)),
                 QStringLiteral("А").toUtf8());
    }

    // Another program waiting to commit holds back every new read lock
    // until the reading's end; a question text fetched meanwhile needs none
    // and is the text as the snapshot's rows are.
    void aLongValueFetchedWhileAnotherProgramWaitsToCommit_data() { AddSizes(); }
    void aLongValueFetchedWhileAnotherProgramWaitsToCommit()
    {
        QFETCH(int, rows);
        Loading l(rows, QStringLiteral("Busy Timeout=300"));
        QTRY_VERIFY(gated::ReadsInRange() > 0);
        const int changed = 700;
        int rc = -1;
        std::thread other([&] {
            OtherProgram bank(l.bank.Path());
            rc = bank.Exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE \"Одна відповідь\" SET \"Запитання\" = 'Чуже питання' WHERE \"#\" = %1;"
                                          " COMMIT")
                               .arg(changed));
        });
        const auto joined = qScopeGuard([&] {
            gated::Open();
            other.join();
        });
        QTest::qWait(100);
        l.table->SetRecNo(changed);
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(changed));
        l.table->SetRecNo(changed + 1);
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(changed + 1));
        QCOMPARE(l.wired.root.Messages(), QStringList());
        gated::Open();
        QTRY_COMPARE(rc, SQLITE_OK);
        l.table->Last();
        QCOMPARE(l.F(kQuestion)->AsString(), QuestionOf(rows));
        QCOMPARE(l.table->RecordCount(), rows);
    }

    void aReadingThatFailsKeepsTheRowsReadAndSaysWhy_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("damagedQuarter"); // where in the table a page is damaged
        QTest::newRow("one reading") << kOneReading << 3;
        QTest::newRow("two readings, the second half damaged") << kTwoReadings << 3;
        QTest::newRow("two readings, the first half damaged") << kTwoReadings << 1;
    }
    void aReadingThatFailsKeepsTheRowsReadAndSaysWhy()
    {
        QFETCH(int, rows);
        QFETCH(int, damagedQuarter);
        TempBank bank(rows);
        {
            // A page of rows after those the open reads is damaged.
            const Layout layout = LayoutOf(bank.Path());
            QFile f(bank.Path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(layout.indexStart * damagedQuarter / 4 / layout.pageSize * layout.pageSize));
            f.write(QByteArray(int(layout.pageSize), '\xff'));
        }
        BankTable t(bank);
        t.table->Open();
        QTRY_COMPARE(t.root.Messages().size(), 1);
        QVERIFY2(t.root.Messages().first().contains(QLatin1String("malformed")), qPrintable(t.root.Messages().first()));
        const int kept = t.table->RecordCount();
        // Damage in a first half ends the table there: the second half's rows
        // are not kept behind a gap.
        QVERIFY2(kept >= 1024 && kept < (damagedQuarter < 2 ? rows / 2 : rows), qPrintable(QString::number(kept)));
        // The rows read stay usable: moves, the last one, a write.
        t.table->Last();
        QCOMPARE(t.table->RecNo(), kept);
        QCOMPARE(t.F(kQuestion)->AsString(), QuestionOf(kept));
        t.table->SetRecNo(10);
        t.table->Edit();
        t.F(kAnswer)->SetAsString(QStringLiteral("Г"));
        t.table->Post();
        OtherProgram other(bank.Path());
        QCOMPARE(other.Number(QStringLiteral("SELECT \"Відповідь\" = 'Г' FROM \"Одна відповідь\" WHERE \"#\" = 10")), qint64(1));
    }

    void aMoveWaitingWhenTheReadingFailsEndsAtTheRowsRead_data() { AddSizes(); }
    void aMoveWaitingWhenTheReadingFailsEndsAtTheRowsRead()
    {
        QFETCH(int, rows);
        TempBank bank(rows);
        const Layout layout = LayoutOf(bank.Path());
        {
            QFile f(bank.Path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(layout.indexStart * 3 / 4 / layout.pageSize * layout.pageSize));
            f.write(QByteArray(int(layout.pageSize), '\xff'));
        }
        gated::Close(layout.indexStart / 2 / layout.pageSize * layout.pageSize, layout.indexStart);
        BankTable t(bank);
        t.table->Open();
        QTRY_VERIFY(gated::ReadsInRange() > 0);
        {
            gated::OpenLater opening(150);
            t.table->Last();
        }
        // The rows after the damage are not there: the notice says so and
        // the last record read becomes current.
        QTRY_COMPARE(t.root.Messages().size(), 1);
        const int kept = t.table->RecordCount();
        QVERIFY(kept < rows);
        QCOMPARE(t.table->RecNo(), kept);
        QCOMPARE(t.F(kQuestion)->AsString(), QuestionOf(kept));
    }
};

QTEST_MAIN(TestLoading)
#include "tst_store_loading.moc"
