/*
 * Reads and writes the questions of a bank, choosing the way by its path: a server URI goes to a
 * PostgreSQL session, a file with the Jet signature to JetBankTable, other files to SQLite.
 * Reading steps one ordered SELECT and hands each row to a callback. BankWriter settles its way
 * once, in the constructor, and Add and Commit then follow whichever member was set. For SQLite,
 * rows go through one prepared INSERT inside one transaction; a new bank is built in a temporary
 * folder and renamed only after the commit. Commit uses the writer up, so no Add may follow it.
 */
#include "QuestionBank.h"
#include "ImportFolder.h"
#include "QuestionBankJet.h"
#include "ServerOptions.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/pg/PgBankSchema.h"
#include "store/sqlite/NewBank.h"
#include "store/sqlite/BankFile.h"
#include "store/sqlite/SqliteHandle.h"
#include "store/sqlite/SqliteStatement.h"
#include "store/sqlite/SqliteTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString Column(int i)
{
    return SqliteQuoteIdentifier(QuestionColumnNames()[i]);
}

QString Table()
{
    return SqliteQuoteIdentifier(QuestionTableName());
}

QString Text(const PgQuestionRow::Cell &cell)
{
    return cell.null ? QString() : QString::fromUtf8(cell.bytes.data(), cell.bytes.size());
}

// Compared with QString::size(), which counts UTF-16 units: a character outside the basic plane
// counts as two.
constexpr int kTextColumnSize = 255;
constexpr qint64 kWritebackBytes = qint64(16) << 20;

} // namespace

// The statement is declared after the connection so that it is destroyed, and so finalized, before
// the connection closes.
struct BankFileRows::Private
{
    SqliteHandle db;
    std::unique_ptr<SqliteStatement> st;
};

BankFileRows::BankFileRows(const QString &bankPath, bool withPictures) : d(std::make_unique<Private>())
{
    d->db = OpenBankFile(bankPath, SqliteOpenMode::ExistingReadOnly);
    QStringList columns;
    for (int i = 0; i < 7; ++i)
        columns << Column(i);
    // A literal NULL takes the picture's place, so the result still has eight columns and the
    // indexes in Next hold, while no picture is read from the file.
    columns << (withPictures ? Column(7) : QStringLiteral("NULL"));
    d->st = std::make_unique<SqliteStatement>(d->db.get(), QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                                               .arg(columns.join(QStringLiteral(", ")), Table(), Column(0)));
}

BankFileRows::~BankFileRows() = default;

qint64 BankFileRows::Count()
{
    // A statement of its own, so counting does not move the row that Next has reached.
    SqliteStatement count(d->db.get(), QStringLiteral("SELECT count(*) FROM %1").arg(Table()));
    return count.Step() ? sqlite3_column_int64(count.get(), 0) : 0;
}

bool BankFileRows::Next(PgQuestionRow &row)
{
    if (!d->st->Step())
        return false;
    sqlite3_stmt *st = d->st->get();
    row.number = sqlite3_column_int64(st, 0);
    for (int i = 1; i < 8; ++i) {
        // The number is result column 0 and has no cell, so column i lands in cell i - 1: the
        // picture, column 7, is cells[6].
        PgQuestionRow::Cell &cell = row.cells[i - 1];
        // The type is asked before the text is fetched, because a conversion by
        // sqlite3_column_text can leave the reported type undefined.
        cell.null = sqlite3_column_type(st, i) == SQLITE_NULL;
        if (cell.null) {
            cell.bytes = {};
            continue;
        }
        const void *bytes = i == 7 ? sqlite3_column_blob(st, i) : static_cast<const void *>(sqlite3_column_text(st, i));
        // The length is asked after the fetch, so it is that of the UTF-8 form. The view points
        // into SQLite's own memory, which the next step of the statement gives up.
        cell.bytes = QByteArrayView(static_cast<const char *>(bytes), sqlite3_column_bytes(st, i));
    }
    return true;
}

void ForEachBankRow(const QString &bankPath, const std::function<bool(const BankRow &)> &row, bool withPictures,
                    const ServerLogin &login)
{
    if (IsServerUri(bankPath))
        return ForEachServerBankRow(bankPath, row, withPictures, login);
    BankFileRows rows(bankPath, withPictures);
    PgQuestionRow stored;
    // One row object serves the whole loop; a callback that wants to keep a question or picture
    // must copy it.
    BankRow r;
    while (rows.Next(stored)) {
        r.question.number = stored.number;
        r.question.text = NormalizeLineBreaks(Text(stored.cells[0]));
        for (int i = 0; i < 4; ++i)
            r.question.options[size_t(i)] = NormalizeLineBreaks(Text(stored.cells[1 + i]));
        r.question.answer = Text(stored.cells[5]);
        // toByteArray makes a deep copy, so the picture does not depend on the statement's memory.
        r.picture = stored.cells[6].null ? QByteArray() : stored.cells[6].bytes.toByteArray();
        if (!row(r))
            break;
    }
}

