/*
 * Runs a child process within a time limit and returns its exit code with both output streams read
 * as UTF-8.
 */
#include "AdminRun.h"

#include <QFile>
#include <QProcess>

Run Program(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    p.waitForStarted();
    // Closes the child's input, so that a program reading it meets end of file.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Run Admin(const QStringList &args)
{
    return Program(QStringLiteral(QB_ADMIN_EXE), args);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
