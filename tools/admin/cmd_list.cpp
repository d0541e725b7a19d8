// quizbank-admin list [BANK] [--grep TEXT]: number, answer and the first
// line of each question; with --grep only those whose text or options hold
// TEXT, letter case ignored (Cyrillic included).

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "QuestionBank.h"
#include "ServerOptions.h"

#include "base/Exception.h"

#include <cstdio>

// Prints one tab-separated line per question to standard output. CmdList takes the server login
// out of the arguments, parses what is left, picks the bank and lets ForEachBankRow hand it the
// rows, filtering and printing inside the callback. The count of printed lines serves only to
// choose the exit status.
int CmdList(const QStringList &args);

extern const AdminCommand kListCommand = {
    "list",
    {"[--grep TEXT] [--user NAME] [--password-stdin] [BANK]"},
    "number, answer and first line of each question",
    "Lists the number, the answer and the first line of every question of BANK,\n"
    "one a line, separated by tabs. BANK is a bank file or a server's\n"
    "postgresql:// URI.\n"
    "Exit status 1 when --grep finds nothing.\n",
    {{"--grep TEXT", "only questions whose text or options contain TEXT (letter\ncase ignored)"}, kServerUserOption, kServerPasswordOption},
    true,
    CmdList};

int CmdList(const QStringList &given)
{
    QStringList args = given;
    const ServerLogin login = TakeServerLogin(args);
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--grep")}, {QStringLiteral("--grep")});
    if (a.operands.size() > 1)
        CommandUsageError(kListCommand, QStringLiteral("list takes at most one bank"));
    const QString bank = a.operands.isEmpty() ? DefaultBankPath() : a.operands[0];
    RefuseLoginForFile(kListCommand, bank, login);
    // Kept apart from the pattern because --grep "" is still a filter: an empty pattern is
    // contained in every text, so all questions are listed.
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
                // Text "a\tb\nc" comes out as "a b": a tab left in would add a fourth field to the
                // line.
                QString first = q.text.section(u'\n', 0, 0);
                first.replace(u'\t', u' ');
                // Answer and first line go into one arg call, so a "%3" inside the answer is not
                // taken for a placeholder.
                const QString line = QStringLiteral("%1\t%2\t%3\n").arg(q.number).arg(q.answer, first);
                std::fputs(line.toUtf8().constData(), stdout);
                ++shown;
                return true;
            },
            false, login);
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    std::fflush(stdout);
    // Without --grep an empty bank still counts as success.
    return shown || !filter ? ExitOk : ExitFailure;
}
