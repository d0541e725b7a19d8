// The stand-ins for the C library's calls that change files. No system
// header that declares them is included here, so that their definitions do
// not meet the library's own declarations (which may name them otherwise).

#include "FaultyCalls.h"

#include <QList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <ctime>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

extern "C" {
pid_t getpid(void);
ssize_t readlink(const char *path, char *buf, size_t size);
}

namespace faulty {
namespace {

struct Target
{
    QByteArray call;
    QByteArray ending;
    int nth = 0;
    bool half = false;
};

Target g_target;
std::atomic<int> g_seen{0};
int g_slowMs = 0;

template <typename F>
F Real(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

QByteArray NameOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    // readlink adds no terminating zero, so the name is built from the returned length; on failure
    // it is empty.
    const ssize_t n = ::readlink(link, path, sizeof path);
    QByteArray name = n > 0 ? QByteArray(path, int(n)) : QByteArray();
    // A directory's name gets a closing slash, so an ending with "/" picks syncs of a directory
    // and not of a file.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        name += '/';
    return name;
}

// SIGKILL cannot be caught, so no destructor or exit handler runs and no buffered data is flushed.
[[noreturn]] void Die()
{
    ::kill(getpid(), SIGKILL);
    for (;;)
        ;
}

// Whether this call is the one to die at.
bool IsTarget(const char *call, const QByteArray &name)
{
    if (g_target.call != call || !name.endsWith(g_target.ending))
        return false;
    // Only calls that match both name and ending are counted, from 1; the atomic counter lets just
    // one thread reach nth.
    return ++g_seen == g_target.nth;
}

void Slow(int microseconds)
{
    if (microseconds <= 0)
        return;
    // Whole seconds are split off because nanosleep refuses nanoseconds of 1000000000 or more:
    // 1500000 gives 1 s and 500000000 ns.
    struct timespec t {microseconds / 1000000, long(microseconds % 1000000) * 1000L};
    ::nanosleep(&t, nullptr);
}

} // namespace

// "pwrite@.mdb#3/half" gives call "pwrite", ending ".mdb", nth 3 and half set: the third matching
// write is cut short.
bool KillAt(const QByteArray &spec)
{
    const int at = spec.indexOf('@');
    const int hash = spec.indexOf('#');
    if (at <= 0 || hash < at)
        return false;
    QByteArray count = spec.mid(hash + 1);
    g_target.half = count.endsWith("/half");
    if (g_target.half)
        count.chop(5);
    bool ok = false;
    g_target.nth = count.toInt(&ok);
    g_target.call = spec.left(at);
    g_target.ending = spec.mid(at + 1, hash - at - 1);
    return ok && g_target.nth > 0;
}

void SlowSyncs(int milliseconds) { g_slowMs = milliseconds; }

} // namespace faulty

using faulty::Die;
using faulty::IsTarget;
using faulty::NameOf;
using faulty::Real;

namespace {

template <typename Off>
ssize_t Write(const char *call, int fd, const void *buf, size_t n, Off offset)
{
    using Fn = ssize_t (*)(int, const void *, size_t, Off);
    static const Fn real = Real<Fn>(call);
    // pwrite64 counts as "pwrite" too, so one count covers both.
    if (IsTarget("pwrite", NameOf(fd))) {
        // A torn write: of 4096 bytes 2048 are passed on before the kill. A single byte has no
        // half and is not written.
        if (faulty::g_target.half && n > 1)
            real(fd, buf, n / 2, offset);
        Die();
    }
    // A write waits a quarter of a sync's delay.
    faulty::Slow(faulty::g_slowMs * 250);
    return real(fd, buf, n, offset);
}

int Sync(const char *call, int fd)
{
    using Fn = int (*)(int);
    static const Fn realFsync = Real<Fn>("fsync");
    static const Fn realFdatasync = Real<Fn>("fdatasync");
    // Both syncs share one count, and the kill comes before the real sync.
    if (IsTarget("fsync", NameOf(fd)))
        Die();
    faulty::Slow(faulty::g_slowMs * 1000);
    // The second letter tells "fsync" from "fdatasync".
    return (call[1] == 's' ? realFsync : realFdatasync)(fd);
}

template <typename Off>
int Truncate(const char *call, int fd, Off length)
{
    using Fn = int (*)(int, Off);
    static const Fn real = Real<Fn>(call);
    if (IsTarget("ftruncate", NameOf(fd)))
        Die();
    return real(fd, length);
}

} // namespace

extern "C" {

ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset) { return Write("pwrite", fd, buf, n, offset); }
ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t offset) { return Write("pwrite64", fd, buf, n, offset); }
int fsync(int fd) { return Sync("fsync", fd); }
int fdatasync(int fd) { return Sync("fdatasync", fd); }
int ftruncate(int fd, off_t length) { return Truncate("ftruncate", fd, length); }
int ftruncate64(int fd, off64_t length) { return Truncate("ftruncate64", fd, length); }

int unlink(const char *path)
{
    using Fn = int (*)(const char *);
    static const Fn real = Real<Fn>("unlink");
    // The path is matched as the caller gave it, and the file still exists at the kill.
    if (IsTarget("unlink", QByteArray(path)))
        Die();
    return real(path);
}

} // extern "C"
