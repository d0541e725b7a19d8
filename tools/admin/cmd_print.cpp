// quizbank-admin print [BANK] OUT.pdf: a test sheet to print (A4 PDF),
// with --answers a last page with the answer key, with --shuffle SEED the
// questions and options in an order drawn from SEED.

#include "AdminCommon.h"
#include "PictureTable.h"
#include "QuestionBank.h"
#include "QuestionPictures.h"
#include "TestSheet.h"

#include "base/Exception.h"

#include <QDir>

#include <cstdio>

namespace {

const char kPrintHelp[] =
    "usage: quizbank-admin print [--answers] [--shuffle SEED] [BANK] OUT.pdf\n"
    "\n"
    "Writes a test sheet of every question of BANK (default: the default bank) to\n"
    "OUT.pdf: A4, a line for the student's name, the numbered questions with their\n"
    "options \"\u0410\" \"\u0411\" \"\u0412\" \"\u0413\" and pictures.\n"
    "\n"
    "options:\n"
    "  --answers        add a last page with the answer key\n"
    "  --shuffle SEED   shuffle the questions and their options (SEED: a whole\n"
    "                   number; the same SEED gives the same sheet)\n"
    "  --help           show this help\n";

void Line(const QString &text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
}

} // namespace

int CmdPrint(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--answers"), QStringLiteral("--shuffle"), QStringLiteral("--help")},
                                   {QStringLiteral("--shuffle")});
    if (a.Has(QStringLiteral("--help"))) {
        PrintOut(QString::fromUtf8(kPrintHelp));
        return ExitOk;
    }
    if (a.operands.isEmpty() || a.operands.size() > 2)
        UsageError(QStringLiteral("usage: quizbank-admin print [--answers] [--shuffle SEED] [BANK] OUT.pdf; see 'quizbank-admin print --help'"));
    bool shuffle = a.Has(QStringLiteral("--shuffle"));
    quint64 seed = 0;
    if (shuffle) {
        bool ok = false;
        seed = a.Value(QStringLiteral("--shuffle")).toULongLong(&ok);
        if (!ok)
            UsageError(QStringLiteral("--shuffle needs a whole number"));
    }
    const QString bank = a.operands.size() == 2 ? a.operands[0] : DefaultBankPath();
    const QString out = a.operands.back();
    std::vector<SheetQuestion> sheet;
    int badAnswers = 0, badPictures = 0;
    try {
        ForEachBankRow(bank, [&](const BankRow &row) {
            SheetQuestion s;
            s.question = row.question;
            const QString problem = AnswerProblem(s.question.answer);
            if (!problem.isEmpty()) {
                ++badAnswers;
                Line(QStringLiteral("# %1: %2; its key shows '?'").arg(row.question.number).arg(problem));
            }
            try {
                s.picture = FieldPictureImage(row.picture);
            } catch (const Exception &e) {
                ++badPictures;
                Line(QStringLiteral("# %1: the picture cannot be read (%2); printed without it")
                         .arg(row.question.number)
                         .arg(OneLine(e.Message())));
            }
            sheet.push_back(std::move(s));
            return true;
        });
        if (shuffle)
            ShuffleSheet(sheet, seed);
        WriteTestSheet(out, sheet, a.Has(QStringLiteral("--answers")));
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    Line(QStringLiteral("%1 questions printed to %2%3").arg(sheet.size()).arg(QDir::toNativeSeparators(out),
                                                                              a.Has(QStringLiteral("--answers")) ? QStringLiteral(" with the answer key") : QString()));
    return ExitOk;
}
