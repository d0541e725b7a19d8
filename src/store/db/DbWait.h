#pragma once

// Waits the user sees: a call that has to wait for rows still being read in
// the background says so while it waits. The window installs an indicator
// (the busy cursor); with none installed a wait shows nothing.

#include <functional>

// Called with true when a wait begins and with false when it ends, on the
// thread that waits.
using DbWaitIndicator = std::function<void(bool waiting)>;
void DbInstallWaitIndicator(DbWaitIndicator indicator);

// The indicator shown for the life of the object.
class DbWaiting
{
public:
    DbWaiting();
    ~DbWaiting();
    DbWaiting(const DbWaiting &) = delete;
    DbWaiting &operator=(const DbWaiting &) = delete;
};
