// Work on Qt Concurrent's threads taken in order: completions run on the
// adding thread in the order added, what a task's work throws reaches the
// adding thread in that task's turn, and the tasks in flight stay bounded.

#include "exchange/InOrderTasks.h"

#include <QThread>
#include <QtTest>

#include <stdexcept>

class TestInOrderTasks : public QObject
{
    Q_OBJECT

private slots:
    void completionsRunInOrderOnTheAddingThread()
    {
        InOrderTasks tasks(3, 4);
        QList<int> order;
        QThread *const adding = QThread::currentThread();
        bool allOnAddingThread = true;
        for (int i = 0; i < 200; ++i) {
            std::function<void()> work;
            if (i % 3 != 0) // some tasks have no work
                work = [i] { QThread::usleep(unsigned((200 - i) % 7) * 100); };
            tasks.Add(std::move(work), [&, i] {
                order << i;
                allOnAddingThread = allOnAddingThread && QThread::currentThread() == adding;
            });
        }
        tasks.Finish();
        QList<int> expected;
        for (int i = 0; i < 200; ++i)
            expected << i;
        QCOMPARE(order, expected);
        QVERIFY(allOnAddingThread);
    }

    void aWorkersExceptionReachesTheAddingThreadInItsTurn_data()
    {
        QTest::addColumn<int>("failing");
        QTest::newRow("the first") << 0;
        QTest::newRow("one in the middle") << 17;
        QTest::newRow("the last") << 39;
    }
    void aWorkersExceptionReachesTheAddingThreadInItsTurn()
    {
        QFETCH(int, failing);
        InOrderTasks tasks(3, 2);
        QList<int> done;
        QString caught;
        try {
            for (int i = 0; i < 40; ++i)
                tasks.Add([i, failing] {
                    if (i == failing)
                        throw std::runtime_error("picture " + std::to_string(i));
                }, [&done, i] { done << i; });
            tasks.Finish();
        } catch (const std::runtime_error &e) {
            caught = QString::fromUtf8(e.what());
        }
        QCOMPARE(caught, QStringLiteral("picture %1").arg(failing));
        // Every task before the failing one completed, none after it.
        QList<int> expected;
        for (int i = 0; i < failing; ++i)
            expected << i;
        QCOMPARE(done, expected);
    }

    void theWorkInFlightStaysWithinTheWindow()
    {
        // Add waits for the oldest task once `window` of them are in flight:
        // tasks added whose completion has not run never exceed it.
        const int window = 3;
        InOrderTasks tasks(4, window);
        int added = 0, done = 0, most = 0;
        for (int i = 0; i < 60; ++i) {
            tasks.Add([] { QThread::usleep(300); }, [&done] { ++done; });
            ++added;
            most = std::max(most, added - done);
        }
        tasks.Finish();
        QCOMPARE(done, 60);
        QVERIFY2(most <= window, qPrintable(QString::number(most)));
    }
};

QTEST_GUILESS_MAIN(TestInOrderTasks)
#include "tst_in_order_tasks.moc"
