// quizbank-admin server: a bank on a PostgreSQL server. "init" makes the
// question table and the two roles that use it, "push" uploads a bank file
// into the server's empty table (one transaction: all or nothing), "pull"
// downloads the server's table into a new bank file.

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "PictureTable.h"
#include "QuestionBank.h"
#include "ServerOptions.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/pg/PgBankSchema.h"
#include "store/providers/StoreProviders.h"
#include "store/sqlite/NewBank.h"
#include "store/sqlite/BankFile.h"
#include "store/sqlite/SqliteStatement.h"
#include "store/sqlite/SqliteTransaction.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstdio>
#include <unistd.h>

// Sets up, fills and copies out a question table on a PostgreSQL server. CmdServer takes the login
// out of the arguments and lets the first remaining word choose Init, Push or Pull, each of which
// checks its operands before it connects. Push streams a bank file through one server transaction;
// Pull reads a cursor into a local transaction on a temporary bank, renamed into place at the end.
// Both report through TransferProgress, whose open line must be ended before other output.
int CmdServer(const QStringList &args);

extern const AdminCommand kServerCommand = {
    "server",
    {"init [--edit-role NAME] [--read-role NAME] [--user NAME] [--password-stdin] URI",
     "push [--user NAME] [--password-stdin] [BANK] URI", "pull [--user NAME] [--password-stdin] URI [BANK]"},
    "a bank on a PostgreSQL server",
    "A question bank on a PostgreSQL server, named by a libpq URI\n"
    "(postgresql://host[:port][,host2[:port2]]/dbname?sslmode=verify-full&...).\n"
    "\n"
    "init  creates the table \"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C\" (an existing one is kept, rows and all) and\n"
    "      the trigger that announces changes to the open windows, and two roles\n"
    "      without login, one that may edit the questions (default quizbank_edit)\n"
    "      and one that may only read them (default quizbank_read), and prints the\n"
    "      GRANTs it made. Teachers' own login roles are made members:\n"
    "      GRANT quizbank_edit TO anna;\n"
    "push  uploads every question of BANK into the server's table, which must be\n"
    "      empty: numbers kept, pictures byte for byte, in one transaction (a row\n"
    "      the server refuses leaves the table as it was), streamed: memory\n"
    "      stays about that of the largest picture. Progress goes to standard\n"
    "      error (in a log: a line for every thousand questions). A member of the\n"
    "      edit role may push.\n"
    "pull  downloads the server's table into BANK, a new file; an existing file is\n"
    "      never overwritten.\n",
    {{"--user NAME", "log in to the server as NAME (the password is asked for\nwithout echo); without it libpq's defaults apply\n(PGUSER, PGPASSFILE, ~/.pgpass, service files)"},
     {"--password-stdin", "read the password from standard input"},
     {"--edit-role NAME", "init: the role that may edit"},
     {"--read-role NAME", "init: the role that may only read"}},
    true,
    CmdServer};

namespace {

// Since this never returns, CmdServer can end in it without a return value, and callers may index
// their operands right after the check.
[[noreturn]] void ServerUsage()
{
    CommandUsageError(kServerCommand, QStringLiteral("server needs init URI, push [BANK] URI or pull URI [BANK]"));
}

int Init(QStringList args, const ServerLogin &login)
{
    PgBankRoles roles;
    QStringList operands;
    // A role option given last, with no value after it, fails the i + 1 test and is reported as an
    // unknown option. Roles not named keep the defaults of PgBankRoles.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--edit-role") && i + 1 < args.size())
            roles.edit = args[++i];
        else if (args[i] == QLatin1String("--read-role") && i + 1 < args.size())
            roles.read = args[++i];
        else if (args[i].startsWith(QLatin1String("--")))
            CommandUsageError(kServerCommand, QStringLiteral("unknown option '%1'").arg(args[i]));
        else
            operands << args[i];
    }
    if (operands.size() != 1 || !IsServerUri(operands[0]))
        ServerUsage();
    auto session = ConnectServer(operands[0], login);
    try {
        // PgInitBank finishes before the first line is printed, so an init that throws prints no
        // GRANT.
        for (const QString &grant : PgInitBank(*session, roles))
            PrintOut(grant + QStringLiteral(";\n"));
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    return ExitOk;
}

// Progress on standard error, every thousand questions: on a terminal one
// line written over as it grows; in a log (anything else) a line each time.
// "pushed 1000 of 20000 questions", or without a total "pulled 1000 questions".
class TransferProgress
{
public:
    // A total of -1 means the count is not known beforehand; the " of N" part is then left out.
    TransferProgress(const char *verb, qint64 total = -1) : m_verb(verb), m_total(total), m_terminal(isatty(STDERR_FILENO) == 1)
    {
    }