// Either server, or jet, or the group db, txn and insert is in use. In that group the order of
// declaration matters: the insert goes before its transaction, and that before the connection.
struct BankWriter::Private
{
    QString target;
    std::unique_ptr<ImportFolder> temp; // a new bank until it is given its name
    QString file;
    SqliteHandle db;
    std::unique_ptr<SqliteTransaction> txn; // rolled back when it goes uncommitted
    std::unique_ptr<SqliteStatement> insert;
    std::shared_ptr<PgSession> server; // a bank on a server: its open transaction
    std::unique_ptr<JetBankTable> jet; // an Access bank appended to: each question written at once
    // A new bank is written without syncs and synced once before it gets
    // its name; its pages are sent to the disk as it grows (every
    // kWritebackBytes of rows), so that the sync has little left to wait for.
    int writeback = -1;
    qint64 unsent = 0;

    ~Private()
    {
        if (writeback >= 0)
            ::close(writeback);
    }

    // Counts the content handed over, not the pages written. With rows of 6 MiB the sum goes 6,
    // 12, 18: the third row passes 16 MiB, starts a write and sets the count back to 0. Without a
    // descriptor, as when appending, nothing is done.
    void Written(qint64 bytes)
    {
        if (writeback < 0)
            return;
        unsent += bytes;
        if (unsent < kWritebackBytes)
            return;
        unsent = 0;
#ifdef __linux__
        // Waits for the pages sent last time, then sends the new ones: the
        // writing thread keeps pace with the disk while the file is read.
        ::sync_file_range(writeback, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE);
#endif
    }
};

