/*
 * Keeps a queue in the order of adding, and takes tasks only from its front, so a finished task
 * waits behind a slower one. Add takes what is ready or over the limits, Finish takes the rest.
 */
#include "InOrderTasks.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr size_t kMaxTasks = 4096;

} // namespace

InOrderTasks::InOrderTasks(int threads, int window) : m_window(window)
{
    Q_ASSERT(threads > 0 && window > 0);
    m_pool.setMaxThreadCount(threads);
}

InOrderTasks::~InOrderTasks()
{
    m_pool.waitForDone();
}

void InOrderTasks::Add(std::function<void()> work, std::function<void()> done)
{
    Task task;
    task.done = std::move(done);
    if (work) {
        task.failure = std::make_shared<std::exception_ptr>();
        // The task and its work share the exception slot, so it stays valid when the task is
        // moved.
        task.future = QtConcurrent::run(&m_pool, [work = std::move(work), failure = task.failure] {
            try {
                work();
            } catch (...) {
                *failure = std::current_exception();
            }
        });
        ++m_working;
    }
    m_inFlight.push_back(std::move(task));
    while (!m_inFlight.empty()) {
        const Task &first = m_inFlight.front();
        const bool ready = !first.failure || first.future.isFinished();
        // With a window of 8, a ninth task with work makes Add wait for the first.
        if (!ready && m_working <= m_window && m_inFlight.size() <= kMaxTasks)
            break;
        TakeFirst();
    }
}

void InOrderTasks::Finish()
{
    while (!m_inFlight.empty())
        TakeFirst();
}

void InOrderTasks::TakeFirst()
{
    // Off the queue before anything can throw, so a later call goes on with the next task.
    Task first = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    if (first.failure) {
        first.future.waitForFinished();
        --m_working;
        if (*first.failure)
            std::rethrow_exception(*first.failure);
    }
    first.done();
}