    void Done(qint64 done)
    {
        // With a total of 2500 this prints at 1000, 2000 and 2500. Without one, a last partial
        // thousand is not shown here; the caller's closing line gives the full count.
        if (done % 1000 != 0 && done != m_total)
            return;
        const QString of = m_total >= 0 ? QStringLiteral(" of %1").arg(m_total) : QString();
        const QString line = QStringLiteral("%1 %2%3 questions").arg(QLatin1String(m_verb)).arg(done).arg(of);
        // The carriage return goes back to the line's start without clearing it. That is enough
        // because the count only grows, so the new text is never shorter than the old.
        std::fprintf(stderr, m_terminal ? "\r%s" : "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
        m_open = m_terminal;
    }
    // Ends the line written over, before any other line.
    void EndLine()
    {
        if (m_open)
            std::fprintf(stderr, "\n");
        m_open = false;
    }

private:
    // Only the pointer is kept, so the text must outlive this object; the callers pass string
    // literals.
    const char *m_verb;
    qint64 m_total;
    bool m_terminal;
    bool m_open = false;
};

int Push(const QStringList &operands, const ServerLogin &login)
{
    if (operands.isEmpty() || operands.size() > 2 || !IsServerUri(operands.last()))
        ServerUsage();
    const QString bank = operands.size() == 2 ? operands[0] : DefaultBankPath();
    std::unique_ptr<BankFileRows> rows;
    qint64 total = 0;
    try {
        // The bank is opened and counted before the server is contacted, so a bad file ends the
        // command without a connection. The pointer lets the reader be made inside this try and
        // used in the later one.
        rows = std::make_unique<BankFileRows>(bank);
        total = rows->Count();
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    auto session = ConnectServer(operands.last(), login);
    TransferProgress progress("pushed", total);
    qint64 pushed = 0;
    try {
        session->Begin();
        // The first callback supplies rows from the open bank file, the second receives the
        // running count, kept in pushed for the closing message.
        PgUploadQuestions(
            *session, [&](PgQuestionRow &row) { return rows->Next(row); },
            [&](qint64 done) {
                pushed = done;
                progress.Done(done);
            });
        session->Commit();
    } catch (const Exception &e) {
        // Reached by a failure anywhere from Begin to Commit. The progress line is ended before
        // the error is printed, or the message would run on behind the count.
        session->Rollback();
        progress.EndLine();
        WorkError(e.Message());
    }
    progress.EndLine();
    std::fprintf(stderr, "pushed %lld questions\n", static_cast<long long>(pushed));
    return ExitOk;
}

int Pull(const QStringList &operands, const ServerLogin &login)
{
    if (operands.isEmpty() || operands.size() > 2 || !IsServerUri(operands[0]))
        ServerUsage();
    const QString bank = QFileInfo(operands.size() == 2 ? operands[1] : DefaultBankPath()).absoluteFilePath();
    // exists() follows links and says no for a dangling one, hence the separate link test.
    // Checking here spares a useless download; the rename at the end checks again.
    if (QFileInfo::exists(bank) || QFileInfo(bank).isSymLink())
        WorkError(QStringLiteral("'%1' exists; pull writes a new file only").arg(bank));
    auto session = ConnectServer(operands[0], login);
    // The order of these names matters below: the first column is bound as an integer and sorts
    // the rows, the last is bound as a blob, and those between as text.
    const QStringList names = PgQuestionColumns();
    // The same names on both sides: the bank file's columns and the server's.
    QStringList quoted, onServer;
    for (const QString &n : names) {
        quoted << SqliteQuoteIdentifier(n);
        onServer << session->QuoteIdentifier(n);
    }

    // The new bank is written under a temporary name beside its own and
    // published under its name when complete.
    const QString temp = QFileInfo(bank).dir().filePath(
        QStringLiteral(".%1.pull-%2").arg(QFileInfo(bank).fileName()).arg(QRandomGenerator::global()->generate64(), 0, 16));
    // Removes the temporary file when Pull's scope is left. After a successful rename nothing
    // bears that name any more, so the removal does not touch the new bank.
    struct RemoveTemp
    {
        QString path;
        ~RemoveTemp() { QFile::remove(path); }
    } removeTemp{temp};
    int pulled = 0;
    TransferProgress progress("pulled");
    try {
        CreateBank(temp, std::vector<BankQuestion>{});
        // Database, transaction and statement are declared in this order so that they are
        // destroyed in reverse, the statement first. All are gone when the try block ends, before
        // the file is renamed.
        SqliteHandle db = OpenBankFile(temp);
        SqliteTransaction txn(db.get());
        QStringList marks;
        // SQLite numbers parameters from 1, which is why the binds below use k + 1.
        for (int i = 1; i <= names.size(); ++i)
            marks << QStringLiteral("?%1").arg(i);
        SqliteStatement insert(db.get(), QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                             .arg(SqliteQuoteIdentifier(PgQuestionTable()), quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        // PostgreSQL allows a cursor without WITH HOLD only inside a transaction. The cursor also
        // keeps to one snapshot, so edits made meanwhile do not mix into the download.
        session->Begin();
        session->Exec(QStringLiteral("DECLARE questions NO SCROLL CURSOR FOR SELECT %1 FROM %2 ORDER BY %3")
                          .arg(onServer.join(QStringLiteral(", ")), session->QuoteIdentifier(PgQuestionTable()), onServer[0]));
        for (;;) {
            // At most 500 rows are held in memory at a time: 1200 rows arrive as 500, 500 and 200,
            // and a fourth, empty batch ends the loop. The true asks for binary values, which the
            // decoding below depends on.
            PgResult batch = session->Exec(QStringLiteral("FETCH 500 FROM questions"), {}, true);
            const int n = PQntuples(batch.get());
            if (n == 0)
                break;
            for (int r = 0; r < n; ++r) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                insert.Reset();
                for (int k = 0; k < names.size(); ++k) {
                    // libpq returns an empty string for a NULL, so without this test NULL and
                    // empty text would be stored alike.
                    if (PQgetisnull(batch.get(), r, k)) {
                        insert.BindNull(k + 1);
                        continue;
                    }
                    const char *v = PQgetvalue(batch.get(), r, k);
                    const int len = PQgetlength(batch.get(), r, k);
                    // Binary integers come in network byte order, 8, 4 or 2 bytes wide by column
                    // type; the four bytes 00 00 01 02 give 258. Other columns are copied with
                    // their explicit length, since a picture may contain zero bytes.
                    if (k == 0)
                        insert.BindInt(1, len == 8 ? qFromBigEndian<qint64>(v) : len == 4 ? qFromBigEndian<qint32>(v) : qFromBigEndian<qint16>(v));
                    else if (k == names.size() - 1)
                        insert.BindBlob(k + 1, QByteArray(v, len));
                    else
                        insert.BindTextBytes(k + 1, QByteArray(v, len));
                }
                insert.Step();
                progress.Done(++pulled);
            }
        }
        // The server transaction only read, so rolling it back loses nothing and closes the
        // cursor. The local commit comes only after the last batch has been stored.
        session->Rollback();
        txn.Commit();
    } catch (const Exception &e) {
        session->Rollback();
        progress.EndLine();
        WorkError(e.Message());
    }
    progress.EndLine();
    try {
        // Replace::Never covers a file that appeared under this name during the download; false
        // means one was there.
        if (!PublishedFile::Rename(temp, bank, PublishedFile::Replace::Never))
            WorkError(QStringLiteral("'%1' exists; pull writes a new file only").arg(bank));
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    std::fprintf(stderr, "pulled %d questions into %s\n", pulled, QFile::encodeName(bank).constData());
    return ExitOk;
}

} // namespace

int CmdServer(const QStringList &argsIn)
{
    QStringList args = argsIn;
    // Taken out before the subcommand is read, so "server --user anna push URI" still finds "push"
    // first.
    const ServerLogin login = TakeServerLogin(args);
    if (args.isEmpty())
        ServerUsage();
    const QString what = args.takeFirst();
    // Init goes ahead of the option check because it parses role options of its own; push and pull
    // have none left once the login is removed.
    if (what == QLatin1String("init"))
        return Init(args, login);
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("--")))
            CommandUsageError(kServerCommand, QStringLiteral("unknown option '%1'").arg(a));
    if (what == QLatin1String("push"))
        return Push(args, login);
    if (what == QLatin1String("pull"))
        return Pull(args, login);
    ServerUsage();
}
