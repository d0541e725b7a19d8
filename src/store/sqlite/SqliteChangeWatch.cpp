// The bank's data version asked on a timer of the opening thread, and the
// reading of the rows on Qt Concurrent's pool.

#include "SqliteChangeWatch.h"
#include "SqliteStatement.h"

#include "base/Exception.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <sqlite3.h>

namespace {

// How often the data version is asked: a change shows well within a second,
// and an idle window spends next to nothing on it.
constexpr int kAskEveryMs = 200;

qint64 DataVersion(sqlite3 *db)
{
    SqliteStatement st(db, QStringLiteral("PRAGMA data_version"));
    return st.Step() ? sqlite3_column_int64(st.get(), 0) : 0;
}

} // namespace

struct SqliteChangeWatch::Private
{
    const SqliteHandle &bank;
    Read read;
    Ready ready;
    Arrived arrived;
    QObject context;
    QTimer timer;
    QFutureWatcher<bool> watcher;
    std::atomic<bool> stop{false};
    qint64 version = 0;
    bool due = false;     // the rows are to be read again
    bool reading = false; // a reading is under way

    Private(const SqliteHandle &b, Read r, Ready y, Arrived a)
        : bank(b), read(std::move(r)), ready(std::move(y)), arrived(std::move(a))
    {
    }

    void Tick()
    {
        if (reading)
            return;
        try {
            const qint64 now = DataVersion(bank.get());
            if (now != version) {
                version = now;
                due = true;
            }
            if (!due || !ready())
                return;
            // The reading is begun here, on the bank's own thread; it reads
            // on the pool.
            auto reader = std::make_shared<SqliteHandle>(bank.OpenReader());
            due = false;
            reading = true;
            watcher.setFuture(QtConcurrent::run([this, reader]() -> bool {
                try {
                    return read(*reader, stop, [this](std::shared_ptr<FreshRows> part) {
                        QMetaObject::invokeMethod(&context, [this, part] { TakeIn(*part); }, Qt::QueuedConnection);
                    });
                } catch (const std::exception &) {
                    return false; // read again at the next turn
                }
            }));
        } catch (const std::exception &) {
            // The bank cannot be asked now (locked, gone): asked again later.
        }
    }

    void Finished()
    {
        reading = false;
        if (!watcher.future().result())
            due = !stop.load();
    }

    // A part of the rows read, on the opening thread (before Finished: the
    // parts were queued before the reading ended).
    void TakeIn(const FreshRows &part)
    {
        if (stop.load())
            return;
        try {
            arrived(part);
        } catch (const std::exception &) {
            due = true; // nothing crosses the event loop; read again
        }
    }
};

SqliteChangeWatch::SqliteChangeWatch(const SqliteHandle &bank, Read read, Ready ready, Arrived arrived)
    : d(std::make_unique<Private>(bank, std::move(read), std::move(ready), std::move(arrived)))
{
    d->version = DataVersion(bank.get());
    QObject::connect(&d->watcher, &QFutureWatcher<bool>::finished, &d->context, [this] { d->Finished(); });
    QObject::connect(&d->timer, &QTimer::timeout, &d->context, [this] { d->Tick(); });
    d->timer.start(kAskEveryMs);
}

SqliteChangeWatch::~SqliteChangeWatch()
{
    d->stop.store(true);
    d->timer.stop();
    d->watcher.disconnect();
    d->watcher.waitForFinished();
}

void SqliteChangeWatch::ReadAgain() { d->due = true; }
