// The gated file layer: a shim over the default SQLite file layer.

#include "GatedFiles.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace gated {
namespace {

// One gate shared by all files and threads; its fields are read and written only under lock.
struct Gate
{
    std::mutex lock;
    std::condition_variable opened;
    bool closed = false;
    // The range includes from and excludes to: with 4096 and 8192, a read at 4096 is held and one
    // at 8192 is not.
    qint64 from = 0;
    qint64 to = 0;
    int reads = 0;
};

Gate &TheGate()
{
    static Gate gate;
    return gate;
}

// Null until Install has run, which is also how Install knows it was called before.
sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_shim;

struct ShimFile
{
    // Must stay first: SQLite hands back a pointer to this member, and the methods cast it to the
    // whole struct.
    sqlite3_file base;
    sqlite3_file *real; // right behind this struct
    bool readOnly;
};

sqlite3_file *Real(sqlite3_file *f) { return reinterpret_cast<ShimFile *>(f)->real; }

int Read(sqlite3_file *f, void *buf, int amount, sqlite3_int64 offset)
{
    // Only files opened read-only meet the gate, so a writing connection goes on while readers are
    // held.
    if (reinterpret_cast<ShimFile *>(f)->readOnly) {
        Gate &g = TheGate();
        std::unique_lock<std::mutex> hold(g.lock);
        if (offset >= g.from && offset < g.to) {
            ++g.reads;
            // Waiting releases the lock, so Open and ReadsInRange can run meanwhile. The read is
            // counted before it waits, and counted even when the gate is open.
            g.opened.wait(hold, [&] { return !g.closed; });
        }
    }
    return Real(f)->pMethods->xRead(Real(f), buf, amount, offset);
}

int CloseFile(sqlite3_file *f)
{
    sqlite3_file *real = Real(f);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int Write(sqlite3_file *f, const void *b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xWrite(Real(f), b, n, o); }
int Truncate(sqlite3_file *f, sqlite3_int64 n) { return Real(f)->pMethods->xTruncate(Real(f), n); }
int Sync(sqlite3_file *f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file *f, sqlite3_int64 *n) { return Real(f)->pMethods->xFileSize(Real(f), n); }
int Lock(sqlite3_file *f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int Unlock(sqlite3_file *f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int CheckReserved(sqlite3_file *f, int *out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file *f, int op, void *arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file *f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int Characteristics(sqlite3_file *f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file *f, int i, int n, int e, void volatile **p) { return Real(f)->pMethods->xShmMap(Real(f), i, n, e, p); }
int ShmLock(sqlite3_file *f, int o, int n, int fl) { return Real(f)->pMethods->xShmLock(Real(f), o, n, fl); }
void ShmBarrier(sqlite3_file *f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file *f, int del) { return Real(f)->pMethods->xShmUnmap(Real(f), del); }

// Version 2 methods: no memory-mapped reads, so that every read comes here.
const sqlite3_io_methods kMethods = {
    2, CloseFile, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReserved, FileControl, SectorSize,
    Characteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, nullptr, nullptr,
};

int OpenFile(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *shim = reinterpret_cast<ShimFile *>(f);
    shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
    shim->readOnly = (flags & SQLITE_OPEN_READONLY) != 0;
    // SQLite calls xClose only when pMethods is set, so it is set below only if the real file has
    // methods to close with.
    shim->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    if (shim->real->pMethods)
        shim->base.pMethods = &kMethods;
    return rc;
}

} // namespace

void Install()
{
    // A second run would find the shim as the default layer and make it forward to itself.
    if (g_real)
        return;
    g_real = sqlite3_vfs_find(nullptr);
    // The copy keeps the real layer's other functions; only the name, file size and open function
    // are replaced.
    g_shim = *g_real;
    g_shim.zName = "gated";
    // SQLite allocates this many bytes per file, enough for the shim struct and the real file
    // behind it.
    g_shim.szOsFile = int(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.xOpen = OpenFile;
    sqlite3_vfs_register(&g_shim, 1);
}

void Close(qint64 from, qint64 to)
{
    Gate &g = TheGate();
    std::lock_guard<std::mutex> hold(g.lock);
    g.closed = true;
    g.from = from;
    g.to = to;
    // The count starts over with each closing.
    g.reads = 0;
}

void Open()
{
    Gate &g = TheGate();
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.closed = false;
    }
    g.opened.notify_all();
}

int ReadsInRange()
{
    Gate &g = TheGate();
    std::lock_guard<std::mutex> hold(g.lock);
    return g.reads;
}

struct OpenLater::Private
{
    std::thread thread;
};

OpenLater::OpenLater(int milliseconds)
    : d(new Private)
{
    // The delay is captured by value, since the thread outlives the constructor.
    d->thread = std::thread([milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        Open();
    });
}

OpenLater::~OpenLater()
{
    // Waits until the gate has been opened; destroying a thread that is still joinable would end
    // the program.
    d->thread.join();
    delete d;
}

} // namespace gated
