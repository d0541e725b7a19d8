#pragma once

// A thread pool whose one thread is busy until the object goes: nothing
// handed to it begins meanwhile, as in a pool whose thread could not be made
// (Qt's pool then never begins what it gave that thread). For tests of work
// that must not depend on a thread of the pool.

#include <QSemaphore>
#include <QThreadPool>

class BusyPool
{
public:
    BusyPool()
    {
        pool.setMaxThreadCount(1);
        pool.start([this] { m_release.acquire(); });
    }
    ~BusyPool()
    {
        m_release.release();
        pool.waitForDone();
    }
    BusyPool(const BusyPool &) = delete;
    BusyPool &operator=(const BusyPool &) = delete;

    QThreadPool pool;

private:
    QSemaphore m_release;
};
