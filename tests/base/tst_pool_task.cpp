// Work handed to a thread pool: done on the pool's thread when one is free,
// done here when none begins it, never done twice, and its exception back
// with the one who finishes it.

#include "BusyPool.h"

#include "base/Exception.h"
#include "base/PoolTask.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

class TestPoolTask : public QObject
{
    Q_OBJECT

private slots:
    void theWorkIsDoneOnceWhereAThreadIsFree_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("a thread free") << false;
        QTest::newRow("no thread free") << true;
    }
    void theWorkIsDoneOnceWhereAThreadIsFree()
    {
        QFETCH(bool, busy);
        BusyPool busyPool;
        QThreadPool free;
        QThreadPool &pool = busy ? busyPool.pool : free;
        std::atomic<int> runs{0};
        std::atomic<QThread *> ranOn{nullptr};
        PoolTask task(pool, [&] {
            ++runs;
            ranOn = QThread::currentThread();
        });
        if (!busy)
            QTRY_COMPARE(runs.load(), 1); // begun by the pool's thread
        task.Finish();
        QCOMPARE(runs.load(), 1);
        QCOMPARE(ranOn.load() == QThread::currentThread(), busy);
        QVERIFY(!task.Pending());
    }

    // Taken back, it never runs, also once the pool has a thread again.
    void workTakenBackNeverRuns()
    {
        std::atomic<int> runs{0};
        {
            BusyPool busy;
            PoolTask task(busy.pool, [&] { ++runs; });
            QVERIFY(task.TakeBack());
            QVERIFY(!task.TakeBack());
            task.Finish();
        }
        QCOMPARE(runs.load(), 0);
    }

    // Begun, it cannot be taken back; its end is waited for.
    void workBegunIsWaitedFor()
    {
        QThreadPool pool;
        QSemaphore begun, release;
        std::atomic<bool> ended{false};
        PoolTask task(pool, [&] {
            begun.release();
            release.acquire();
            ended = true;
        });
        begun.acquire();
        QVERIFY(!task.TakeBack());
        release.release();
        task.Finish();
        QVERIFY(ended.load());
    }

    // The work's exception, of its own class, comes back to the one who
    // finishes it, from the pool's thread and from this one.
    void theWorksExceptionComesBack_data() { theWorkIsDoneOnceWhereAThreadIsFree_data(); }
    void theWorksExceptionComesBack()
    {
        QFETCH(bool, busy);
        BusyPool busyPool;
        QThreadPool free;
        PoolTask task(busy ? busyPool.pool : free, [] { throw EDatabaseError(QStringLiteral("no more")); });
        QString message;
        try {
            task.Finish();
        } catch (const EDatabaseError &e) {
            message = e.Message();
        }
        QCOMPARE(message, QStringLiteral("no more"));
    }
};

QTEST_GUILESS_MAIN(TestPoolTask)
#include "tst_pool_task.moc"
