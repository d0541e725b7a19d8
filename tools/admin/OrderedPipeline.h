#pragma once

// Work on a few threads with the results taken in order: each item's work
// runs on a worker thread, then its completion on the thread that added
// it, in the order the items were added. Export and import use it to
// decode and encode pictures while the main thread reads and writes. At
// most `window` items with work (and 4,096 items in all) are in flight, so
// memory stays bounded by that many of the largest picture.

#include <functional>
#include <memory>

class OrderedPipeline
{
public:
    explicit OrderedPipeline(int workers = 3, int window = 8);
    ~OrderedPipeline(); // waits for the workers; completions not yet run are dropped
    OrderedPipeline(const OrderedPipeline &) = delete;
    OrderedPipeline &operator=(const OrderedPipeline &) = delete;

    // `work` (may be empty) must not throw; `done` may, and the exception
    // leaves Add or Finish.
    void Add(std::function<void()> work, std::function<void()> done);
    // Runs the completions still in flight.
    void Finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
