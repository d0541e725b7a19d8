// quizbank-admin export --format FORMAT [BANK] OUT: writes the questions of
// a bank as Moodle XML, GIFT, Aiken, an IMS QTI 2.1 package or CSV, one row
// at a time; pictures decoded by the editor's own reader and written as
// PNG. Questions a format cannot carry are listed with the reason. OUT and
// each picture file appear under their names only when whole (an old file
// there is replaced, a link itself and never what it points at).

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "QuestionBank.h"
#include "ServerOptions.h"
#include "PictureTable.h"

#include "exchange/FormatDetect.h"
#include "exchange/InOrderTasks.h"
#include "exchange/PicturePng.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <malloc.h>

namespace {

// Turns a command line into one export run: the bank's rows are walked, a row's picture is
// converted to PNG by a worker task, and a follow-up task hands the question to the format's
// writer and prints what was lost. The follow-ups take their turns in row order, so output and
// messages keep the bank's order even when conversions overlap. Counters and writer are used by
// the follow-ups alone until the pipeline is finished; then the writer is finished and the output
// published, in that order.
void Line(const QString &text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
}

} // namespace

// Declared ahead because the command entry below stores its address, while its body needs that
// entry for usage errors.
int CmdExport(const QStringList &args);

// A const object at namespace scope is local to its file by default; extern gives it the linkage
// other files need to refer to it.
extern const AdminCommand kExportCommand = {
    "export",
    {"--format FORMAT [--pictures DIR] [--separator SEP] [--user NAME] [--password-stdin] [BANK] OUT"},
    "write the questions for a learning platform",
    "Writes every question of BANK to OUT in FORMAT:\n"
    "  moodle   Moodle XML (multichoice, one right answer, pictures as PNG inside)\n"
    "  gift     GIFT (pictures left out and listed)\n"
    "  aiken    Aiken (A-D; questions on several lines or with a picture left out)\n"
    "  qti      an IMS QTI 2.1 content package (zip), pictures as images/q<number>.png\n"
    "  csv      CSV (RFC 4180, UTF-8 with a byte-order mark)\n"
    "Questions whose answer is not one of \"\u0410\" \"\u0411\" \"\u0412\" \"\u0413\" are left out and listed;\n"
    "so are those a format cannot carry as they stand: in moodle, gift and aiken a\n"
    "question with an empty option; in aiken one with a picture, on several lines,\n"
    "or with a line Moodle's Aiken reader would take otherwise. Control characters,\n"
    "which no platform shows, are left out of moodle, gift, aiken and qti, and listed.\n",
    {{"--format FORMAT", "one of moodle, gift, aiken, qti, csv"},
     {"--pictures DIR", "csv: write the pictures as DIR/q<number>.png and name them\nin the picture column"},
     {"--separator SEP", "csv: separate the fields with SEP: ',' (the default), ';' or\n'tab', for spreadsheets whose list separator is ';'"},
     kServerUserOption,
     kServerPasswordOption},
    true,
    CmdExport};

