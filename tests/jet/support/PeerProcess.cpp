// Running a peer reader: see PeerProcess.h.

#include "PeerProcess.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace qbtest {

// Starts the program, ends its input, waits for it within the limit and then collects both output
// streams. A failed start or a timeout returns early with only error set, while a bad exit still
// hands back what was printed.
PeerRun RunPeer(const QString &program, const QStringList &arguments, int timeoutMs)
{
    PeerRun run;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    const QString shown = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    p.start(program, arguments);
    if (!p.waitForStarted()) {
        run.error = QStringLiteral("%1 did not start: %2").arg(shown, p.errorString());
        return run;
    }
    // A program that reads standard input sees its end at once instead of waiting until the time
    // limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        run.error = QStringLiteral("%1 did not finish in %2 ms").arg(shown).arg(timeoutMs);
        return run;
    }
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    // A crash has no exit code of its own and is shown as -1.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        run.error = QStringLiteral("%1 failed (exit %2): %3")
                        .arg(shown)
                        .arg(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1)
                        .arg(QString::fromUtf8(run.err).trimmed());
    return run;
}

} // namespace qbtest
