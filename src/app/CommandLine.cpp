// The editor's command-line options, read by Qt's command-line parser.

#include "CommandLine.h"

#include "store/db/ConnectionString.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Both passes over the command line build this same setup, so they agree on which options exist.
// parser is declared first because help and version are initialised from calls on it.
struct Options
{
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;

    Options()
        : help(parser.addHelpOption())
        , version(parser.addVersionOption())
    {
        // "-platform" and the other options of Qt's own are single words.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral(
            "Edits a bank of single-answer test questions in one window. BANK is a bank file, an Access\n"
            "(Jet) file, which opens read-only, or a link file naming a server; without it the editor\n"
            "opens the default place, ~/.local/share/quizbank/Питання.mdb."));
        // Shapes the help text only: the parser does not enforce the count, so ReadStartRequest
        // checks it.
        parser.addPositionalArgument(QStringLiteral("BANK"), QStringLiteral("the bank to open in place of the default place"),
                                     QStringLiteral("[BANK]"));
    }
};

void Write(FILE *stream, const QString &text)
{
    // The length written is that of the encoded bytes, which for Cyrillic text can exceed the
    // number of characters.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void AnswerInformationOptions(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options;
    // Qt's own options are not known yet: only the ones answered here count.
    (void)options.parser.parse(arguments);
    // addHelpOption returns only the --help option, so --help-all, which it registers too, is
    // looked up by name.
    const bool helpAll = options.parser.optionNames().contains(QStringLiteral("help-all"));
    if (!helpAll && !options.parser.isSet(options.help) && !options.parser.isSet(options.version))
        return;
    // The parser's answers name the program and its version through Qt's
    // core application object, which needs no display.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quizbank"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QB_VERSION));
    // process() exits with an error on an unknown option, as Qt's own still are here, so it gets a
    // fresh list.
    if (helpAll)
        options.parser.process(QStringList{arguments.first(), QStringLiteral("--help-all")});
    if (options.parser.isSet(options.help))
        options.parser.showHelp(0);
    // showHelp ends the process, so this is reached only for --version, and ends it as well.
    options.parser.showVersion();
}

StartRequest ReadStartRequest(const QStringList &arguments)
{
    StartRequest request;
    Options options;
    // Unlike in the first pass, a failed parse counts: Qt's own options are already removed from
    // these arguments.
    if (!options.parser.parse(arguments)) {
        request.usageError = options.parser.errorText();
    } else if (options.parser.positionalArguments().size() > 1) {
        request.usageError = QStringLiteral("Only one bank can be opened at a time.");
    } else if (options.parser.positionalArguments().size() == 1) {
        const QString bank = options.parser.positionalArguments().first();
        // An explicit empty argument (quizbank "") still counts as one positional argument, so it
        // is rejected here and not taken for no bank.
        if (bank.isEmpty() || !BankConnectionString(bank, request.connectionString))
            request.usageError = QStringLiteral("'%1': such a file name cannot be given as a data source.").arg(bank);
    }
    return request;
}

int ReportUsageError(const QString &error)
{
    Write(stderr, QStringLiteral("quizbank: %1\nTry 'quizbank --help'.\n").arg(error));
    return 2;
}
