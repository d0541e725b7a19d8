// quizbank-admin: creating banks and administering their accounts, as a
// user runs it.

#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/db/DbLayer.h"
#include "store/providers/StoreProviders.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>
#include <sqlite3.h>

using namespace qbtest;

namespace {

// What one run of the tool left behind. Admin and AdminOnTerminal both return it, so a test reads
// the exit code and the messages in the same way whether the tool sat on pipes or on a terminal.
struct Run
{
    // Stays -1 when the process crashed or no terminal could be had. The tests expect 0, 1 or 2,
    // so such a run matches none of them.
    int code = -1;
    QString out, err;
};

// Runs the tool to its end on pipes, with input as the whole of its standard input. A non-empty
// dataHome becomes its XDG_DATA_HOME, which keeps tests of the default bank inside a temporary
// directory.
Run Admin(const QStringList &args, const QByteArray &input = QByteArray(), const QString &dataHome = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In a build with AddressSanitizer a leak then ends the tool with a failing exit code, so the
    // checks of the code catch it too. Other builds ignore the variable.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1"));
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QB_ADMIN_EXE), args);
    p.waitForStarted();
    p.write(input);
    // Pending input is still written out before the channel closes. The tool then sees the end of
    // its input, so a read of a missing line returns instead of waiting for the time limit.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Runs the admin tool with its standard input and error on a terminal (a
// pseudo-terminal), typing answer once the tool has asked; what the
// terminal showed is in err.
Run AdminOnTerminal(const QStringList &args, const QByteArray &answer)
{
    // Both ends belong to this function: the child gets copies of slave, and master stays here to
    // show what the tool prints and to type the answer.
    int master = -1, slave = -1;
    Run r;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return r;
    QProcess p;
    // Runs in the child between fork and exec, so it may make only plain system calls. setsid
    // comes first because only a session leader without a terminal can take one with TIOCSCTTY.
    // Standard output is not redirected here, so it still arrives through QProcess and stays apart
    // from the terminal's text.
    p.setChildProcessModifier([slave]() {
        ::setsid();
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::ioctl(STDIN_FILENO, TIOCSCTTY, 0);
    });
    p.start(QStringLiteral(QB_ADMIN_EXE), args);
    // The child must hold its own copies of slave before this process closes its one. With that
    // closed, the terminal has no other end left once the tool is gone.
    p.waitForStarted();
    ::close(slave);
    // Gathers all that the terminal showed. Master is set not to block, so a read with nothing to
    // fetch returns at once and the loop can go on to look at the process.
    QByteArray shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QElapsedTimer clock;
    clock.start();
    bool typed = false;
    // Each turn fetches at most 512 bytes, answers if the question has come, then gives the
    // process up to 20 ms to finish. The clock bounds a tool that hangs at about a minute.
    while (clock.elapsed() < 60000) {
        char buf[512];
        const ssize_t got = ::read(master, buf, sizeof buf);
        if (got > 0)
            shown.append(buf, got);
        // The whole text so far is searched, so a prompt split between two reads is still found.
        // Since the prompt stays in that text, typed is what keeps the answer from being sent
        // again on the next turn.
        if (!typed && shown.contains("[y/N]")) {
            (void)::write(master, answer.constData(), size_t(answer.size()));
            typed = true;
        }
        if (p.state() == QProcess::NotRunning || p.waitForFinished(20))
            break;
    }
    // After a normal end this returns at once. When the loop ran out of time it grants five
    // seconds more before the results are collected.
    p.waitForFinished(5000);
    char buf[512];
    ssize_t got;
    // The process may have printed its last words after the loop's last read, so the rest is
    // drained here. The read gives -1 when nothing is left or the other end is closed, which ends
    // the loop.
    while ((got = ::read(master, buf, sizeof buf)) > 0)
        shown.append(buf, got);
    ::close(master);
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // A terminal turns each line end into a carriage return and a newline and may echo the typed
    // answer, so tests should look for parts of this text rather than compare it whole.
    r.err = QString::fromLocal8Bit(shown);
    return r;
}