int CmdExport(const QStringList &given)
{
    QStringList args = given;
    // Runs before ParseArgs, which is told of this command's three options and not of the login
    // ones.
    const ServerLogin login = TakeServerLogin(args);
    const QStringList options = {QStringLiteral("--format"), QStringLiteral("--pictures"), QStringLiteral("--separator")};
    const ParsedArgs a = ParseArgs(args, options, options);
    const QuestionFormat *format = QuestionFormatFromName(a.Value(QStringLiteral("--format")));
    // The code below dereferences format without another test, so it relies on CommandUsageError
    // not returning.
    if (!format)
        CommandUsageError(kExportCommand, QStringLiteral("export needs --format with one of %1").arg(QuestionFormatNames().join(QStringLiteral(", "))));
    if (a.operands.isEmpty() || a.operands.size() > 2)
        CommandUsageError(kExportCommand, QStringLiteral("export takes an output file, after the bank when one is named"));
    // An empty value counts as no folder here, whereas --separator is tested with Has, so an empty
    // separator is a usage error.
    const QString pictures = a.Value(QStringLiteral("--pictures"));
    if (!pictures.isEmpty() && !format->takesPictureFolder)
        CommandUsageError(kExportCommand, QStringLiteral("--pictures is for --format %1")
                                              .arg(QuestionFormatsTaking(&QuestionFormat::takesPictureFolder)));
    QChar separator = u',';
    if (a.Has(QStringLiteral("--separator"))) {
        if (!format->takesSeparator)
            CommandUsageError(kExportCommand, QStringLiteral("--separator is for --format %1")
                                                  .arg(QuestionFormatsTaking(&QuestionFormat::takesSeparator)));
        const QString sep = a.Value(QStringLiteral("--separator"));
        // Any other text is refused, so the writer gets exactly one character: a comma, a
        // semicolon or a tab.
        if (sep == u";" || sep == u",")
            separator = sep[0];
        else if (sep == u"tab" || sep == u"\t")
            separator = u'\t';
        else
            CommandUsageError(kExportCommand, QStringLiteral("--separator takes ',', ';' or 'tab'"));
    }
    // A single operand is OUT, and the bank is then the default one; with two, the bank comes
    // first.
    const QString bank = a.operands.size() == 2 ? a.operands[0] : DefaultBankPath();
    const QString out = a.operands.back();
    RefuseLoginForFile(kExportCommand, bank, login);

    int written = 0, withoutPicture = 0, skipped = 0;
    try {
        // An exception between here and Publish skips the publishing, so a failed export does not
        // put a partial file at OUT.
        PublishedFile published(out, PublishedFile::NewFileMode());
        QFile &file = published.File();
        ExportTarget target{file, published.TemporaryPath(), separator, {}};
        if (!pictures.isEmpty()) {
            if (!QDir().mkpath(pictures))
                WorkError(QStringLiteral("Cannot create the folder '%1'").arg(pictures));
            // Picture names are given relative to OUT's folder, while DIR itself is resolved
            // against the current directory. With OUT x/bank.csv and DIR x/img, question 7 is
            // named img/q7.png.
            const QDir outFolder = QFileInfo(out).absoluteDir();
            // Both captures are copies because the function is called while questions are written,
            // after this block and its locals are gone.
            target.savePicture = [pictures, outFolder](const Question &q, const QByteArray &png) {
                const QString path = QDir(pictures).absoluteFilePath(QStringLiteral("q%1.png").arg(q.number));
                try {
                    PublishedFile picture(path, PublishedFile::NewFileMode());
                    picture.File().write(png);
                    // Each picture is published as soon as it is saved, independently of OUT.
                    picture.Publish(PublishedFile::Replace::Allowed);
                } catch (const Exception &e) {
                    throw FormatError{e.Message()};
                }
                return outFolder.relativeFilePath(path);
            };
        }
        const std::unique_ptr<QuestionWriter> writer = format->makeWriter(target);
        // Each picture passes through buffers of its own size; the heap keeps
        // them instead of giving the pages back and faulting them in again
        // for the next one.
        mallopt(M_TOP_PAD, 16 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
        // Declared after the writer and so destroyed before it: queued tasks refer to the writer,
        // also when an exception unwinds this block.
        InOrderTasks pipeline;
        ForEachBankRow(bank, [&](const BankRow &row) {
            const Question &q = row.question;
            const QString id = QStringLiteral("# %1").arg(q.number);
            const QString problem = AnswerProblem(q.answer);
            if (!problem.isEmpty()) {
                // A refused question still passes through the pipeline, with no work, so that its
                // message appears in its turn. The id and the problem are copied because they end
                // with this callback.
                pipeline.Add({}, [&, id, problem] {
                    ++skipped;
                    Line(QStringLiteral("%1: skipped: %2").arg(id, problem));
                });
                return true;
            }
            // The picture is decoded and encoded on a worker thread.
            struct Picture
            {
                // The work task fills png or error from content; the follow-up reads the result.
                // Shared ownership keeps the struct alive for both after the callback returns.
                QByteArray content, png;
                QString error;
            };
            auto picture = std::make_shared<Picture>();
            picture->content = row.picture;
            std::function<void()> work;
            // Without a picture the work stays an empty function, and the writer gets an empty
            // png.
            if (!row.picture.isEmpty())
                work = [picture] {
                    try {
                        picture->png = FieldPictureToPng(picture->content);
                    } catch (const Exception &e) {
                        // Kept as text so that one unreadable picture costs a message and not the
                        // whole export.
                        picture->error = e.Message();
                    }
                    // The source bytes are dropped at once, so a question waiting for its turn
                    // holds no more than the PNG.
                    picture->content = QByteArray();
                };
            // Capturing q copies the whole Question, although q is a reference: the row may be
            // gone when the follow-up runs.
            pipeline.Add(std::move(work), [&, q, id, picture] {
                bool pictureLost = false;
                if (!picture->error.isEmpty()) {
                    pictureLost = true;
                    Line(QStringLiteral("%1: the picture cannot be read (%2); written without it").arg(id, OneLine(picture->error)));
                }
                const WriteOutcome outcome = writer->Write(q, picture->png);
                switch (outcome.kind) {
                case WriteOutcome::Written:
                    ++written;
                    // A question can be written and still have something to report; the reason is
                    // then listed without counting as a loss.
                    if (!outcome.reason.isEmpty())
                        Line(QStringLiteral("%1: %2").arg(id, outcome.reason));
                    break;
                case WriteOutcome::WrittenWithoutPicture:
                    ++written;
                    pictureLost = true;
                    Line(QStringLiteral("%1: %2").arg(id, outcome.reason));
                    break;
                case WriteOutcome::Skipped:
                    ++skipped;
                    Line(QStringLiteral("%1: skipped: %2").arg(id, outcome.reason));
                    break;
                }
                // Counted once per question, even if the picture was unreadable and the writer
                // also reported it missing; a skipped question is not counted here.
                if (pictureLost && outcome.kind != WriteOutcome::Skipped)
                    ++withoutPicture;
            });
            return true;
        }, true, login);
        // Waits for the queued follow-ups, which still write questions and change the counters.
        pipeline.Finish();
        writer->Finish();
        published.Publish(PublishedFile::Replace::Allowed);
    } catch (const FormatError &e) {
        // Relies on WorkError not returning; otherwise the summary below would follow an error.
        WorkError(e.message);
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    // Questions without a picture are part of the written ones: of 10 rows with 2 skipped and 1
    // unreadable picture, it reports 8 written, 1 of them without, and 2 skipped.
    Line(QStringLiteral("%1 questions written to %2 (%3), %4 of them without their picture; %5 skipped")
             .arg(written)
             .arg(QDir::toNativeSeparators(out), QuestionFormatName(format))
             .arg(withoutPicture)
             .arg(skipped));
    return ExitOk;
}
