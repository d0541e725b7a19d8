/*
 * Runs jobs on worker threads and hands their results back in the order of adding, with two deques
 * of shared items under one mutex. An item with work goes on `queue`, where the next free worker
 * takes it, and also on `inFlight`, which keeps the order. The adding thread takes items from the
 * front of `inFlight`, waiting there if the first is not ready.
 */
#include "OrderedPipeline.h"

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct OrderedPipeline::Private
{
    struct Item
    {
        std::function<void()> work;
        std::function<void()> done;
        bool ready = false;
    };
    static constexpr int kMaxItems = 4096;

    int window = 0;
    // Counts an item until TakeFirst removes it, so finished work whose result still waits its
    // turn takes up the window too.
    int working = 0; // items with work in flight
    std::mutex mutex;
    std::condition_variable work;  // an item waits for a worker, or stop
    std::condition_variable ready; // an item's work is done
    std::deque<std::shared_ptr<Item>> inFlight; // in order
    std::deque<std::shared_ptr<Item>> queue;    // not yet taken by a worker
    bool stop = false;
    std::vector<std::thread> threads;

    void Work()
    {
        std::unique_lock lock(mutex);
        while (true) {
            work.wait(lock, [&] { return stop || !queue.empty(); });
            if (queue.empty())
                return;
            std::shared_ptr<Item> item = queue.front();
            queue.pop_front();
            // Unlocked while the work runs, or the workers would take turns instead of running
            // side by side.
            lock.unlock();
            item->work();
            lock.lock();
            item->ready = true;
            ready.notify_all();
        }
    }

    // Runs the first item's completion once its work is done.
    void TakeFirst(std::unique_lock<std::mutex> &lock)
    {
        std::shared_ptr<Item> first = inFlight.front();
        ready.wait(lock, [&] { return first->ready; });
        // Off the deque before done() runs: if that throws, the item is gone and a later Finish
        // goes on with the next one.
        inFlight.pop_front();
        if (first->work)
            --working;
        lock.unlock();
        struct Relock
        {
            std::unique_lock<std::mutex> &lock;
            ~Relock() { lock.lock(); }
        } relock{lock};
        first->done();
    }
};

OrderedPipeline::OrderedPipeline(int workers, int window) : d(std::make_unique<Private>())
{
    Q_ASSERT(workers > 0 && window > 0);
    d->window = window;
    for (int i = 0; i < workers; ++i)
        d->threads.emplace_back([this] { d->Work(); });
}

OrderedPipeline::~OrderedPipeline()
{
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
        // Items not yet started are dropped, so a worker finishes just the one in hand, finds the
        // queue empty and returns.
        d->queue.clear();
    }
    d->work.notify_all();
    for (std::thread &t : d->threads)
        t.join();
}

void OrderedPipeline::Add(std::function<void()> work, std::function<void()> done)
{
    auto item = std::make_shared<Private::Item>();
    item->work = std::move(work);
    item->done = std::move(done);
    std::unique_lock lock(d->mutex);
    if (item->work) {
        ++d->working;
        d->queue.push_back(item);
        d->work.notify_one();
    } else {
        item->ready = true;
    }
    d->inFlight.push_back(item);
    // With a window of 8, the ninth item with work makes `working` 9 and blocks here until the
    // first is done and handed out.
    while (!d->inFlight.empty() &&
           (d->inFlight.front()->ready || d->working > d->window || int(d->inFlight.size()) > Private::kMaxItems))
        d->TakeFirst(lock);
}

void OrderedPipeline::Finish()
{
    std::unique_lock lock(d->mutex);
    while (!d->inFlight.empty())
        d->TakeFirst(lock);
}
