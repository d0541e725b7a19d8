// quizbank-admin: bank administration. Each command lives in its own
// cmd_<name>.cpp and has one line in the table below.

#include "AdminCommon.h"

#include "base/Exception.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

// X(function, command name, usage, one-line description)
#define QB_ADMIN_COMMANDS(X)                                                                                          \
    X(CmdCreate, "create", "create [--demo] [PATH]", "make a new question bank (default: the default bank)")         \
    X(CmdUser, "user", "user add NAME | passwd NAME | remove NAME | list  [--bank PATH] [--password-stdin]",          \
      "administer the accounts of a bank")                                                                          \
    X(CmdImport, "import", "import [--table NAME] [--codepage N] [--unwrap-ole-bitmaps] SRC.mdb [DEST] | import [--format FORMAT] [--append] IN [DEST]", "convert an Access (Jet) table, or read questions, into a bank") \
    X(CmdCheck, "check", "check [--table NAME] [--field NAME] [BANK]", "list the questions whose picture cannot be read") \
    X(CmdExportPictures, "export-pictures", "export-pictures [--table NAME] [--field NAME] [--force] [BANK] DIR", "write every readable picture as DIR/<number>.png") \
    X(CmdExport, "export", "export --format moodle|gift|aiken|qti|csv [--pictures DIR] [BANK] OUT", "write the questions for a learning platform") \
    X(CmdPrint, "print", "print [--answers] [--shuffle SEED] [BANK] OUT.pdf", "print a test sheet (A4 PDF), with --answers an answer key") \
    X(CmdSetPicture, "set-picture", "set-picture [BANK] NUMBER FILE | set-picture [BANK] NUMBER --clear", "store an image as a question's picture") \
    X(CmdList, "list", "list [--grep TEXT] [BANK]", "number, answer and first line of each question") \
    X(CmdBackup, "backup", "backup [BANK] DEST", "a consistent copy of a bank, also while the editor has it open") \
    X(CmdCompact, "compact", "compact [BANK]", "lay the bank's file out anew, its rows together ahead of the pictures") \
    X(CmdServer, "server", "server init URI | server push [BANK] URI | server pull URI [BANK]", "a bank on a PostgreSQL server") \
    X(CmdUse, "use", "use URI|BANK", "make the editor open a server bank or another bank file")

#define QB_DECLARE_COMMAND(fn, name, usage, help) int fn(const QStringList &args);
QB_ADMIN_COMMANDS(QB_DECLARE_COMMAND)

namespace {

struct Command
{
    const char *name;
    int (*run)(const QStringList &args);
    const char *usage;
    const char *help;
};

#define QB_COMMAND_ENTRY(fn, name, usage, help) {name, fn, usage, help},
const Command kCommands[] = {QB_ADMIN_COMMANDS(QB_COMMAND_ENTRY)};

void PrintHelp()
{
    QString text = QStringLiteral("Usage: quizbank-admin COMMAND [ARGS]\n\n"
                                  "Administration of quizbank question banks.\n\nCommands:\n");
    for (const Command &c : kCommands)
        text += QStringLiteral("  %1\n      %2\n").arg(QString::fromUtf8(c.usage), QString::fromUtf8(c.help));
    text += QStringLiteral("\n'quizbank-admin COMMAND --help' describes a command.\n"
                           "Exit status: 0 success, 1 the work failed, 2 bad usage.\n");
    PrintOut(text);
}

} // namespace

int main(int argc, char **argv)
{
    // print lays out text, which takes the GUI application's fonts; it
    // never shows a window, so it needs no display.
    const bool gui = argc > 1 && qstrcmp(argv[1], "print") == 0;
    if (gui)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(gui ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
    QStringList args = app->arguments().mid(1);
    try {
        if (args.isEmpty())
            UsageError(QStringLiteral("no command given; see 'quizbank-admin --help'"));
        const QString name = args.takeFirst();
        if (name == QLatin1String("--version")) {
            PrintOut(QStringLiteral("quizbank-admin " QB_VERSION "\n"));
            return ExitOk;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
            PrintHelp();
            return ExitOk;
        }
        for (const Command &c : kCommands)
            if (name == QLatin1String(c.name))
                return c.run(args);
        UsageError(QStringLiteral("unknown command '%1'; see 'quizbank-admin --help'").arg(name));
    } catch (const AdminError &e) {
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
