/*
 * Encodes pictures on worker threads while the rows keep their order. Add puts a slot for the row
 * on `inFlight`, and on `queue` too when there is a picture to encode. A worker fills in the PNG
 * or the error text and marks the slot ready; Add and Finish then pass slots from the front to
 * `done`. The mutex guards the deques, the counter and the ready flags, but is released while
 * encoding and during the callback.
 */
#include "PicturePipeline.h"

#include "PngEncoder.h"
#include "QuestionPictures.h"

#include "base/Exception.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct PicturePipeline::Private
{
    struct Slot
    {
        EncodedRow item;
        bool picture = false;
        // Hands the slot over: until it is set the worker alone uses `item`, afterwards the adding
        // thread does. It is set and read under the mutex.
        bool ready = false;
    };

    std::function<void(const EncodedRow &)> done;
    int window = 0;       // pictures in flight at most
    int pictures = 0;     // pictures in flight
    static constexpr int kMaxRows = 4096; // rows in flight at most
    std::mutex mutex;
    std::condition_variable work;  // a slot waits for a worker, or stop
    std::condition_variable ready; // a slot was encoded
    std::deque<std::shared_ptr<Slot>> inFlight; // in order
    std::deque<std::shared_ptr<Slot>> queue;    // not yet taken by a worker
    bool stop = false;
    std::vector<std::thread> threads;

    void Work()
    {
        // One encoder per worker, as it keeps its compressor and buffers from picture to picture
        // and so cannot be shared between threads.
        PngEncoder encoder;
        std::unique_lock lock(mutex);
        while (true) {
            work.wait(lock, [&] { return stop || !queue.empty(); });
            if (queue.empty())
                return;
            std::shared_ptr<Slot> slot = queue.front();
            queue.pop_front();
            lock.unlock();
            EncodedRow &item = slot->item;
            try {
                item.png = FieldPictureToPng(item.row.picture, encoder);
            } catch (const Exception &e) {
                // An unreadable picture does not stop the export: the row still comes out in its
                // place, with this text and an empty `png`.
                item.pictureError = e.Message();
            }
            item.row.picture = QByteArray(); // no longer needed
            lock.lock();
            slot->ready = true;
            ready.notify_all();
        }
    }

    // Hands out the first row once it is encoded.
    void TakeFirst(std::unique_lock<std::mutex> &lock)
    {
        std::shared_ptr<Slot> first = inFlight.front();
        ready.wait(lock, [&] { return first->ready; });
        inFlight.pop_front();
        if (first->picture)
            --pictures;
        lock.unlock();
        // Called without the mutex, so workers go on encoding while the row is written out.
        done(first->item);
        lock.lock();
    }
};

PicturePipeline::PicturePipeline(std::function<void(const EncodedRow &)> done, int workers, int window)
    : d(std::make_unique<Private>())
{
    Q_ASSERT(workers > 0 && window > 0);
    d->done = std::move(done);
    d->window = window;
    for (int i = 0; i < workers; ++i)
        d->threads.emplace_back([this] { d->Work(); });
}

PicturePipeline::~PicturePipeline()
{
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
        d->queue.clear();
    }
    d->work.notify_all();
    for (std::thread &t : d->threads)
        t.join();
}

void PicturePipeline::Add(const BankRow &row)
{
    auto slot = std::make_shared<Private::Slot>();
    slot->item.row = row;
    std::unique_lock lock(d->mutex);
    if (row.picture.isEmpty()) {
        slot->ready = true; // nothing to encode
    } else {
        slot->picture = true;
        ++d->pictures;
        d->queue.push_back(slot);
        d->work.notify_one();
    }
    d->inFlight.push_back(slot);
    // A ready row at the front leaves at once. Behind a slow picture, rows without one pile up
    // until 4,096 are exceeded, while pictures block sooner: with a window of 8, the ninth waits
    // for the first.
    while (!d->inFlight.empty() && (d->inFlight.front()->ready || d->pictures > d->window ||
                                    int(d->inFlight.size()) > Private::kMaxRows))
        d->TakeFirst(lock);
}

void PicturePipeline::Finish()
{
    std::unique_lock lock(d->mutex);
    while (!d->inFlight.empty())
        d->TakeFirst(lock);
}
