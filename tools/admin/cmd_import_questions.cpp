// quizbank-admin import --format FORMAT IN [DEST]: reads the questions of a
// Moodle XML, GIFT, Aiken, QTI 2.1 or CSV file into a new bank (never
// overwriting) or, with --append, into an existing one, in one transaction:
// a broken file imports nothing. Questions that are not single-answer with
// four options are left out and listed with their place in the file; an
// import that takes no question fails and leaves nothing. A bank
// on a server (a postgresql:// URI) takes --append only, and the login of
// the other server commands (--user, the prompt or --password-stdin).

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "ImportFolder.h"
#include "QuestionBank.h"
#include "ServerOptions.h"

#include "exchange/FormatDetect.h"
#include "exchange/InOrderTasks.h"
#include "exchange/SerialWorker.h"

#include "base/Exception.h"
#include "store/picture/PictureConversion.h"
#include "store/jet/JetProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void Line(const QString &text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
}

const QStringList kPictureFormats = {QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                                     QStringLiteral("bmp")};

// Questions are handed between the threads in batches of at most this many,
// or of about this much input (one large question makes a batch of its
// own), and go to the bank in pieces of about as many bytes; with the
// window of batches in flight and the bank's queue of pieces this bounds
// the memory in flight.
constexpr int kBatchQuestions = 64;
constexpr qsizetype kBatchBytes = qsizetype(1) << 20;
constexpr int kPiecesWaitingForTheBank = 8;

// One question on its way: as read, or why it is skipped; once prepared,
// the row for the bank.
struct Entry
{
    ImportedQuestion question;
    QString skip;           // why it is left out (the reader's reason or the bank's)
    QString pictureProblem; // why it is taken without its picture
    BankWriter::Row row;
};

struct Batch
{
    std::vector<Entry> entries;
    qsizetype bytes = 0;
};

std::shared_ptr<Batch> NewBatch()
{
    auto batch = std::make_shared<Batch>();
    batch->entries.reserve(kBatchQuestions);
    return batch;
}

// On a worker thread: finishes, checks and readies each question of the
// batch. What it throws (a picture past its bounds, memory) reaches the
// reading thread in the batch's turn and ends the import.
void PrepareBatch(Batch &batch)
{
    for (Entry &e : batch.entries) {
        if (!e.skip.isEmpty())
            continue;
        ImportedQuestion &q = e.question;
        // What `finish` holds, and the picture's bytes as read, are let go
        // by Done, on the reading thread that made them: memory goes back to
        // the thread that took it, which keeps that thread's allocations
        // quick.
        if (q.finish)
            q.finish(q);
        e.skip = BankWriter::Problem(q.question);
        if (!e.skip.isEmpty())
            continue;
        QByteArray content;
        if (!q.picture.isEmpty())
            content = ImageToFieldPicture(q.picture, kPictureFormats, e.pictureProblem);
        e.row = BankWriter::Prepare(q.question, content);
        q.question = Question();
    }
}

// Takes what a reader hands over into the bank. The questions go on in
// batches: on worker threads each is finished (its HTML made plain text and
// the like), checked, its picture decoded and stored as a bitmap and its
// texts made UTF-8; then, in their order, what is skipped is listed in its
// place and the rest goes to the bank, which is written on a thread of its
// own.
class ImportFlow
{
public:
    explicit ImportFlow(BankWriter &bank) : m_bank(bank), m_inserts(kPiecesWaitingForTheBank) {}

    void Skip(const QString &place, const QString &reason)
    {
        Entry e;
        e.question.place = place;
        e.skip = reason;
        Add(std::move(e));
    }

    void Take(ImportedQuestion &&q)
    {
        Entry e;
        e.question = std::move(q);
        Add(std::move(e));
    }

    // Sends what is left and waits until the bank has it all.
    void Finish()
    {
        Send();
        m_tasks.Finish();
        m_inserts.Drain();
    }

    int taken = 0, skipped = 0, withoutPicture = 0;

private:
    void Add(Entry &&e)
    {
        const ImportedQuestion &q = e.question;
        m_batch->bytes += q.pendingBytes + q.picture.size() + q.question.text.size() * 2;
        m_batch->entries.push_back(std::move(e));
        if (int(m_batch->entries.size()) >= kBatchQuestions || m_batch->bytes >= kBatchBytes)
            Send();
    }

    void Send()
    {
        if (m_batch->entries.empty())
            return;
        std::shared_ptr<Batch> batch = std::move(m_batch);
        m_batch = NewBatch();
        m_tasks.Add([batch] { PrepareBatch(*batch); }, [this, batch] { Done(*batch); });
    }

