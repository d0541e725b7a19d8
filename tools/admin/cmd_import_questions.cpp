// quizbank-admin import --format FORMAT IN [DEST]: reads the questions of a
// Moodle XML, GIFT, Aiken, QTI 2.1 or CSV file into a new bank (never
// overwriting) or, with --append, into an existing one, in one transaction:
// a broken file imports nothing. Questions that are not single-answer with
// four options are left out and listed with their place in the file. A bank
// on a server (a postgresql:// URI) takes --append only, and the login of
// the other server commands (--user, the prompt or --password-stdin).

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "OrderedPipeline.h"
#include "QuestionBank.h"
#include "QuestionPictures.h"
#include "SerialWorker.h"
#include "ServerOptions.h"

#include "formats/AikenFormat.h"
#include "formats/CsvFormat.h"
#include "formats/FormatDetect.h"
#include "formats/GiftFormat.h"
#include "formats/MoodleFormat.h"
#include "formats/QtiFormat.h"

#include "base/Exception.h"
#include "store/jet/JetProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

void Line(const QString &text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
}

const QStringList kPictureFormats = {QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                                     QStringLiteral("bmp")};

} // namespace

// True when the command line is an import of questions rather than of a
// Jet file: --format or --append given, or a source that is not a Jet file.
bool IsQuestionImport(const QStringList &args)
{
    QString source;
    for (const QString &a : args) {
        if (a == QLatin1String("--append") || a == QLatin1String("--format") || a.startsWith(QLatin1String("--format=")))
            return true;
        if (source.isEmpty() && !a.startsWith(u'-'))
            source = a;
    }
    if (source.isEmpty())
        return false;
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return !JetHasSignature(f.read(64));
}

extern const AdminCommand kImportCommand;

int CmdImportQuestions(const QStringList &given)
{
    QStringList args = given;
    const ServerLogin login = TakeServerLogin(args);
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--format"), QStringLiteral("--append")}, {QStringLiteral("--format")});
    if (a.operands.isEmpty() || a.operands.size() > 2)
        CommandUsageError(kImportCommand, QStringLiteral("import takes a question file and at most one bank"));
    const QString in = a.operands[0];
    const QString dest = a.operands.size() == 2 ? a.operands[1] : DefaultBankPath();
    const bool append = a.Has(QStringLiteral("--append"));
    const bool server = IsServerUri(dest);
    if (server && !append)
        CommandUsageError(kImportCommand, QStringLiteral("a bank on a server is never created by import: add to it with --append "
                                                         "(its table is made by 'quizbank-admin server init URI')"));
    if (!server && (login.passwordStdin || !login.user.isEmpty()))
        CommandUsageError(kImportCommand, QStringLiteral("--user and --password-stdin log in to a bank on a server; '%1' is a file").arg(dest));
    QuestionFormat format = QuestionFormat::None;
    if (a.Has(QStringLiteral("--format"))) {
        format = QuestionFormatFromName(a.Value(QStringLiteral("--format")));
        if (format == QuestionFormat::None)
            CommandUsageError(kImportCommand, QStringLiteral("--format takes one of %1").arg(QuestionFormatNames().join(QStringLiteral(", "))));
    }
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly))
        WorkError(QStringLiteral("Cannot read '%1': %2").arg(in, file.errorString()));
    if (format == QuestionFormat::None) {
        format = DetectQuestionFormat(file.peek(64 << 10));
        if (format == QuestionFormat::None)
            WorkError(QStringLiteral("'%1': the format cannot be told from the content; give --format").arg(in));
        Line(QStringLiteral("%1: read as %2").arg(in, QuestionFormatName(format)));
    }
    const QString where = QFileInfo(in).fileName();

    int taken = 0, skipped = 0, withoutPicture = 0;
    try {
        BankWriter bank(dest, append, login);
        // Pictures are decoded and stored as bitmaps on worker threads; the
        // questions go into the bank in their order, and what is skipped is
        // listed in its place among them.
        OrderedPipeline pipeline;
        SerialWorker inserts; // the bank is written on a thread of its own
        const auto listSkip = [&](const QString &place, const QString &reason) {
            ++skipped;
            Line(QStringLiteral("%1: skipped: %2").arg(place, reason));
        };
        ImportHandler handler;
        handler.skip = [&](const QString &place, const QString &reason) {
            pipeline.Add({}, [&listSkip, place, reason] { listSkip(place, reason); });
        };
        handler.take = [&](ImportedQuestion &&q) {
            const QString problem = BankWriter::Problem(q.question);
            if (!problem.isEmpty()) {
                handler.skip(q.place, problem);
                return;
            }
            struct Picture
            {
                QByteArray bytes, content;
                QString problem;
            };
            auto picture = std::make_shared<Picture>();
            picture->bytes = std::move(q.picture);
            std::function<void()> work;
            if (!picture->bytes.isEmpty())
                work = [picture] {
                    picture->content = ImageToFieldPicture(picture->bytes, kPictureFormats, picture->problem);
                    picture->bytes = QByteArray();
                };
            pipeline.Add(std::move(work), [&, picture, question = q.question, place = q.place] {
                if (!picture->problem.isEmpty()) {
                    ++withoutPicture;
                    Line(QStringLiteral("%1: %2; taken without it").arg(place, picture->problem));
                }
                inserts.Post([&bank, question, content = picture->content] { bank.Add(question, content); });
                ++taken;
            });
        };
        switch (format) {
        case QuestionFormat::Moodle: ReadMoodle(file, where, handler); break;
        case QuestionFormat::Gift: ReadGift(file, where, handler); break;
        case QuestionFormat::Aiken: ReadAiken(file, where, handler); break;
        case QuestionFormat::Csv: ReadCsv(file, where, QFileInfo(in).absolutePath(), handler); break;
        case QuestionFormat::Qti:
            file.close();
            ReadQti(in, handler);
            break;
        case QuestionFormat::None: Q_UNREACHABLE();
        }
        pipeline.Finish();
        inserts.Drain();
        bank.Commit();
    } catch (const FormatError &e) {
        WorkError(e.message + QStringLiteral("; nothing was imported"));
    } catch (const Exception &e) {
        WorkError(e.Message() + QStringLiteral("; nothing was imported"));
    }
    Line(QStringLiteral("%1 questions imported into %2, %3 of them without their picture; %4 skipped")
             .arg(taken)
             .arg(server ? dest : QDir::toNativeSeparators(QFileInfo(dest).absoluteFilePath()))
             .arg(withoutPicture)
             .arg(skipped));
    return ExitOk;
}
