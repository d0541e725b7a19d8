#pragma once

// How a quizbank-admin command describes itself: its name, its usage forms,
// a one-line summary, a description and its options. `quizbank-admin help`,
// every `COMMAND --help` and every usage error are written from it, so they
// read the same for every command:
//
//   Usage: quizbank-admin NAME FORM
//          quizbank-admin NAME FORM2
//
//   DESCRIPTION
//
//   BANK is a question bank file; by default the default bank, <path>.
//   (or, for a command without BANK: The default bank ... is <path>.)
//
//   Options:
//     --opt VALUE   what it does
//     --help        show this help
//
// A command that works on a bank names it as the operand BANK (optional,
// the default bank when left out); each form lists every option it takes.
// A new command: a cmd_<name>.cpp defining its `AdminCommand`, and one line
// in main.cpp's table.

#include <QString>
#include <QStringList>

#include <vector>

struct AdminOption
{
    const char *spelling; // "--table NAME"
    const char *help;     // "the question table (default ...)"
};

struct AdminCommand
{
    const char *name;                  // "check"
    std::vector<const char *> forms;   // what follows the name, one per way of calling it
    const char *summary;               // one line for `quizbank-admin help`
    const char *description;           // the paragraphs of `--help`, lines ending in "\n"
    std::vector<AdminOption> options;  // without --help, which every command has
    bool takesBank;                    // names the operand BANK
    int (*run)(const QStringList &args);
};

// "Usage: quizbank-admin NAME FORM" and its other forms, one per line.
QString CommandUsage(const AdminCommand &command);
// The whole text of `quizbank-admin NAME --help`.
QString CommandHelp(const AdminCommand &command);
// True when the arguments ask for the command's help (--help or -h before "--").
bool AsksForHelp(const QStringList &args);
// A usage error (exit 2) of the command: "<problem>; see 'quizbank-admin NAME --help'".
[[noreturn]] void CommandUsageError(const AdminCommand &command, const QString &problem);
