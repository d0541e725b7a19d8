#pragma once

// Runs quizbank-jet-reader once and returns its standard output. The child
// gets a memory limit, no core file and no file writes; it is stopped when it
// runs past the time limit, grows past the memory limit or writes more than
// the output limit. Meanwhile the caller's event loop keeps running (user
// input excluded), so windows keep painting. Every failure raises
// EOleException naming the file.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct JetOptions;

// Where the reader is: next to the running program, else in the installed
// libexec folder found from the running program's folder (bin/../libexec/quizbank).
QString JetReaderProgram();

QByteArray RunJetReader(const QString &filePath, const QStringList &arguments, const JetOptions &options);
