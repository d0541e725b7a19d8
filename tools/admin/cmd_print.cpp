// quizbank-admin print [BANK] OUT.pdf: a test sheet to print (A4 PDF),
// with --answers the answer key after the questions, with --shuffle SEED
// the questions and options in an order drawn from SEED, with --variants N
// N such sheets from SEED on, in one PDF. The bank is read one row at a
// time; a shuffled sheet reads it once into a temporary file. The PDF
// appears under its name only when whole (an old file there is replaced); a
// write that fails leaves none.

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "PictureTable.h"
#include "QuestionBank.h"
#include "ServerOptions.h"
#include "SpilledRows.h"

#include "exchange/TestSheet.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/picture/PictureConversion.h"

#include <QDir>

#include <cstdio>
#include <limits>

namespace {

// Turns a bank into a PDF test sheet. The arguments give the bank, the output file and an optional
// seed; a callback copies each row into one vector, decoding its picture and reporting a bad
// answer or picture on standard output without dropping the question. Once the rows are read, the
// vector is shuffled if asked and then written out, with the answer key as an option.
void Line(const QString &text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
}

} // namespace

int CmdPrint(const QStringList &args);

extern const AdminCommand kPrintCommand = {
    "print",
    {"[--answers] [--title TEXT] [--shuffle SEED [--variants N]] [--user NAME] [--password-stdin] [BANK] OUT.pdf"},
    "print a test sheet (A4 PDF), with --answers an answer key",
    "Writes a test sheet of every question of BANK to OUT.pdf: A4, the title, a line\n"
    "for the student's name, the numbered questions with their options \"\u0410\" \"\u0411\" \"\u0412\"\n"
    "\"\u0413\" and pictures; every page numbered, and a shuffled sheet's variant (its seed)\n"
    "named on every page of the sheet and of its key.\n",
    {{"--answers", "add the answer key after the questions, on pages of its own"},
     {"--title TEXT", "print TEXT as the title on the first page of the sheet"},
     {"--shuffle SEED", "shuffle the questions and their options (SEED: a whole\nnumber; the same SEED gives the same sheet)"},
     {"--variants N", "with --shuffle: N sheets shuffled with the seeds SEED to\nSEED+N-1, one after another in OUT.pdf, each followed\nby its key with --answers"},
     kServerUserOption,
     kServerPasswordOption},
    true,
    CmdPrint};

namespace {

constexpr quint64 kMaxVariants = 1000;

// Prints bank rows onto the sheet; what cannot be printed as stored is
// listed the first time its question is printed.
class SheetPrinter
{
public:
    explicit SheetPrinter(TestSheetWriter &sheet) : m_sheet(sheet) {}

    void Print(const BankRow &row, const Question &printed, bool list)
    {
        SheetQuestion s;
        s.question = printed;
        const QString problem = AnswerProblem(row.question.answer);
        if (!problem.isEmpty() && list)
            Line(QStringLiteral("# %1: %2; its key shows '?'").arg(row.question.number).arg(problem));
        try {
            s.picture = FieldPictureImage(row.picture);
        } catch (const Exception &e) {
            if (list)
                Line(QStringLiteral("# %1: the picture cannot be read (%2); printed without it")
                         .arg(row.question.number)
                         .arg(OneLine(e.Message())));
        }
        m_sheet.Add(s);
    }

private:
    TestSheetWriter &m_sheet;
};

} // namespace

int CmdPrint(const QStringList &given)
{
    QStringList args = given;
    const ServerLogin login = TakeServerLogin(args);
    const QStringList valued = {QStringLiteral("--shuffle"), QStringLiteral("--variants"), QStringLiteral("--title")};
    const ParsedArgs a = ParseArgs(args, QStringList{QStringLiteral("--answers")} + valued, valued);
    if (a.operands.isEmpty() || a.operands.size() > 2)
        CommandUsageError(kPrintCommand, QStringLiteral("print takes an output file, after the bank when one is named"));
    const bool shuffle = a.Has(QStringLiteral("--shuffle"));
    const bool answers = a.Has(QStringLiteral("--answers"));
    quint64 seed = 0, variants = 1;
    if (shuffle) {
        bool ok = false;
        seed = a.Value(QStringLiteral("--shuffle")).toULongLong(&ok);
        if (!ok)
            CommandUsageError(kPrintCommand, QStringLiteral("--shuffle needs a whole number"));
    }
    if (a.Has(QStringLiteral("--variants"))) {
        if (!shuffle)
            CommandUsageError(kPrintCommand, QStringLiteral("--variants needs --shuffle SEED"));
        bool ok = false;
        variants = a.Value(QStringLiteral("--variants")).toULongLong(&ok);
        if (!ok || variants < 1 || variants > kMaxVariants)
            CommandUsageError(kPrintCommand, QStringLiteral("--variants needs a whole number from 1 to %1").arg(kMaxVariants));
        if (seed > std::numeric_limits<quint64>::max() - (variants - 1))
            CommandUsageError(kPrintCommand, QStringLiteral("--shuffle SEED and --variants N go past the largest seed"));
    }
    const QString title = a.Value(QStringLiteral("--title"));
    const QString bank = a.operands.size() == 2 ? a.operands[0] : DefaultBankPath();
    const QString out = a.operands.back();
    RefuseLoginForFile(kPrintCommand, bank, login);
    size_t count = 0;
    try {
        PublishedFile pdf(out, PublishedFile::NewFileMode());
        TestSheetWriter sheet(pdf.File());
        SheetPrinter printer(sheet);
        if (!shuffle) {
            // In the bank's order, one row at a time.
            sheet.BeginSheet({title, QString()});
            ForEachBankRow(bank, [&](const BankRow &row) {
                printer.Print(row, row.question, true);
                ++count;
                return true;
            }, true, login);
            if (answers)
                sheet.AddKey();
        } else {
            // Read once into a temporary file, then printed in each
            // variant's order from there.
            SpilledRows rows;
            ForEachBankRow(bank, [&](const BankRow &row) {
                rows.Append(row);
                return true;
            }, true, login);
            count = rows.Size();
            for (quint64 v = 0; v < variants; ++v) {
                const SheetOrder order = ShuffledOrder(rows.Size(), seed + v);
                sheet.BeginSheet({title, QString::number(seed + v)});
                for (size_t i = 0; i < rows.Size(); ++i) {
                    const BankRow row = rows.At(order.questions[i]);
                    printer.Print(row, Reordered(row.question, order.options[i]), v == 0);
                }
                if (answers)
                    sheet.AddKey();
            }
        }
        sheet.Finish();
        pdf.Publish(PublishedFile::Replace::Allowed);
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    const QString key = answers ? QStringLiteral(" with the answer key") : QString();
    if (variants > 1)
        Line(QStringLiteral("%1 questions printed to %2 in %3 variants (seeds %4 to %5)%6")
                 .arg(count)
                 .arg(QDir::toNativeSeparators(out))
                 .arg(variants)
                 .arg(seed)
                 .arg(seed + variants - 1)
                 .arg(key));
    else
        Line(QStringLiteral("%1 questions printed to %2%3").arg(count).arg(QDir::toNativeSeparators(out), key));
    return ExitOk;
}
