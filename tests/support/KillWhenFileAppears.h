#pragma once

// The other side of the tests of writes cut short: a writer program started
// and killed with SIGKILL a moment after a file it makes (its journal)
// appears, as a crash or a power cut would stop it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qbtest {

// Starts program with arguments and kills it delayMs after file appears; a
// program that ends first, or whose file does not appear within timeoutMs,
// is let finish. True when it was killed while running. What it printed
// on its standard output goes to *output when given.
bool KillWhenFileAppears(const QString &program, const QStringList &arguments, const QString &file, int delayMs,
                         QByteArray *output = nullptr, int timeoutMs = 60000);

} // namespace qbtest