    // In the file's order, on the reading thread: lists what is left out and
    // hands the rows to the bank in pieces of about kBatchBytes.
    void Done(Batch &batch)
    {
        auto rows = std::make_shared<std::vector<BankWriter::Row>>();
        qsizetype bytes = 0;
        const auto post = [&] {
            if (rows->empty())
                return;
            m_inserts.Post([&bank = m_bank, rows] {
                for (const BankWriter::Row &row : *rows)
                    bank.Add(row);
            });
            rows = std::make_shared<std::vector<BankWriter::Row>>();
            bytes = 0;
        };
        for (Entry &e : batch.entries) {
            if (!e.skip.isEmpty()) {
                ++skipped;
                Line(QStringLiteral("%1: skipped: %2").arg(e.question.place, e.skip));
                continue;
            }
            if (!e.pictureProblem.isEmpty()) {
                ++withoutPicture;
                Line(QStringLiteral("%1: %2; taken without it").arg(e.question.place, e.pictureProblem));
            }
            if (!e.question.leftOut.isEmpty())
                Line(QStringLiteral("%1: taken without %2, which the bank has no place for")
                         .arg(e.question.place, e.question.leftOut.join(QStringLiteral("; "))));
            bytes += e.row.picture.size() + e.row.utf8[0].size();
            rows->push_back(std::move(e.row));
            ++taken;
            if (bytes >= kBatchBytes)
                post();
        }
        batch.entries.clear();
        post();
    }

    BankWriter &m_bank;
    InOrderTasks m_tasks;
    SerialWorker m_inserts; // the bank is written on a thread of its own
    std::shared_ptr<Batch> m_batch = NewBatch();
};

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
    const QuestionFormat *format = nullptr;
    if (a.Has(QStringLiteral("--format"))) {
        format = QuestionFormatFromName(a.Value(QStringLiteral("--format")));
        if (!format)
            CommandUsageError(kImportCommand, QStringLiteral("--format takes one of %1").arg(QuestionFormatNames().join(QStringLiteral(", "))));
    }
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly))
        WorkError(QStringLiteral("Cannot read '%1': %2").arg(in, file.errorString()));
    if (!format) {
        format = DetectQuestionFormat(file.peek(64 << 10));
        if (!format)
            WorkError(QStringLiteral("'%1': the format cannot be told from the content; give --format").arg(in));
        Line(QStringLiteral("%1: read as %2").arg(in, QuestionFormatName(format)));
    }
    const QString where = QFileInfo(in).fileName();

    if (!append && !server)
        for (const QString &left : RemoveLeftImportFolders(QFileInfo(dest).absolutePath()))
            Line(QStringLiteral("Removed %1, left by an import that did not finish").arg(QDir::toNativeSeparators(left)));
    int taken = 0, skipped = 0, withoutPicture = 0;
    try {
        BankWriter bank(dest, append, login);
        ImportFlow flow(bank);
        ImportHandler handler;
        handler.finishesQuestions = true;
        handler.skip = [&flow](const QString &place, const QString &reason) { flow.Skip(place, reason); };
        handler.take = [&flow](ImportedQuestion &&q) { flow.Take(std::move(q)); };
        format->read(ImportSource{file, in, where, QFileInfo(in).absolutePath()}, handler);
        flow.Finish();
        if (flow.taken == 0)
            throw FormatError{flow.skipped == 0 ? QStringLiteral("%1 holds no question").arg(where)
                                                : QStringLiteral("%1 holds %2 questions, and every one was skipped (the reasons are above)")
                                                      .arg(where)
                                                      .arg(flow.skipped)};
        bank.Commit();
        taken = flow.taken;
        skipped = flow.skipped;
        withoutPicture = flow.withoutPicture;
    } catch (const FormatError &e) {
        WorkError(e.message + QStringLiteral("; nothing was imported"));
    } catch (const Exception &e) {
        WorkError(e.Message() + QStringLiteral("; nothing was imported"));
    } catch (const std::bad_alloc &) {
        WorkError(QStringLiteral("%1: out of memory; nothing was imported").arg(where));
    }
    Line(QStringLiteral("%1 questions imported into %2, %3 of them without their picture; %4 skipped")
             .arg(taken)
             .arg(server ? dest : QDir::toNativeSeparators(QFileInfo(dest).absoluteFilePath()))
             .arg(withoutPicture)
             .arg(skipped));
    return ExitOk;
}
