// Killing a writer at a moment of its write.

#include "KillWhenFileAppears.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace qbtest {

// Polls for the file in steps of about 0.2 ms while Qt has the child as running and the timeout
// lasts, then waits the delay and sends SIGKILL.
bool KillWhenFileAppears(const QString &program, const QStringList &arguments, const QString &file, int delayMs,
                         QByteArray *output, int timeoutMs)
{
    QProcess child;
    child.start(program, arguments);
    if (!child.waitForStarted())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(file) && child.state() == QProcess::Running && clock.elapsed() < timeoutMs)
        QThread::usleep(200);
    bool killed = false;
    if (child.state() == QProcess::Running && QFile::exists(file)) {
        QThread::msleep(delayMs);
        ::kill(pid_t(child.processId()), SIGKILL);
        killed = true;
    }
    child.waitForFinished(timeoutMs);
    if (output)
        *output = child.readAllStandardOutput();
    // A child that ended by itself during the delay has a normal exit status, so having sent the
    // signal is not enough for true.
    return killed && child.exitStatus() == QProcess::CrashExit;
}

} // namespace qbtest
