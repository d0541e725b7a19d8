/*
 * Spawns a program, blocks until it ends, and takes its exit status and memory peak from that one
 * wait.
 */
#include "ChildProcess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <vector>

extern char **environ;

Child RunChild(const QStringList &args, const QString &out)
{
    std::vector<QByteArray> storage;
    for (const QString &a : args)
        storage.push_back(QFile::encodeName(a));
    // These pointers borrow the buffers in storage, which must stay unchanged until the spawn.
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child c;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // No child exists to wait for; the defaults go back, with status -1.
    if (spawned != 0)
        return c;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    c.seconds = clock.nsecsElapsed() / 1e9;
    // Linux gives ru_maxrss in KiB: 51200 becomes 50 MiB.
    c.peakMiB = usage.ru_maxrss / 1024.0;
    // Death by a signal also yields -1, so a nonzero test catches it.
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}
