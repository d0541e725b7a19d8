// Work handed to a thread pool and taken back while no thread has begun it.

#include "PoolTask.h"

#include <QException>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>

// What the pool's thread and the one who handed the work over share: which
// of them has the work.
struct PoolTask::Shared
{
    enum State { Queued, Begun, TakenBack };
    std::atomic<int> state{Queued};
    std::function<void()> work;
};

PoolTask::PoolTask(QThreadPool &pool, std::function<void()> work)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->work = std::move(work);
    m_future = QtConcurrent::run(&pool, [shared = m_shared] {
        int queued = Shared::Queued;
        if (shared->state.compare_exchange_strong(queued, Shared::Begun))
            shared->work();
    });
}

PoolTask::~PoolTask()
{
    if (!m_shared || TakeBack())
        return;
    try {
        m_future.waitForFinished();
    } catch (...) {
        // Nobody asked for its outcome.
    }
}

PoolTask::PoolTask(PoolTask &&other) noexcept
    : m_shared(std::move(other.m_shared))
    , m_future(std::move(other.m_future))
{
}

PoolTask &PoolTask::operator=(PoolTask &&other) noexcept
{
    if (this != &other) {
        PoolTask old(std::move(*this));
        m_shared = std::move(other.m_shared);
        m_future = std::move(other.m_future);
    }
    return *this;
}

bool PoolTask::TakeBack()
{
    if (!m_shared)
        return false;
    int queued = Shared::Queued;
    if (!m_shared->state.compare_exchange_strong(queued, Shared::TakenBack))
        return false;
    // The pool may still run its part later: it finds the work taken back.
    m_shared.reset();
    m_future = QFuture<void>();
    return true;
}

void PoolTask::Finish()
{
    if (!m_shared)
        return;
    const std::shared_ptr<Shared> shared = m_shared;
    if (TakeBack()) {
        const std::function<void()> work = std::move(shared->work);
        work();
        return;
    }
    QFuture<void> future = std::move(m_future);
    m_shared.reset();
    try {
        future.waitForFinished();
    } catch (const QUnhandledException &e) {
        // Qt carries an exception of any other class inside its own.
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}
