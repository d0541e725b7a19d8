#pragma once

// Runs quizbank-jet-reader once and returns its standard output, or hands
// it on piece by piece as it arrives. The child
// gets a memory limit, no core file and no file writes; it is stopped when it
// runs past the time limit, grows past the memory limit or writes more than
// the output limit. Meanwhile the caller's event loop keeps running (user
// input excluded), so windows keep painting. Every failure raises
// EOleException naming the file.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct JetOptions;

// Where the reader is: next to the running program, else in the installed
// libexec folder found from the running program's folder (bin/../libexec/quizbank).
QString JetReaderProgram();

QByteArray RunJetReader(const QString &filePath, const QStringList &arguments, const JetOptions &options);
// Each piece of the output goes to sink as it arrives, after it was found
// within the output limit; the run's own failures are raised after the
// pieces the reader wrote.
void RunJetReader(const QString &filePath, const QStringList &arguments, const JetOptions &options,
                  const std::function<void(QByteArrayView)> &sink);
