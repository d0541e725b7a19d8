#pragma once

// Work on a pool of threads with the results taken in order: each task's
// work runs on a thread of Qt Concurrent's pool, then its completion on the
// thread that added it, in the order the tasks were added. Export and import
// decode and encode pictures this way while the main thread reads and
// writes. At most `window` tasks with work (and 4,096 tasks in all) are in
// flight, so memory stays bounded by that many of the largest picture.
// What a task's work throws leaves Add or Finish in the task's turn, on the
// adding thread.

#include <QFuture>
#include <QThreadPool>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

class InOrderTasks
{
public:
    explicit InOrderTasks(int threads = 3, int window = 8);
    ~InOrderTasks(); // waits for the work in flight; completions not yet run are dropped
    InOrderTasks(const InOrderTasks &) = delete;
    InOrderTasks &operator=(const InOrderTasks &) = delete;

    // `work` may be empty; it and `done` may throw.
    void Add(std::function<void()> work, std::function<void()> done);
    // Runs the completions still in flight.
    void Finish();

private:
    struct Task
    {
        QFuture<void> future; // none for a task without work
        std::shared_ptr<std::exception_ptr> failure;
        std::function<void()> done;
    };
    void TakeFirst();

    QThreadPool m_pool;
    int m_window;
    int m_working = 0; // tasks with work in flight
    std::deque<Task> m_inFlight;
};
