// quizbank-admin: bank administration. Each command lives in its own
// cmd_<name>.cpp, which describes it (AdminCommand.h), and is named once in
// the table below.

#include "AdminCommand.h"
#include "AdminCommon.h"

#include "base/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

// The commands, in the order `quizbank-admin help` lists them; each is
// described in its own cmd_<name>.cpp (see AdminCommand.h).
extern const AdminCommand kCreateCommand, kUserCommand, kImportCommand, kCheckCommand, kExportPicturesCommand,
    kExportCommand, kPrintCommand, kSetPictureCommand, kListCommand, kBackupCommand,
    kCompactCommand, kServerCommand, kUseCommand;
// Both the lookup and the help text walk this table, so a command missing from it can be neither
// run nor listed. It holds addresses, which are known before any initializer runs, so the order in
// which the command files are initialized does not matter here.
const AdminCommand *const kCommands[] = {
    &kCreateCommand, &kUserCommand,  &kImportCommand,     &kCheckCommand, &kExportPicturesCommand,
    &kExportCommand, &kPrintCommand, &kSetPictureCommand, &kListCommand,
    &kBackupCommand, &kCompactCommand, &kServerCommand, &kUseCommand,
};

namespace {

void PrintHelp()
{
    QString text = QStringLiteral("Usage: quizbank-admin COMMAND [ARGS]\n"
                                  "       quizbank-admin help [COMMAND]\n"
                                  "       quizbank-admin --version\n\n"
                                  "Administration of Quizbank question banks.\n\nCommands:\n");
    for (const AdminCommand *c : kCommands) {
        // A command may have several forms of arguments; each gets its own usage line, and the
        // summary follows once below them.
        for (const char *form : c->forms)
            text += QStringLiteral("  %1 %2\n").arg(QLatin1String(c->name), QString::fromUtf8(form));
        text += QStringLiteral("      %1\n").arg(QString::fromUtf8(c->summary));
    }
    text += QStringLiteral("\nBANK is a question bank file; by default the default bank,\n%1.\n"
                           "'quizbank-admin COMMAND --help' describes a command.\n"
                           "Exit status: 0 success, 1 the work failed, 2 bad usage.\n")
                .arg(QDir::toNativeSeparators(DefaultBankPath()));
    PrintOut(text);
}

// The name must match exactly, case included. Callers dereference the result without a null check,
// which relies on UsageError not returning.
const AdminCommand *FindCommand(const QString &name)
{
    for (const AdminCommand *c : kCommands)
        if (name == QLatin1String(c->name))
            return c;
    UsageError(QStringLiteral("unknown command '%1'; see 'quizbank-admin help'").arg(name));
}

} // namespace

int main(int argc, char **argv)
{
    // print lays out text, which takes the GUI application's fonts; it
    // never shows a window, so it needs no display.
    const bool gui = argc > 1 && qstrcmp(argv[1], "print") == 0;
    // This has to precede the construction of QGuiApplication, which picks its platform plugin
    // from the variable in its constructor.
    if (gui)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(gui ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
    // The list comes from the application object rather than argv, so options that Qt itself
    // consumed are already gone; mid(1) drops the program name.
    QStringList args = app->arguments().mid(1);
    try {
        if (args.isEmpty())
            UsageError(QStringLiteral("no command given; see 'quizbank-admin help'"));
        const QString name = args.takeFirst();
        if (name == QLatin1String("--version")) {
            PrintOut(QStringLiteral("quizbank-admin " QB_VERSION "\n"));
            return ExitOk;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
            // Just the word "help" takes a command name; whatever follows "--help" or "-h" is
            // ignored and the general help is printed.
            if (name == QLatin1String("help") && !args.isEmpty()) {
                if (args.size() > 1)
                    UsageError(QStringLiteral("help takes at most one command; see 'quizbank-admin help'"));
                PrintOut(CommandHelp(*FindCommand(args.first())));
                return ExitOk;
            }
            PrintHelp();
            return ExitOk;
        }
        const AdminCommand *command = FindCommand(name);
        // Tested before run, so a request for help does none of the command's work, whatever other
        // arguments stand beside it.
        if (AsksForHelp(args)) {
            PrintOut(CommandHelp(*command));
            return ExitOk;
        }
        return command->run(args);
    } catch (const AdminError &e) {
        // AdminError brings its own exit status; the two handlers below it end with ExitFailure.
        PrintError(e.message);
        return e.code;
    } catch (const Exception &e) {
        PrintError(e.Message());
        return ExitFailure;
    } catch (const std::exception &e) {
        PrintError(ToException(e).Message());
        return ExitFailure;
    }
}
