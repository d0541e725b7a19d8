/*
 * Starts the reader as a child process and polls it until it ends, handing its output to the sink
 * on the way. Limits work on two levels: resource limits set inside the child before it executes,
 * and checks the parent makes on each turn of its loop. The exit status is judged only after the
 * last output was delivered, so a sink may already hold part of an answer when the exception
 * comes.
 */
#include "store/jet/JetReaderProcess.h"

#include "base/Exception.h"
#include "store/jet/JetProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);
// The longest wait of one loop turn, so a limit is noticed only at the next turn and the child may
// overshoot it a little.
constexpr int kSliceMs = 25;
// Only the beginning of the error text is kept; the rest is still read and dropped, so a chatty
// child cannot fill this process's memory.
constexpr qsizetype kStderrKept = 4096;
const char kReaderName[] = "quizbank-jet-reader";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimit = false; // the sanitizer reserves huge address ranges
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines a macro for the sanitizer, Clang answers through __has_feature; the test is nested
// because a compiler without __has_feature could not parse it in one condition. With the address
// limit off, the loop's check of resident memory still applies.
constexpr bool kAddressSpaceLimit = false;
#else
constexpr bool kAddressSpaceLimit = true;
#endif
#else
constexpr bool kAddressSpaceLimit = true;
#endif

[[noreturn]] void Fail(const QString &message)
{
    throw EOleException(message, kProviderError);
}

// Resident memory of a running process, or -1 when unknown.
qint64 ResidentBytes(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    if (parts.size() < 2)
        return -1;
    bool ok = false;
    const qint64 pages = parts.at(1).toLongLong(&ok);
    // The second field counts pages: 25600 pages of 4096 bytes make 100 MB. The -1 for unknown
    // stays below a non-negative limit, so a failed reading does not stop the run.
    return ok ? pages * qint64(sysconf(_SC_PAGESIZE)) : -1;
}

QString FirstLine(const QByteArray &text)
{
    // Trimming first skips leading blank lines, so "\nbad page\nmore" gives "bad page" and not an
    // empty string.
    const QString s = QString::fromUtf8(text).trimmed();
    const qsizetype end = s.indexOf(QLatin1Char('\n'));
    return (end < 0 ? s : s.left(end)).trimmed();
}

} // namespace

QString JetReaderProgram()
{
    // Next to the running program (the build tree, a test), else in the
    // libexec folder of the prefix the program was installed to.
    const QString dir = QCoreApplication::applicationDirPath();
    // Qt knows this folder only once the application object exists, so that must be created before
    // the first read.
    Q_ASSERT(!dir.isEmpty());
    const QString here = dir + QLatin1Char('/') + QLatin1String(kReaderName);
    if (QFileInfo(here).isExecutable())
        return here;
    // This path is returned without a check; RunJetReader tests that it is executable.
    return QDir::cleanPath(dir + QLatin1Char('/') + QLatin1String(QB_JET_READER_FROM_BINDIR) + QLatin1Char('/')
                           + QLatin1String(kReaderName));
}

QByteArray RunJetReader(const QString &filePath, const QStringList &arguments, const JetOptions &options)
{
    QByteArray output;
    // Each piece is copied, since the view is valid only during the call. When the run fails, the
    // exception drops what was collected.
    RunJetReader(filePath, arguments, options, [&output](QByteArrayView piece) { output.append(piece); });
    return output;
}

// filePath serves the messages only; the file that the child reads must be named in arguments.
void RunJetReader(const QString &filePath, const QStringList &arguments, const JetOptions &options,
                  const std::function<void(QByteArrayView)> &sink)
{
    const QString program = JetReaderProgram();
    if (!QFileInfo(program).isExecutable())
        Fail(QStringLiteral("The Jet reader '%1' is missing; '%2' cannot be read").arg(program, filePath));

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A child that reads its input gets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    const rlim_t memory = rlim_t(options.memoryLimitBytes);
    process.setChildProcessModifier([memory]() {
        // Runs in the child between fork and exec: system calls only.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        // The zero file size does not touch pipes, so standard output still works.
        setrlimit(RLIMIT_FSIZE, &none);
        if (kAddressSpaceLimit) {
            struct rlimit space = {memory, memory};
            setrlimit(RLIMIT_AS, &space);
        }
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(5000))
        Fail(QStringLiteral("The Jet reader '%1' cannot be started: %2").arg(program, process.errorString()));

    qint64 written = 0; // bytes of output so far
    const auto take = [&](const QByteArray &piece) {
        // Counted before delivery: with a limit of 100 and 90 bytes passed on, a piece of 20 is
        // withheld whole.
        written += piece.size();
        if (written > options.outputLimitBytes)
            return false;
        if (!piece.isEmpty())
            sink(piece);
        return true;
    };
    const QString tooMuch = QStringLiteral("Reading '%1' produced more than %2 MB of data; the file may be damaged")
                                .arg(filePath).arg(options.outputLimitBytes >> 20);
    bool over = false;
    QByteArray errors;
    QString stopped;
    QElapsedTimer clock;
    // Started after the child is up, so the launch, which has its own five seconds, does not use
    // up the time limit.
    clock.start();
    QCoreApplication *app = QCoreApplication::instance();
    // Only the application's own thread pumps events; on another thread the loop just waits.
    const bool pumpEvents = app && QThread::currentThread() == app->thread();
    for (;;) {
        // waitForFinished also returns false for a process that has already ended, for example
        // while events were processed; without the state test the loop would go on until the time
        // limit.
        const bool finished = process.waitForFinished(kSliceMs) || process.state() == QProcess::NotRunning;
        if (!over && !take(process.readAllStandardOutput()))
            over = true;
        const QByteArray more = process.readAllStandardError();
        if (errors.size() < kStderrKept)
            errors += more.left(kStderrKept - errors.size());
        // Tested before the limits, so a run that has just ended is not reported as too slow.
        if (finished)
            break;
        if (over) {
            stopped = tooMuch;
        } else if (clock.elapsed() > options.timeLimitMs) {
            stopped = QStringLiteral("Reading '%1' took longer than %2 seconds; the file may be damaged")
                          .arg(filePath).arg(options.timeLimitMs / 1000.0);
        } else if (ResidentBytes(process.processId()) > options.memoryLimitBytes) {
            stopped = QStringLiteral("Reading '%1' needed more than %2 MB of memory; the file may be damaged")
                          .arg(filePath).arg(options.memoryLimitBytes >> 20);
        }
        if (!stopped.isEmpty()) {
            process.kill();
            process.waitForFinished(2000);
            Fail(stopped);
        }
        if (pumpEvents)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Takes what arrived after the loop's last read, and also reports a child that went over the
    // limit and ended in the same turn.
    if (over || !take(process.readAllStandardOutput()))
        Fail(tooMuch);
    // Comes before the exit code, which means nothing after a crash.
    if (process.exitStatus() == QProcess::CrashExit) {
        QString detail = FirstLine(errors);
        Fail(QStringLiteral("The Jet reader stopped unexpectedly while reading '%1'%2; the file may be damaged")
                 .arg(filePath, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail)));
    }
    // Exit status 1 carries the reader's own message in the output; other
    // failures are reported by the caller from what was written.
    if (process.exitCode() != 0 && process.exitCode() != 1) {
        const QString detail = FirstLine(errors);
        Fail(QStringLiteral("The Jet reader failed on '%1' (exit status %2)%3")
                 .arg(filePath)
                 .arg(process.exitCode())
                 .arg(detail.isEmpty() ? QString() : QStringLiteral(": %1").arg(detail)));
    }
}
