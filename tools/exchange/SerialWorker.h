#pragma once

// One background thread that runs posted jobs in order: import hands the
// bank's inserts to it so that reading the file and writing the bank go on
// at the same time. At most `capacity` jobs wait; Post blocks beyond that.
// A job's exception stops the jobs after it and leaves the next Post or
// Drain.

#include <functional>
#include <memory>

class SerialWorker
{
public:
    explicit SerialWorker(int capacity = 256);
    ~SerialWorker(); // drops the jobs still waiting, then stops
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void Post(std::function<void()> job);
    // Waits until every posted job has run.
    void Drain();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