BankWriter::BankWriter(const QString &path, bool append, const ServerLogin &login) : d(std::make_unique<Private>())
{
    // Tested before anything treats the path as a file name, since absoluteFilePath would turn a
    // URI into a local path.
    if (IsServerUri(path)) {
        if (!append)
            throw Exception(QStringLiteral("A bank on a server is never created by import; add to it with --append "
                                           "(make its table with 'quizbank-admin server init URI')"));
        d->target = path;
        d->server = ConnectServer(path, login);
        d->server->Begin();
        return;
    }
    d->target = QFileInfo(path).absoluteFilePath();
    if (append && IsJetBankFile(d->target)) {
        d->jet = std::make_unique<JetBankTable>(d->target);
        return;
    }
    if (!append) {
        const QFileInfo info(d->target);
        // exists() follows links and is false for a link whose target is gone; isSymLink() catches
        // that case, so the name counts as taken.
        if (info.exists() || info.isSymLink())
            throw Exception(QStringLiteral("The file '%1' exists already; it is left as it is (use --append to add to it)")
                                .arg(d->target));
        if (!QDir().mkpath(info.absolutePath()))
            throw Exception(QStringLiteral("Cannot create the folder '%1'").arg(info.absolutePath()));
        // The folder is asked for beside the target, so that the final rename need not cross file
        // systems.
        d->temp = std::make_unique<ImportFolder>(info.absolutePath());
        if (!d->temp->IsValid())
            throw Exception(QStringLiteral("Cannot write in '%1': %2").arg(info.absolutePath(), d->temp->ErrorString()));
        d->file = d->temp->FilePath(QStringLiteral("bank"));
        CreateBank(d->file, std::vector<BankQuestion>{});
    } else {
        d->file = d->target;
    }
    d->db = OpenBankFile(d->file);
    if (d->temp) {
        // Nobody sees the new bank before it is complete and given its
        // name: no journal is needed for it.
        SqliteExec(d->db.get(), "PRAGMA journal_mode = OFF");
        SqliteExec(d->db.get(), "PRAGMA synchronous = OFF");
        // The descriptor serves only to start writeback. If it cannot be opened it stays -1 and
        // Written does nothing; the import goes on.
        d->writeback = ::open(QFile::encodeName(d->file).constData(), O_RDONLY | O_CLOEXEC);
    }
    d->txn = std::make_unique<SqliteTransaction>(d->db.get());
    QStringList names, marks;
    // Column 0, the number, is left out, so the bank supplies it. Parameter ?i belongs to column
    // i, which is why Add binds the text at 1 and the picture at 7.
    for (int i = 1; i < 8; ++i) {
        names << Column(i);
        marks << QStringLiteral("?%1").arg(i);
    }
    d->insert = std::make_unique<SqliteStatement>(
        d->db.get(), QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(Table(), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
}

BankWriter::~BankWriter()
{
    // Commit clears this pointer, so a session still held here has an uncommitted transaction.
    if (d->server)
        d->server->Rollback();
    // Finalized first, so that a statement interrupted by an error is not still open when the
    // transaction ends.
    d->insert.reset();
    d->txn.reset();
}

QString BankWriter::Problem(const Question &q)
{
    // Only the four options are measured: 255 units pass, 256 are reported. The first option that
    // is too long decides the message.
    for (int i = 0; i < 4; ++i)
        if (q.options[size_t(i)].size() > kTextColumnSize)
            return QStringLiteral("option %1 is longer than %2 characters").arg(OptionLetters()[size_t(i)]).arg(kTextColumnSize);
    return QString();
}

// Uses no state of a writer. The order of utf8 is the order Add binds in, and the question itself
// is kept because the server and Jet ways take its strings instead of the bytes.
BankWriter::Row BankWriter::Prepare(const Question &question, const QByteArray &picture)
{
    Row row;
    row.question = question;
    row.utf8[0] = question.text.toUtf8();
    for (size_t i = 0; i < 4; ++i)
        row.utf8[1 + i] = question.options[i].toUtf8();
    row.utf8[5] = question.answer.toUtf8();
    row.picture = picture;
    return row;
}

void BankWriter::Add(const Row &row)
{
    const Question &q = row.question;
    // Checked in debug builds only; the caller has to ask Problem before adding.
    Q_ASSERT(Problem(q).isEmpty());
    if (d->server) {
        QStringList texts{q.text};
        for (const QString &option : q.options)
            texts << option;
        texts << q.answer;
        PgAppendQuestion(*d->server, texts, row.picture);
        return;
    }
    if (d->jet) {
        d->jet->Append(row);
        return;
    }
    Q_ASSERT(d->txn);
    SqliteStatement &st = *d->insert;
    for (int i = 0; i < 6; ++i) {
        const QByteArray &text = row.utf8[size_t(i)];
        // An empty text is stored as NULL, the same as an empty picture below, so the two cannot
        // be told apart when read back.
        if (text.isEmpty())
            st.BindNull(1 + i);
        else
            st.BindTextBytes(1 + i, text);
    }
    if (row.picture.isEmpty())
        st.BindNull(7);
    else
        st.BindBlob(7, row.picture);
    st.Step();
    // SQLite refuses new bindings on a statement that was stepped and not reset. Old bindings
    // survive the reset, but all seven are bound anew for each row.
    st.Reset();
    qint64 bytes = row.picture.size();
    for (const QByteArray &text : row.utf8)
        bytes += text.size();
    d->Written(bytes);
}

void BankWriter::Commit()
{
    if (d->server) {
        d->server->Commit();
        d->server.reset();
        return;
    }
    if (d->jet) {
        d->jet.reset(); // every question is written already
        return;
    }
    Q_ASSERT(d->txn);
    // The order counts: the statement is finalized, the transaction committed and the connection
    // let go before the file is renamed.
    d->insert.reset();
    d->txn->Commit();
    d->txn.reset();
    d->db = SqliteHandle();
    if (d->temp) {
        // On disk before it gets its name (written without syncs); an
        // existing file is never replaced.
        if (!PublishedFile::Rename(d->file, d->target, PublishedFile::Replace::Never))
            throw Exception(QStringLiteral("The file '%1' exists already; it is left as it is (use --append to add to it)")
                                .arg(d->target));
    }
}

void SetBankPicture(const QString &bankPath, qint64 number, const QByteArray &content, const ServerLogin &login)
{
    if (IsServerUri(bankPath)) {
        if (!PgSetQuestionPicture(*ConnectServer(bankPath, login), number, content))
            throw Exception(QStringLiteral("The bank has no question number %1").arg(number));
        return;
    }
    // Decided by the file's first bytes, not by its extension.
    if (IsJetBankFile(bankPath)) {
        JetBankTable(bankPath).SetPicture(number, content);
        return;
    }
    SqliteHandle db = OpenBankFile(bankPath);
    SqliteStatement st(db.get(), QStringLiteral("UPDATE %1 SET %2 = ?1 WHERE %3 = ?2").arg(Table(), Column(7), Column(0)));
    if (content.isEmpty())
        st.BindNull(1);
    else
        st.BindBlob(1, content);
    st.BindInt(2, number);
    st.Step();
    // SQLite counts a matched row even when the new value equals the old, so storing the same
    // picture again still gives 1, and 0 means that no row has this number.
    if (sqlite3_changes(db.get()) != 1)
        throw Exception(QStringLiteral("The bank has no question number %1").arg(number));
}
