#pragma once

// Work handed to a thread pool (Qt Concurrent) that never depends on a
// thread of the pool: until one of its threads has begun the work, the one
// who handed it over can take it back, and do it itself or leave it. A pool
// whose threads are all busy, or one that could not make its thread (Qt's
// pool then never runs what it gave that thread), never begins it; nothing
// waits for such a thread for ever. An exception the work throws on the
// pool's thread comes back through its future to the one who finishes it.

#include <QFuture>

#include <functional>
#include <memory>

class QThreadPool;

class PoolTask
{
public:
    PoolTask() = default;
    // Hands work to pool. Throws (std::bad_alloc) when it cannot even be
    // queued; nothing is then handed over.
    PoolTask(QThreadPool &pool, std::function<void()> work);
    // Takes the work back, or waits for it when a thread has begun it (an
    // exception it threw is then dropped).
    ~PoolTask();
    PoolTask(PoolTask &&other) noexcept;
    PoolTask &operator=(PoolTask &&other) noexcept;
    PoolTask(const PoolTask &) = delete;
    PoolTask &operator=(const PoolTask &) = delete;

    // Whether work is handed over and neither finished nor taken back.
    bool Pending() const { return m_shared != nullptr; }
    // Takes the work back when no thread has begun it: it then never runs
    // on the pool, and this task holds nothing more. False when a thread
    // has begun it, or nothing is pending.
    bool TakeBack();
    // The work done: here, when no thread has begun it, else by waiting for
    // the thread. Rethrows the work's exception either way.
    void Finish();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    QFuture<void> m_future;
};
