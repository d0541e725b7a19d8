#pragma once

// A child process the admin benchmarks run and measure: its wall time and
// its peak resident memory (from wait4).

#include <QString>
#include <QStringList>

struct Child
{
    double seconds = 0;
    double peakMiB = 0;
    int status = -1;
};

// Runs args (the program looked up in PATH) with standard output to `out`
// and standard error to /dev/null.
Child RunChild(const QStringList &args, const QString &out = QStringLiteral("/dev/null"));
