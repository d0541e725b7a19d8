// quizbank-admin list [BANK] [--grep TEXT]: number, answer and the first
// line of each question; with --grep only those whose text or options hold
// TEXT, letter case ignored (Cyrillic included).

#include "AdminCommon.h"
#include "QuestionBank.h"

#include "base/Exception.h"

#include <cstdio>

namespace {

const char kListHelp[] =
    "usage: quizbank-admin list [--grep TEXT] [BANK]\n"
    "\n"
    "Lists the number, the answer and the first line of every question of BANK\n"
    "(default: the default bank), one a line, separated by tabs.\n"
    "\n"
    "options:\n"
    "  --grep TEXT   only questions whose text or options contain TEXT (letter\n"
    "                case ignored)\n"
    "  --help        show this help\n"
    "Exit status 1 when --grep finds nothing.\n";

} // namespace

int CmdList(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--grep"), QStringLiteral("--help")}, {QStringLiteral("--grep")});
    if (a.Has(QStringLiteral("--help"))) {
        PrintOut(QString::fromUtf8(kListHelp));
        return ExitOk;
    }
    if (a.operands.size() > 1)
        UsageError(QStringLiteral("usage: quizbank-admin list [--grep TEXT] [BANK]; see 'quizbank-admin list --help'"));
    const QString bank = a.operands.isEmpty() ? DefaultBankPath() : a.operands[0];
    const bool filter = a.Has(QStringLiteral("--grep"));
    const QString pattern = a.Value(QStringLiteral("--grep"));
    int shown = 0;
    try {
        ForEachBankRow(
            bank,
            [&](const BankRow &row) {
                const Question &q = row.question;
                if (filter) {
                    bool found = q.text.contains(pattern, Qt::CaseInsensitive);
                    for (const QString &o : q.options)
                        found = found || o.contains(pattern, Qt::CaseInsensitive);
                    if (!found)
                        return true;
                }
                QString first = q.text.section(u'\n', 0, 0);
                first.replace(u'\t', u' ');
                const QString line = QStringLiteral("%1\t%2\t%3\n").arg(q.number).arg(q.answer, first);
                std::fputs(line.toUtf8().constData(), stdout);
                ++shown;
                return true;
            },
            false);
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    std::fflush(stdout);
    return shown || !filter ? ExitOk : ExitFailure;
}