// Replaces the stored hash of every account of the bank.
bool StoreHash(const QString &bank, const QByteArray &hash)
{
    sqlite3 *db = nullptr;
    // From here on ok carries the first failure: each later step is skipped once one has failed.
    // Finalizing and closing still run, and both accept a null pointer.
    bool ok = sqlite3_open(bank.toUtf8().constData(), &db) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "UPDATE quizbank_accounts SET hash = ?1", -1, &st, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_bind_text(st, 1, hash.constData(), int(hash.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    // The UPDATE has no WHERE, so exactly one changed row means the bank has exactly one account.
    // With none or several this returns false, although several would have been changed.
    ok = ok && sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) == 1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

// An argon2id hash of password with the given passes and memory (bytes).
QByteArray HashWith(const QByteArray &password, unsigned long long passes, size_t memory)
{
    // Large enough for libsodium's longest hash string with its closing zero. sodium_init gives 1
    // when it has run before, so only a negative result is a failure, and each failure returns an
    // empty array.
    char out[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0
        || crypto_pwhash_str_alg(out, password.constData(), quint64(password.size()), passes, memory,
                                 crypto_pwhash_ALG_ARGON2ID13)
               != 0)
        return QByteArray();
    // Copies up to the closing zero, so the unused rest of the buffer does not get into the bank.
    return QByteArray(out);
}

// The SHA-256 of a file's contents, to show that a run left it byte for byte as it was. A file
// that cannot be opened gives an empty array, which equals no real digest.
QByteArray Digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Connects to the bank with a user name and password; the error, or "ok".
QString Login(const QString &path, const QString &user, const QString &password)
{
    // Connects in the test's own process through the store's layer, not through the tool, so it
    // shows whether what the tool wrote is accepted at login. The providers must have been
    // registered by then.
    DbConnectRequest request;
    request.connectionString = QStringLiteral("Data Source=") + path;
    try {
        // Stands in for the login dialog: the name and the password go back through the two
        // reference parameters.
        DbConnect(request, [&](QString &u, QString &p) {
            u = user;
            p = password;
            return true;
        });
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("ok");
}

// Every value of every row of a table, in row order, with the row numbers.
QStringList Rows(const QString &path, const QString &table)
{
    QStringList out;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    // The row number is asked for by name because * leaves out a hidden rowid, and a copy that
    // renumbered the rows has to show up as a difference. The table name goes between double
    // quotes and so must contain none.
    const QByteArray sql = QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid").arg(table).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // The type is read before the value, since asking SQLite for a number as a blob
                // may convert it and leave the type undefined.
                const int type = sqlite3_column_type(st, c);
                const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
                // Type and bytes together tell apart values that look alike: the integer 5 gives
                // 1:35, the text 5 gives 3:35 and NULL gives 5: with nothing after it.
                row << QStringLiteral("%1:%2").arg(type).arg(QString::fromLatin1(bytes.toHex()));
            }
            out << row.join(u'|');
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// One number from a query of the bank, or -1.
qint64 Number(const QString &path, const char *sql)
{
    // Opened read-only, so a look at the bank can neither create a missing file nor change one. A
    // query that cannot be prepared gives -1, as one without a row does.
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

} // namespace

// Tests that need a bank make their own in a temporary directory, so they do not depend on each
// other's files. The tool runs as a separate process through Admin or AdminOnTerminal; then its
// exit code and messages are compared, and the file is examined from this process with Rows,
// Number, Digest or Login. Throughout, 2 stands for a command line the tool will not act on, 1 for
// a command that failed or was declined, and 0 for success. Qt Test calls initTestCase first,
// which Login relies on.
class TestAdmin : public QObject
{
    Q_OBJECT

private slots:
    // The providers this test connects through directly, as the tools do.
    void initTestCase() { RegisterStoreProviders(); }

    // compact writes the bank anew: every value and row number, the
    // accounts and the numbering of new rows as they were; the rows' pages
    // all before the pictures' overflow pages. A file that is no bank is
    // left as it is.
    void compactPutsRowsAheadOfPictures()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/банк.mdb");
        std::vector<BankQuestion> questions;
        // Enough text to spread the table over many pages: from question 100 on, the text is 19
        // bytes of UTF-8 repeated 20 times, 380 bytes a row. Every tenth question, 30 in all, gets
        // a picture.
        for (int i = 0; i < 300; ++i) {
            BankQuestion q;
            q.question = QStringLiteral("Питання %1 ").arg(i).repeated(20);
            q.a = QStringLiteral("так %1").arg(i);
            q.answer = QStringLiteral("А");
            // 64 rows of 192 bytes make 12288 bytes of pixels, more than a page of SQLite's
            // default 4096 bytes, so the tail goes to overflow pages. Adding i makes the pictures
            // differ, so a swapped one would be noticed.
            if (i % 10 == 0)
                q.picture = MakeBitmap24(64, 64, [i](int x, int y) { return quint32(x * 4 + y * 1024 + i) & 0xFFFFFFu; });
            questions.push_back(q);
        }
        CreateBank(path, questions);
        QCOMPARE(Admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("Вчитель"), path,
                        QStringLiteral("--password-stdin")},
                       "таємно\n")
                     .code,
                 0);
        {
            // Gaps in the numbering, and a last number above the last row.
            sqlite3 *db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            // Leaves 297 rows, the last numbered 299, while sqlite_sequence still says 300. If
            // compact lost that entry, the next new row would get 300, the number of a deleted
            // row, instead of 301.
            sqlite3_exec(db, "DELETE FROM \"Одна відповідь\" WHERE \"#\" IN (5, 6, 300)", nullptr, nullptr, nullptr);
            // A bank made before the rows' numbers were indexed.
            sqlite3_exec(db, "DROP INDEX \"Одна відповідь: #\"", nullptr, nullptr, nullptr);
            // The connection must be closed before compact runs, which refuses a bank that another
            // program keeps open.
            sqlite3_close(db);
        }
        const QString table = QStringLiteral("Одна відповідь");
        // Taken after the deletions, so it holds just what compact has to reproduce.
        const QStringList before = Rows(path, table);
        QCOMPARE(before.size(), 297);
        // Leaf pages of the table (its rows) behind the first overflow page
        // (the first picture's tail).
        const char *const interleaved =
            "SELECT count(*) FROM dbstat WHERE name = 'Одна відповідь' AND pagetype = 'leaf'"
            " AND pageno > (SELECT min(pageno) FROM dbstat WHERE name = 'Одна відповідь' AND pagetype = 'overflow')";
        const char *const leaves = "SELECT count(*) FROM dbstat WHERE name = 'Одна відповідь' AND pagetype = 'leaf'";
        const qint64 behindBefore = Number(path, interleaved);
        // Makes sure there is something to put right: over half of the row pages must lie behind
        // the first picture's tail. It also fails where SQLite lacks dbstat: both queries then
        // give -1, and -1 is not above -1 / 2, which is 0.
        QVERIFY(behindBefore > Number(path, leaves) / 2);

        const Run r = Admin({QStringLiteral("compact"), path});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(Rows(path, table), before);
        // A row that takes its picture's first part back may split its
        // page; the rest sit together.
        QVERIFY2(Number(path, interleaved) * 4 <= behindBefore,
                 qPrintable(QStringLiteral("%1 of %2, %3 before").arg(Number(path, interleaved)).arg(Number(path, leaves)).arg(behindBefore)));
        // The highest number ever given, not the 299 of the last row.
        QCOMPARE(Number(path, "SELECT seq FROM sqlite_sequence WHERE name = 'Одна відповідь'"), 300);
        // Counting the rows reads the index of their numbers, which compact adds.
        QCOMPARE(Number(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Одна відповідь'"
                              " AND sql LIKE '%(\"#\")'"),
                 1);
        // The account and its hash came across: a bank that had lost its accounts would refuse
        // this name and password.
        QCOMPARE(Login(path, QStringLiteral("Вчитель"), QStringLiteral("таємно")), QStringLiteral("ok"));
        // Nothing may stay beside the bank, neither a working copy nor a journal; hidden files are
        // listed as well.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("банк.mdb")});

        const QString other = dir.path() + QStringLiteral("/text.mdb");
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a bank at all, only some text\n");
        f.close();
        const QByteArray digest = Digest(other);
        const Run bad = Admin({QStringLiteral("compact"), other});
        QCOMPARE(bad.code, 1);
        QVERIFY(bad.err.startsWith(QStringLiteral("quizbank-admin: ")));
        QCOMPARE(Digest(other), digest);
    }

    // Another program writes while compact runs: a program that opens the
    // bank for each write has every committed change in the compacted bank
    // (what comes during the copy waits, or fails as locked); one that keeps
    // the bank open makes compact refuse, the bank as it was.
    void compactLosesNoWriteOfAnotherProgram_data()
    {
        // The mode is handed to the writer as its last argument, and code is what compact must
        // then return.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("code");
        QTest::newRow("it opens the bank for each write") << QStringLiteral("reopen") << 0;
        QTest::newRow("it keeps the bank open") << QStringLiteral("kept") << 1;
    }
    void compactLosesNoWriteOfAnotherProgram()
    {
        QFETCH(QString, mode);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bank.mdb"));
        // The bank is filled one question at a time until the function returns false at 20000. Its
        // size gives compact enough work for the writer's changes to fall in the middle of it.
        CreateBank(path, [](int i, BankQuestion &q) {
            if (i >= 20000)
                return false;
            q = SampleQuestion(i, i % 20 == 0, true, 4000);
            return true;
        });
        QProcess writer;
        // 300 changes with a pause of 10 ms after each keep the writer busy for at least 3
        // seconds.
        writer.start(QStringLiteral(QB_BANK_WRITER), {path, QStringLiteral("300"), mode});
        QVERIFY(writer.waitForStarted());
        // Compact starts only after the first committed change has been reported, so the writer is
        // surely at work by then.
        QTRY_VERIFY(writer.bytesAvailable() > 0 || writer.canReadLine());
        const Run r = Admin({QStringLiteral("compact"), path});
        // The bank and the list of changes are compared only after the writer has ended; before
        // that, either could still grow.
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(r.code, code);
        // Linux keeps 15 characters of a process name, so bank_writer_child shows up as
        // bank_writer_chi.
        if (code != 0)
            QVERIFY2(r.err.contains(QStringLiteral("is open in bank_writer_chi")), qPrintable(r.err));
        // The writer prints a number only when its UPDATE finished and changed one row. A change
        // that failed because the bank was locked is therefore not in this list and not expected
        // in the bank.
        const QStringList committed = QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // With few or no committed changes the count of lost ones would be zero without proving
        // anything.
        QVERIFY(committed.size() > 10);
        int lost = 0;
        // Looks up each reported change by number and value: for 7, row 7 must hold the writer's
        // word followed by 7. Both places in the query are filled by the one arg call.
        for (const QString &n : committed)
            if (Number(path, QStringLiteral("SELECT count(*) FROM \"Одна відповідь\" WHERE \"#\" = %1 AND \"А\" = 'змінено %1'")
                                 .arg(n.toInt())
                                 .toUtf8()
                                 .constData())
                != 1)
                ++lost;
        QVERIFY2(lost == 0, qPrintable(QStringLiteral("%1 of %2 committed changes lost").arg(lost).arg(committed.size())));
        QCOMPARE(Number(path, "SELECT count(*) FROM \"Одна відповідь\""), 20000);
    }

    void createMakesAnOpenableBank()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/нова.mdb");
        const Run r = Admin({QStringLiteral("create"), QStringLiteral("--demo"), path});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        // Opens the new bank through the same table classes as the program does, so a file that is
        // merely valid SQLite would not pass.
        BankTable wired(QStringLiteral("Data Source=") + path);
        TADOTable &table = *wired.table;
        table.Open();
        QVERIFY(table.RecordCount() >= 6);
        QStringList names;
        for (int i = 0; i < table.FieldCount(); ++i)
            names << table.Fields(i)->FieldName();
        // Compares the order of the columns as well as their names.
        QCOMPARE(names, QuestionColumnNames());
        int pictures = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            const QString answer = table.FieldByName(QStringLiteral("Відповідь"))->AsString();
            QVERIFY2(QStringList({"А", "Б", "В", "Г"}).contains(answer), qPrintable(answer));
            const QByteArray picture = table.FieldByName(QStringLiteral("Малюнок"))->AsBytes();
            if (!picture.isEmpty()) {
                ++pictures;
                QVERIFY(picture.startsWith("BM"));
                // A BMP file states its whole length in the four bytes from offset 2, low byte
                // first. Equality shows that the field gives the bare bitmap, neither cut short
                // nor with other bytes around it.
                QCOMPARE(quint32(qFromLittleEndian<quint32>(picture.constData() + 2)), quint32(picture.size()));
            }
        }
        QCOMPARE(pictures, 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("нова.mdb")});
    }

    void createWithoutPathMakesTheDefaultBank()
    {
        // Without a data directory of its own the run would create the default bank in the home of
        // whoever runs the tests.
        QTemporaryDir home;
        const Run r = Admin({QStringLiteral("create")}, {}, home.path());
        QCOMPARE(r.code, 0);
        QVERIFY(QFile::exists(home.path() + QStringLiteral("/quizbank/Питання.mdb")));
    }

    void createNeverOverwrites()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/b.mdb");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious");
        f.close();
        const QByteArray before = Digest(path);
        const Run r = Admin({QStringLiteral("create"), QStringLiteral("--demo"), path});
        QCOMPARE(r.code, 1);
        // One line end means the refusal is a single line, with no usage text after it.
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY(r.err.contains(QStringLiteral("exists already")));
        QCOMPARE(Digest(path), before);
        // The refused run left no half-made bank beside the old file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // The rows with 2 are command lines that cannot be carried out as given. The last row is
        // well formed and fails only when the bank is looked for, hence 1.
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2;
        QTest::newRow("unknown option") << QStringList{"create", "--force", "/tmp/x"} << 2;
        QTest::newRow("two paths") << QStringList{"create", "/tmp/a", "/tmp/b"} << 2;
        QTest::newRow("user without action") << QStringList{"user"} << 2;
        QTest::newRow("user add without name") << QStringList{"user", "add"} << 2;
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("create help") << QStringList{"create", "--help"} << 0;
        QTest::newRow("user help") << QStringList{"user", "--help"} << 0;
        QTest::newRow("list of missing bank") << QStringList{"user", "list", "/nonexistent/b.mdb"} << 1;
    }
    void exitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const Run r = Admin(args);
        QCOMPARE(r.code, code);
        // The rows with code 0 are all requests for help, so this branch expects the usage text. A
        // row for another successful command would need a check of its own.
        if (code == 0) {
            QVERIFY(r.out.startsWith(QStringLiteral("Usage: quizbank-admin")));
            QCOMPARE(r.err, QString());
        } else {
            QCOMPARE(r.err.count(u'\n'), 1);
            QVERIFY(r.err.startsWith(QStringLiteral("quizbank-admin: ")));
        }
    }

    void versionIsTheProjects()
    {
        const Run r = Admin({QStringLiteral("--version")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("quizbank-admin " QB_VERSION "\n"));
        QCOMPARE(r.err, QString());
    }

    // Every command listed by `help` has a --help in the one shape, naming
    // the default bank, and every option it describes is in the summary.
    void everyCommandDescribesItselfOneWay()
    {
        QTemporaryDir home;
        const QString bank = home.path() + QStringLiteral("/quizbank/Питання.mdb");
        const Run summary = Admin({QStringLiteral("help")}, {}, home.path());
        QCOMPARE(summary.code, 0);
        QVERIFY(summary.out.startsWith(QStringLiteral("Usage: quizbank-admin COMMAND [ARGS]\n")));
        QVERIFY(summary.out.contains(bank));
        QMap<QString, QString> forms; // command -> its usage lines in the summary
        // Takes lines of the summary that start with two spaces, a lower-case command and a space.
        // The rest of the line is the usage form.
        static const QRegularExpression commandLine(QStringLiteral("^  ([a-z-]+) (.*)$"));
        for (const QString &line : summary.out.split(u'\n')) {
            const auto m = commandLine.match(line);
            // Appends rather than assigns, because a command with several forms has several lines,
            // and an option may stand on any of them.
            if (m.hasMatch())
                forms[m.captured(1)] += m.captured(2) + u'\n';
        }
        // If the layout changed so that the pattern matched nothing, the loop below would pass
        // without checking a single command.
        QVERIFY2(forms.size() >= 9, qPrintable(summary.out));
        for (auto it = forms.cbegin(); it != forms.cend(); ++it) {
            const QString &name = it.key();
            const Run help = Admin({name, QStringLiteral("--help")}, {}, home.path());
            QCOMPARE(help.code, 0);
            QVERIFY2(!help.err.contains(QStringLiteral("quizbank-admin:")), qPrintable(help.err));
            QVERIFY2(help.out.startsWith(QStringLiteral("Usage: quizbank-admin %1 ").arg(name)), qPrintable(help.out));
            QVERIFY2(help.out.contains(bank), qPrintable(name));
            // Both ways of asking for a command's help must give the same text.
            QCOMPARE(Admin({QStringLiteral("help"), name}, {}, home.path()).out, help.out);
            // Only what follows the Options heading is searched for options. A missing heading
            // gives -1 and fails the next check.
            const qsizetype options = help.out.indexOf(QStringLiteral("\nOptions:\n"));
            QVERIFY2(options > 0, qPrintable(name));
            static const QRegularExpression optionLine(QStringLiteral("^  (--[a-z-]+)"));
            for (const QString &line : help.out.mid(options).split(u'\n')) {
                const auto m = optionLine.match(line);
                // --help is left out because every command has it, so the summary need not repeat
                // it.
                if (m.hasMatch() && m.captured(1) != QLatin1String("--help"))
                    QVERIFY2(it.value().contains(m.captured(1)), qPrintable(name + u' ' + m.captured(1)));
            }
        }
        // Names one option outright, since the loop only compares the two texts and would not
        // notice an option absent from both.
        QVERIFY(forms.value(QStringLiteral("import")).contains(QStringLiteral("--password-stdin")));
    }

    void userListWithoutAccountsNamesTheDefaultAccount()
    {
        TempBank bank(1);
        Run r = Admin({QStringLiteral("user"), QStringLiteral("list"), bank.Path()});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("No accounts: the login accepts only the default account \"Admin\" with an empty password.\n"));
        QCOMPARE(Admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("Вчитель"), QStringLiteral("--password-stdin"), bank.Path()},
                       "pw\n").code,
                 0);
        r = Admin({QStringLiteral("user"), QStringLiteral("list"), bank.Path()});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Вчитель\n"));
    }

    void accountsReplaceTheDefaultAccount()
    {
        TempBank bank(1);
        // While the bank has no accounts the default one is accepted, in any letter case and with
        // an empty password.
        QCOMPARE(Login(bank.Path(), QStringLiteral("admin"), QString()), QStringLiteral("ok"));
        const QStringList bankArg{bank.Path()};

        Run r = Admin(QStringList{"user", "add", "Вчитель", "--password-stdin"} + bankArg, "перший пароль\n");
        QCOMPARE(r.code, 0);
        // The first account ends the default one. The message is the same as for a wrong password
        // further down, so it does not tell which part was wrong.
        QCOMPARE(Login(bank.Path(), QStringLiteral("Admin"), QString()), QStringLiteral("Not a valid account name or password"));
        // Letter case must be ignored for Cyrillic too, which SQLite's own NOCASE does not do: it
        // folds only the 26 Latin letters.
        QCOMPARE(Login(bank.Path(), QStringLiteral("ВЧИТЕЛЬ"), QStringLiteral("перший пароль")), QStringLiteral("ok"));
        QCOMPARE(Login(bank.Path(), QStringLiteral("Вчитель"), QStringLiteral("другий")), QStringLiteral("Not a valid account name or password"));

        // The password is stored only as a hash.
        QFile file(bank.Path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(QStringLiteral("перший пароль").toUtf8()));

        r = Admin(QStringList{"user", "add", "вчитель", "--password-stdin"} + bankArg, "x\n");
        QCOMPARE(r.code, 1); // names compare without letter case

        r = Admin(QStringList{"user", "passwd", "Вчитель", "--password-stdin"} + bankArg, "другий\n");
        QCOMPARE(r.code, 0);
        // After passwd the old password must stop working, not just the new one start.
        QCOMPARE(Login(bank.Path(), QStringLiteral("Вчитель"), QStringLiteral("перший пароль")), QStringLiteral("Not a valid account name or password"));
        QCOMPARE(Login(bank.Path(), QStringLiteral("Вчитель"), QStringLiteral("другий")), QStringLiteral("ok"));

        r = Admin(QStringList{"user", "list"} + bankArg);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Вчитель\n"));

        r = Admin(QStringList{"user", "remove", "Вчитель", "--yes"} + bankArg);
        QCOMPARE(r.code, 0);
        // With the last account gone the default is back, and an empty name is taken for it.
        QCOMPARE(Login(bank.Path(), QString(), QString()), QStringLiteral("ok"));
        r = Admin(QStringList{"user", "remove", "Вчитель"} + bankArg);
        // A bank without accounts has none to remove. That is a failure of the command, not a
        // wrong command line.
        QCOMPARE(r.code, 1);
    }

    // A stored hash that asks for much more work than `user add` ever writes
    // is a damaged record: the login is refused at once, without the work.
    void hashAboveTheCostCeilingIsRefused_data()
    {
        QTest::addColumn<QByteArray>("hash");
        QTest::addColumn<QString>("result");
        // The least work libsodium allows, 1 pass over 8192 bytes. The limit is only an upper one,
        // so a cheaper hash still logs in.
        QTest::newRow("cheaper than written") << HashWith("pw", 1, 8192) << "ok";
        QTest::newRow("as written") << HashWith("pw", crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
                                    << "ok";
        // Little memory but many passes: the number of passes is limited in its own right. The
        // hash is genuine and fits the password, so only its cost can be the reason for the
        // refusal.
        QTest::newRow("100 passes over 8 KB") << HashWith("pw", 100, 8192) << "Not a valid account name or password";
        QByteArray huge = HashWith("pw", 2, 8192);
        // The parameters are rewritten in the text, so preparing this row does not itself cost 1
        // GB; m counts kilobytes, and 1048576 of them are 1 GB. If the replaced text were not
        // found, the hash would stay valid, the login would succeed and the row would fail.
        huge.replace("m=8,t=2,p=1", "m=1048576,t=20,p=1");
        QTest::newRow("1 GB and 20 passes") << huge << "Not a valid account name or password";
        QByteArray lanes = HashWith("pw", 2, 8192);
        lanes.replace("m=8,t=2,p=1", "m=8,t=2,p=64");
        QTest::newRow("64 lanes") << lanes << "Not a valid account name or password";
        QTest::newRow("not a hash") << QByteArray("$argon2id$v=19$m=x$") << "Not a valid account name or password";
    }
    void hashAboveTheCostCeilingIsRefused()
    {
        QFETCH(QByteArray, hash);
        QFETCH(QString, result);
        // HashWith returns an empty array on failure, and an empty hash would be refused for a
        // reason this test is not about.
        QVERIFY(!hash.isEmpty());
        TempBank bank(1);
        // The account has to exist first, since StoreHash only overwrites a hash, and it must be
        // the only one for StoreHash to succeed.
        QCOMPARE(Admin({"user", "add", "Вчитель", "--password-stdin", bank.Path()}, "pw\n").code, 0);
        QVERIFY(StoreHash(bank.Path(), hash));
        QCOMPARE(Login(bank.Path(), QStringLiteral("Вчитель"), QStringLiteral("pw")), result);
    }

    // export-pictures never writes through a link nor over a file it did not
    // make; with --force it replaces them (a link itself, not its target).
    void exportNeverWritesThroughLinksNorOverFiles()
    {
        TempBank bank(3, 1);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious");
            QFile mine(out + QStringLiteral("/2.png"));
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("mine");
        }
        // Opening 1.png for writing in the usual way would follow the link and overwrite the
        // victim, outside the output directory.
        QVERIFY(QFile::link(victim, out + QStringLiteral("/1.png")));
        Run r = Admin({"export-pictures", bank.Path(), out});
        // Two of the three pictures were held back, which makes the run a failure, yet 3.png is
        // still written, as checked below.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("1: %1/1.png is already there; it is not replaced").arg(out)), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("2: %1/2.png is already there; it is not replaced").arg(out)));
        QVERIFY(r.out.contains(QStringLiteral(", 2 files already there not replaced")));
        QCOMPARE(Digest(victim), QCryptographicHash::hash("precious", QCryptographicHash::Sha256));
        QVERIFY(QFileInfo(out + QStringLiteral("/1.png")).isSymLink());
        QCOMPARE(Digest(out + QStringLiteral("/2.png")), QCryptographicHash::hash("mine", QCryptographicHash::Sha256));
        QVERIFY(!QImage(out + QStringLiteral("/3.png")).isNull());
        // A new picture file has the usual mode of a new file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(out + QStringLiteral("/3.png")).constData(), &st), 0);
        // The mask was read by setting it to 0 and putting it back, as umask has no way just to
        // ask. With a mask of 022 the expected mode is 0644; a file made privately under a
        // temporary name and then renamed could easily keep 0600.
        QCOMPARE(int(st.st_mode & 0777), int(0666 & ~mask));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3); // no temporary file left

        r = Admin({"export-pictures", "--force", bank.Path(), out});
        QCOMPARE(r.code, 0);
        QCOMPARE(Digest(victim), QCryptographicHash::hash("precious", QCryptographicHash::Sha256));
        // The link has been replaced by a real file, while the digest above shows that its target
        // kept its contents.
        QVERIFY(!QFileInfo(out + QStringLiteral("/1.png")).isSymLink());
        for (const char *name : {"/1.png", "/2.png", "/3.png"})
            QVERIFY2(!QImage(out + QLatin1String(name)).isNull(), name);
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
    }

    // An empty picture (the graphic header with size 0) is nothing to write,
    // as check calls it readable.
    void exportTakesAnEmptyPictureForNone()
    {
        TempBank bank(2, 2);
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(bank.Path().toUtf8().constData(), &db), SQLITE_OK);
            // The field is not NULL afterwards, so the tool has to look into the value to find
            // that there is no picture.
            QCOMPARE(sqlite3_exec(db, "UPDATE \"Одна відповідь\" SET \"Малюнок\" = x'0100000100000000' WHERE \"#\" = 1",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        QTemporaryDir dir;
        const Run check = Admin({"check", bank.Path()});
        QCOMPARE(check.code, 0);
        const Run r = Admin({"export-pictures", bank.Path(), dir.path()});
        QCOMPARE(r.code, 0);
        // Both records count as having no picture. The altered one must not be counted as
        // unreadable, which would contradict check.
        QCOMPARE(r.out, QStringLiteral("0 pictures written to %1, 0 not readable, 2 records without a picture\n").arg(dir.path()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A password the login box cannot take would lock its account out.
    void passwordsLongerThanTheLoginBoxAreRefused()
    {
        TempBank bank(1);
        const QStringList bankArg{bank.Path()};
        // The letter takes two bytes in UTF-8, so 31 of them are 62 bytes. That this password is
        // accepted shows the limit counts characters, not bytes.
        const QString longest(31, QChar(u'ж'));
        const QString tooLong(32, QChar(u'ж'));
        Run r = Admin(QStringList{"user", "add", "Вчитель", "--password-stdin"} + bankArg, tooLong.toUtf8() + "\n");
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("quizbank-admin: A password takes at most 31 characters, as many as the login box accepts\n"));
        // Still no account: only the default one is accepted.
        QCOMPARE(Admin(QStringList{"user", "list"} + bankArg).out,
                 QStringLiteral("No accounts: the login accepts only the default account \"Admin\" with an empty password.\n"));
        r = Admin(QStringList{"user", "add", "Вчитель", "--password-stdin"} + bankArg, longest.toUtf8() + "\n");
        QCOMPARE(r.code, 0);
        r = Admin(QStringList{"user", "passwd", "Вчитель", "--password-stdin"} + bankArg, tooLong.toUtf8() + "\n");
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("at most 31 characters")));
        // The refused passwd changed nothing: the earlier password, exactly as long as the limit,
        // still logs in.
        QCOMPARE(Login(bank.Path(), QStringLiteral("Вчитель"), longest), QStringLiteral("ok"));
    }

    // Removing the last account reopens the bank to the default account:
    // asked for on a terminal, refused without --yes elsewhere.
    void removingTheLastAccountIsConfirmed()
    {
        TempBank bank(1);
        const QStringList bankArg{bank.Path()};
        QCOMPARE(Admin(QStringList{"user", "add", "Вчитель", "--password-stdin"} + bankArg, "пароль\n").code, 0);
        QCOMPARE(Admin(QStringList{"user", "add", "Другий", "--password-stdin"} + bankArg, "пароль\n").code, 0);
        // Not the last one: no question.
        Run r = Admin(QStringList{"user", "remove", "Другий"} + bankArg);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Removed the account Другий\n"));

        // Standard input is a pipe here, so nobody can be asked, and the tool refuses with 2
        // instead of guessing an answer.
        r = Admin(QStringList{"user", "remove", "вчитель"} + bankArg);
        QCOMPARE(r.code, 2);
        // The message repeats the name as it was typed, in lower case, although the account was
        // added with a capital.
        QCOMPARE(r.err, QStringLiteral("quizbank-admin: вчитель is the last account; the bank then accepts only \"Admin\" "
                                       "with an empty password. Give --yes to remove it\n"));
        QCOMPARE(Login(bank.Path(), QStringLiteral("Вчитель"), QStringLiteral("пароль")), QStringLiteral("ok"));

        // Declining ends with 1, apart from the 2 given where no question could be asked. The
        // login that follows shows that the account is still there.
        r = AdminOnTerminal(QStringList{"user", "remove", "Вчитель"} + bankArg, "n\n");
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Вчитель is the last account; the bank then accepts only \"Admin\" with an "
                                               "empty password. Remove it? [y/N]")),
                 qPrintable(r.err));
        QCOMPARE(Login(bank.Path(), QStringLiteral("Вчитель"), QStringLiteral("пароль")), QStringLiteral("ok"));

        r = AdminOnTerminal(QStringList{"user", "remove", "Вчитель"} + bankArg, "y\n");
        QCOMPARE(r.code, 0);
        // Standard output is not on the terminal, so the result can be compared whole, without the
        // question and the echo.
        QCOMPARE(r.out, QStringLiteral("Removed the account Вчитель; the bank then accepts only \"Admin\" with an empty "
                                       "password\n"));
        QCOMPARE(Login(bank.Path(), QString(), QString()), QStringLiteral("ok"));

        // The account was removed just above, so it is added again to try --yes as a script would,
        // with no terminal.
        QCOMPARE(Admin(QStringList{"user", "add", "Вчитель", "--password-stdin"} + bankArg, "пароль\n").code, 0);
        r = Admin(QStringList{"user", "remove", "Вчитель", "--yes"} + bankArg);
        QCOMPARE(r.code, 0);
        QCOMPARE(Login(bank.Path(), QString(), QString()), QStringLiteral("ok"));
    }

    void passwordIsNotReadFromAPipeWithoutTheOption()
    {
        TempBank bank(1);
        const Run r = Admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("x"), bank.Path()}, "pw\n");
        QCOMPARE(r.code, 2);
        // The default account is accepted only while there are no others, so this login proves
        // that none was added.
        QCOMPARE(Login(bank.Path(), QStringLiteral("Admin"), QString()), QStringLiteral("ok"));
    }

    void adminRefusesAFileThatIsNotABank()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/notes.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a bank");
        f.close();
        const QByteArray before = Digest(path);
        const Run r = Admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("x"), QStringLiteral("--password-stdin"),
                             path},
                            "pw\n");
        QCOMPARE(r.code, 1);
        // The file must not have been given tables or otherwise touched before the refusal.
        QCOMPARE(Digest(path), before);
    }
};

// Runs with a QCoreApplication, so the tests need no display; reading the pictures with QImage
// works without one.
QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
