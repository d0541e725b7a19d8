// quizbank-admin print [BANK] OUT.pdf: a test sheet to print (A4 PDF),
// with --answers a last page with the answer key, with --shuffle SEED the
// questions and options in an order drawn from SEED.

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "PictureTable.h"
#include "QuestionBank.h"
#include "TestSheet.h"

#include "base/Exception.h"
#include "store/picture/PictureConversion.h"

#include <QDir>

#include <cstdio>

namespace {

void Line(const QString &text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
}

} // namespace

int CmdPrint(const QStringList &args);

extern const AdminCommand kPrintCommand = {
    "print",
    {"[--answers] [--shuffle SEED] [BANK] OUT.pdf"},
    "print a test sheet (A4 PDF), with --answers an answer key",
    "Writes a test sheet of every question of BANK to OUT.pdf: A4, a line for the\n"
    "student's name, the numbered questions with their options \"\u0410\" \"\u0411\" \"\u0412\" \"\u0413\"\n"
    "and pictures.\n",
    {{"--answers", "add a last page with the answer key"},
     {"--shuffle SEED", "shuffle the questions and their options (SEED: a whole\nnumber; the same SEED gives the same sheet)"}},
    true,
    CmdPrint};

int CmdPrint(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--answers"), QStringLiteral("--shuffle")}, {QStringLiteral("--shuffle")});
    if (a.operands.isEmpty() || a.operands.size() > 2)
        CommandUsageError(kPrintCommand, QStringLiteral("print takes an output file, after the bank when one is named"));
    bool shuffle = a.Has(QStringLiteral("--shuffle"));
    quint64 seed = 0;
    if (shuffle) {
        bool ok = false;
        seed = a.Value(QStringLiteral("--shuffle")).toULongLong(&ok);
        if (!ok)
            CommandUsageError(kPrintCommand, QStringLiteral("--shuffle needs a whole number"));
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
