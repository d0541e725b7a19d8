#pragma once

// The editor's command line: `quizbank [BANK]`, `--help` and `--version`.
// Without arguments the program does as ever: the window's stored
// connection names the bank.

#include <QString>
#include <QStringList>

// Answers --help (--help-all) or --version on standard output and ends the
// program with status 0; does nothing for any other command line. Needs no display: call
// it before the application object exists.
void AnswerInformationOptions(int argc, char **argv);

// What the command line asks once the application object has taken Qt's
// own options from it (QCoreApplication::arguments(), the program first).
struct StartRequest
{
    // The connection string for the bank named, empty for none.
    QString connectionString;
    // A usage error: the program ends without a window.
    QString usageError;
};
StartRequest ReadStartRequest(const QStringList &arguments);

// Writes a usage error and a pointer to --help to standard error; returns
// the exit status of bad usage, 2.
int ReportUsageError(const QString &error);
