#pragma once

// What the commands of quizbank-admin share: exit codes, error output,
// option parsing and the default bank.

#include <QString>
#include <QStringList>

enum AdminExit { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

// A failure of the work (exit 1) or of the command line (exit 2), with a
// one-line message.
struct AdminError
{
    AdminExit code;
    QString message;
};
[[noreturn]] void UsageError(const QString &message);
[[noreturn]] void WorkError(const QString &message);

// Writes "quizbank-admin: <message>" as one line on standard error.
void PrintError(const QString &message);
// Writes text to standard output.
void PrintOut(const QString &text);

// The bank the editor opens by default: the data source of its stored
// connection string, mapped to this machine.
QString DefaultBankPath();

// Splits arguments into options (starting with "--") and operands; an
// option not in `known` is a usage error. "--" ends the options.
struct ParsedArgs
{
    QStringList options;
    QStringList operands;
    QString Value(const QString &option) const; // for "--opt=value" forms
    bool Has(const QString &option) const;
};
ParsedArgs ParseArgs(const QStringList &args, const QStringList &known);
// The same, the options in `valued` taking a value as "--opt VALUE" too.
ParsedArgs ParseArgs(const QStringList &args, const QStringList &known, const QStringList &valued);

// On a terminal, asks question (on standard error) and reads the answer:
// true for one starting with "y". False when there is no terminal.
bool ConfirmOnTerminal(const QString &question);

// Reads a password: from standard input (one line) when fromStdin, otherwise
// from the terminal without echo (twice when confirm, both must match).
QString ReadPassword(bool fromStdin, bool confirm);
