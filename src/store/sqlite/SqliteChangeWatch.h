#pragma once

// Notices that another connection has committed to a bank while a table of
// it is open, and has the table's rows read again. The opening thread asks
// the bank's handle for its data version (PRAGMA data_version, which moves
// when another connection commits) a few times a second, from its event
// loop when it has nothing else to do; when it moved, the rows are read on a
// thread of Qt Concurrent's pool, one reading at a time, through a reading
// of their own, and handed back to the opening thread's event loop.

#include "SqliteHandle.h"

#include "store/db/DbRefresh.h"

#include <atomic>
#include <functional>
#include <memory>

struct sqlite3;

class SqliteChangeWatch
{
public:
    // Reads the rows through the reading given, on a pool thread, handing
    // them on in parts as it goes (so that a large table is never held twice
    // over); false when stop was set meanwhile. Raises the layer's error.
    using Deliver = std::function<void(std::shared_ptr<FreshRows> part)>;
    using Read = std::function<bool(SqliteHandle &reading, const std::atomic<bool> &stop, const Deliver &deliver)>;
    // On the opening thread: whether the rows read may be taken in now, and
    // the taking in.
    using Ready = std::function<bool()>;
    using Arrived = std::function<void(const FreshRows &part)>;

    // Notes the bank's data version now: a commit from here on is noticed.
    SqliteChangeWatch(const SqliteHandle &bank, Read read, Ready ready, Arrived arrived);
    // Waits for a reading under way, told to stop.
    ~SqliteChangeWatch();
    SqliteChangeWatch(const SqliteChangeWatch &) = delete;
    SqliteChangeWatch &operator=(const SqliteChangeWatch &) = delete;

    // The rows are read again at the next turn, whether or not the data
    // version moved.
    void ReadAgain();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
