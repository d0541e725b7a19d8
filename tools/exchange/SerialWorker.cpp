/*
 * Runs posted jobs one at a time, in order, on a single thread of its own. Post blocks while the
 * queue is full, and Drain waits until it is empty and no job runs. A job's exception drops the
 * jobs queued behind it and is rethrown once, from the next Post or Drain. Destruction discards
 * jobs not yet started, so call Drain first when they matter.
 */
#include "SerialWorker.h"

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

struct SerialWorker::Private
{
    int capacity = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool running = false; // a job is being run
    bool stop = false;
    std::exception_ptr failure;
    std::thread thread;

    void Run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stop || !jobs.empty(); });
            if (stop)
                return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            running = true;
            // Released while the job runs, so Post can go on filling the queue.
            lock.unlock();
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            running = false;
            if (error) {
                failure = error;
                jobs.clear();
            }
            // Post, Drain and this thread wait on one condition variable for different things, so
            // all are woken.
            changed.notify_all();
        }
    }

    void RethrowFailure(std::unique_lock<std::mutex> &lock)
    {
        if (failure) {
            std::exception_ptr error = failure;
            failure = nullptr;
            lock.unlock();
            std::rethrow_exception(error);
        }
    }
};

SerialWorker::SerialWorker(int capacity) : d(std::make_unique<Private>())
{
    Q_ASSERT(capacity > 0);
    d->capacity = capacity;
    d->thread = std::thread([this] { d->Run(); });
}

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
        d->jobs.clear();
    }
    d->changed.notify_all();
    d->thread.join();
}

void SerialWorker::Post(std::function<void()> job)
{
    std::unique_lock lock(d->mutex);
    // The running job has left the queue and is not counted: with capacity 2, three jobs can be
    // held.
    d->changed.wait(lock, [&] { return int(d->jobs.size()) < d->capacity || d->failure; });
    // On a failure the new job is not queued.
    d->RethrowFailure(lock);
    d->jobs.push_back(std::move(job));
    d->changed.notify_all();
}

void SerialWorker::Drain()
{
    std::unique_lock lock(d->mutex);
    d->changed.wait(lock, [&] { return (d->jobs.empty() && !d->running) || d->failure; });
    d->RethrowFailure(lock);
}
