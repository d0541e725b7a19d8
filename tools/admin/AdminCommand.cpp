/*
 * Builds the texts with which a command explains itself, all from its AdminCommand: the usage
 * lines, the help page and the hint at the end of a usage error. The help page begins with the
 * usage text, so the two cannot drift apart. Nothing is printed here: texts are returned, and a
 * usage error is thrown through UsageError.
 */
#include "AdminCommand.h"

#include "AdminCommon.h"

#include <QDir>

#include <algorithm>

namespace {

const char kProgram[] = "quizbank-admin";

} // namespace

QString CommandUsage(const AdminCommand &command)
{
    Q_ASSERT(!command.forms.empty());
    QString text;
    for (const char *form : command.forms) {
        // Later forms are indented by seven spaces, the length of "Usage: ", so the program names
        // line up.
        text += text.isEmpty() ? QStringLiteral("Usage: ") : QStringLiteral("       ");
        text += QStringLiteral("%1 %2 %3\n").arg(QLatin1String(kProgram), QLatin1String(command.name), QString::fromUtf8(form));
    }
    return text;
}

QString CommandHelp(const AdminCommand &command)
{
    QString text = CommandUsage(command) + u'\n' + QString::fromUtf8(command.description);
    const QString place = QDir::toNativeSeparators(DefaultBankPath());
    if (command.takesBank)
        text += QStringLiteral("\nBANK is a question bank file; by default the default bank,\n%1.\n").arg(place);
    else
        text += QStringLiteral("\nThe default bank, the one the editor opens, is\n%1.\n").arg(place);
    std::vector<AdminOption> options = command.options;
    // Added to a copy, before the width is measured, so --help is aligned with the rest.
    options.push_back({"--help", "show this help"});
    qsizetype width = 0;
    for (const AdminOption &o : options)
        width = std::max(width, QString::fromUtf8(o.spelling).size());
    text += QStringLiteral("\nOptions:\n");
    for (const AdminOption &o : options) {
        const QString help = QString::fromUtf8(o.help);
        QString lines;
        // Further lines of a help text start under the first: two leading spaces, the column and
        // three spaces make width + 5, or 17 for a width of 12.
        for (const QString &line : help.split(u'\n'))
            lines += (lines.isEmpty() ? QString() : u'\n' + QString(width + 5, u' ')) + line;
        text += QStringLiteral("  %1   %2\n").arg(QString::fromUtf8(o.spelling), -int(width)).arg(lines);
    }
    return text;
}

bool AsksForHelp(const QStringList &args)
{
    for (const QString &a : args) {
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return true;
    }
    return false;
}

void CommandUsageError(const AdminCommand &command, const QString &problem)
{
    UsageError(QStringLiteral("%1; see '%2 %3 --help'").arg(problem, QLatin1String(kProgram), QLatin1String(command.name)));
}
