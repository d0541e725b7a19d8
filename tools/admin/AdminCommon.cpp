/*
 * Gives the commands their common ground: reading arguments, asking at the terminal, reporting
 * errors and finding the default bank. UsageError and WorkError throw an AdminError with the exit
 * code and message, so the functions here need no error result. Prompts and errors go to stderr,
 * which leaves stdout to the output of the command. Lines are read through std::cin throughout, so
 * successive reads share one buffer.
 */
#include "AdminCommon.h"

#include "store/db/DbLayer.h"

#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The stored connection string of the editor's main window.
const char16_t *const kStoredConnectionString =
    u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\del\\4\\Питання.mdb;Persist Security Info=False";

termios g_savedTerminal;
// The handler restores the terminal only when this is set; ReadLineNoEcho sets and clears it
// around its read.
volatile sig_atomic_t g_terminalChanged = 0;

void RestoreTerminal(int signal)
{
    if (g_terminalChanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    // With the default action back, raising the signal again ends the process by that signal, and
    // its parent sees the true cause.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

QString ReadLineNoEcho(const char *prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios t;
    if (tcgetattr(STDIN_FILENO, &t) != 0)
        WorkError(QStringLiteral("Cannot read the password from the terminal"));
    g_savedTerminal = t;
    auto oldInt = std::signal(SIGINT, RestoreTerminal);
    auto oldTerm = std::signal(SIGTERM, RestoreTerminal);
    t.c_lflag &= tcflag_t(~ECHO);
    // TCSAFLUSH also discards input typed before the prompt, so it cannot become part of the
    // password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
    g_terminalChanged = 1;
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    // Restored before the result is checked, so that the error thrown below leaves the terminal
    // echoing.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_terminalChanged = 0;
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    // The user's Enter was not echoed, so the line is ended here.
    std::fputs("\n", stderr);
    if (!ok)
        WorkError(QStringLiteral("No password was given"));
    const QString result = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return result;
}

} // namespace

void UsageError(const QString &message) { throw AdminError{ExitUsage, message}; }
void WorkError(const QString &message) { throw AdminError{ExitFailure, message}; }

void PrintError(const QString &message)
{
    QString line = message;
    line.replace(u'\n', u' ');
    line.replace(u'\r', u' ');
    std::fprintf(stderr, "quizbank-admin: %s\n", line.toLocal8Bit().constData());
}

void PrintOut(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

QString DefaultBankPath()
{
    return DbFileFromConnectionString(QString::fromUtf16(kStoredConnectionString));
}

// The first match wins, and the "=" keeps "--table" from matching "--tables=x". An option left out
// and one with an empty value both give an empty string; Has tells them apart.
QString ParsedArgs::Value(const QString &option) const
{
    for (const QString &o : options)
        if (o.startsWith(option + u'='))
            return o.mid(option.size() + 1);
    return QString();
}

bool ParsedArgs::Has(const QString &option) const
{
    for (const QString &o : options)
        if (o == option || o.startsWith(option + u'='))
            return true;
    return false;
}

ParsedArgs ParseArgs(const QStringList &args, const QStringList &known)
{
    return ParseArgs(args, known, {});
}

// With "--table" known and valued, "--table X bank" gives the option "--table=X" and the operand
// "bank". Both spellings are stored with "=", the form Value looks for.
ParsedArgs ParseArgs(const QStringList &args, const QStringList &known, const QStringList &valued)
{
    ParsedArgs out;
    bool endOfOptions = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!endOfOptions && a == QLatin1String("--")) {
            endOfOptions = true;
            continue;
        }
        if (!endOfOptions && a.startsWith(QLatin1String("--"))) {
            const QString name = a.section(u'=', 0, 0);
            if (!known.contains(name))
                UsageError(QStringLiteral("unknown option '%1'").arg(name));
            // "--opt VALUE" as well as "--opt=VALUE"
            if (!a.contains(u'=') && valued.contains(name)) {
                if (i + 1 >= args.size())
                    UsageError(QStringLiteral("option '%1' needs a value").arg(name));
                // The next argument is taken as the value whatever it looks like, even "--".
                out.options << name + u'=' + args[++i];
                continue;
            }
            out.options << a;
            continue;
        }
        // A lone "-" is an operand. "-h" ends here as an error, so a request for help has to be
        // looked for before parsing.
        if (!endOfOptions && a.startsWith(u'-') && a.size() > 1)
            UsageError(QStringLiteral("unknown option '%1'").arg(a));
        out.operands << a;
    }
    return out;
}

bool ConfirmOnTerminal(const QString &question)
{
    // The question goes to stderr and the answer comes from stdin, so both must be terminals;
    // otherwise the answer is no.
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO))
        return false;
    std::fprintf(stderr, "%s [y/N] ", question.toLocal8Bit().constData());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line))
        return false;
    // Only the first character counts: "yes" agrees, an empty line does not.
    return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

QString ReadPassword(bool fromStdin, bool confirm)
{
    if (fromStdin) {
        std::string line;
        // An empty line is an empty password; only input that ends with nothing read is an error.
        if (!std::getline(std::cin, line) && line.empty())
            WorkError(QStringLiteral("No password on standard input"));
        // getline leaves the carriage return of a CRLF line in place.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const QString result = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
        std::fill(line.begin(), line.end(), '\0');
        return result;
    }
    if (!isatty(STDIN_FILENO))
        UsageError(QStringLiteral("no terminal to read the password from; use --password-stdin"));
    const QString first = ReadLineNoEcho("Password: ");
    if (confirm) {
        const QString second = ReadLineNoEcho("Repeat the password: ");
        if (first != second)
            WorkError(QStringLiteral("The passwords do not match"));
    }
    return first;
}
