// The end of a session: a termination request (SIGTERM, or the session's
// log off) at any moment of start-up ends the program at once without
// writing anything; while the window runs, it writes the pending record as
// closing the window does, without a box, and reports on standard error what
// could not be written, keeping the typed values in a file that the next
// start offers back. The real window runs in a child process over a real
// bank in the default place ($XDG_DATA_HOME/quizbank/Питання.mdb), with the
// kept files in $XDG_STATE_HOME/quizbank.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

const QString kQuestion1 = QStringLiteral("Питання 1: Яка відповідь правильна?");

// A file's permission bits.
unsigned Mode(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

// The child with its own data folder; the bank is put there when wanted.
class Child
{
public:
    // stateHome: $XDG_STATE_HOME of the child (a folder of its own when empty).
    explicit Child(bool withBank, const QString &stateHome = QString())
        : m_stateHome(stateHome.isEmpty() ? m_ownState.path() : stateHome)
    {
        QDir().mkpath(BankPath().section(u'/', 0, -2));
        if (withBank)
            QFile::copy(m_bank.Path(), BankPath());
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString BankPath() const { return m_data.path() + QStringLiteral("/quizbank/Питання.mdb"); }

    void Start(const QStringList &script)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_stateHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_out.clear();
        m_err.clear();
        m_process.start(QStringLiteral(QUIZBANK_CHILD), script);
    }
    // Waits until the child has written a line starting with what.
    bool WaitFor(const QString &what, int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
            for (const QString &line : m_out.split(u'\n'))
                if (line.startsWith(what))
                    return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
        }
        return false;
    }
    void Terminate() { ::kill(pid_t(m_process.processId()), SIGTERM); }
    bool WaitForEnd(int ms = 20000)
    {
        const bool ended = m_process.waitForFinished(ms);
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return ended;
    }
    QProcess &Process() { return m_process; }
    const QString &Out() const { return m_out; }
    const QString &Err() const { return m_err; }

    // The question text of record 1 as the bank holds it.
    QString Question1() const
    {
        const QStringList all = Questions();
        return all.isEmpty() ? QStringLiteral("<cannot read>") : all.first();
    }
    // Every question text in "#" order, as the bank holds them.
    QStringList Questions() const
    {
        sqlite3 *db = nullptr;
        QStringList out;
        if (sqlite3_open_v2(BankPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT \"Запитання\" FROM \"Одна відповідь\" ORDER BY \"#\"", -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }
    // Runs one statement on the bank, as another program.
    void Exec(const char *sql) const
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(BankPath().toUtf8().constData(), &db), SQLITE_OK);
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
    }

private:
    qbtest::TempBank m_bank{3};
    QTemporaryDir m_data;
    QTemporaryDir m_ownState;
    QString m_stateHome;
    QProcess m_process;
    QString m_out, m_err;
};

} // namespace

class tst_Session : public QObject
{
    Q_OBJECT

private slots:
    void terminationDuringStartUpEndsAtOnce_data()
    {
        QTest::addColumn<bool>("withBank");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("waitFor");
        QTest::newRow("during the login dialog") << true << QStringList{u"hold-login"_qs} << u"LOGIN"_qs;
        QTest::newRow("during the error box of a missing bank")
            << false << QStringList{u"login"_qs, u"hold-box"_qs} << u"BOX["_qs;
    }
    void terminationDuringStartUpEndsAtOnce()
    {
        QFETCH(bool, withBank);
        QFETCH(QStringList, script);
        QFETCH(QString, waitFor);
        Child child(withBank);
        const QByteArray before = withBank ? [&] {
            QFile f(child.BankPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }() : QByteArray();
        child.Start(script);
        QVERIFY2(child.WaitFor(waitFor), qPrintable(child.Out()));
        child.Terminate();
        QVERIFY2(child.WaitForEnd(), qPrintable(child.Out()));
        QCOMPARE(child.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.Process().exitCode(), 0);
        // No further dialog or box came up, and nothing was written; the
        // login cut short is said once.
        if (waitFor == u"LOGIN")
            QCOMPARE(child.Err().count(u"Operation cancelled."_qs), 1);
        QCOMPARE(child.Out().count(u"LOGIN"_qs), 1);
        QCOMPARE(child.Out().count(u"BOX["_qs), withBank ? 0 : 1);
        if (withBank) {
            QFile f(child.BankPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        } else {
            QVERIFY(!QFile::exists(child.BankPath()));
        }
    }

    void terminationWritesThePendingRecord()
    {
        Child child(true);
        child.Start({u"login"_qs, u"type: Ще"_qs});
        QVERIFY2(child.WaitFor(u"TYPED"_qs), qPrintable(child.Out()));
        QCOMPARE(child.Question1(), kQuestion1);
        child.Terminate();
        QVERIFY2(child.WaitForEnd(), qPrintable(child.Out()));
        QCOMPARE(child.Process().exitCode(), 0);
        QCOMPARE(child.Question1(), kQuestion1 + u" Ще"_qs);
        QVERIFY2(!child.Out().contains(u"BOX["_qs), qPrintable(child.Out()));
        QVERIFY2(!child.Err().contains(u"not written"_qs), qPrintable(child.Err()));
    }

    // The typing of a record the end cannot write (another program holds
    // the bank's write lock) is kept in a file named on standard error, and
    // the program ends with exit code 1; the next start offers it back.
    void terminationWithTheBankLockedKeepsTheTyping_data()
    {
        QTest::addColumn<QString>("answer");    // to the offer at the next start
        QTest::addColumn<bool>("deleted");      // the record is gone by then
        QTest::addColumn<bool>("otherBank");    // the next start is on another bank
        QTest::addColumn<QStringList>("questions"); // the bank's after the next start's end
        const QString typed = kQuestion1 + u" Ще"_qs;
        const QString q2 = u"Питання 2: Яка відповідь правильна?"_qs, q3 = u"Питання 3: Яка відповідь правильна?"_qs;
        QTest::newRow("yes: into its record") << u"Yes"_qs << false << false << QStringList{typed, q2, q3};
        QTest::newRow("yes: the record is gone, into a new one") << u"Yes"_qs << true << false << QStringList{q2, q3, typed};
        QTest::newRow("no: the file goes") << u"No"_qs << false << false << QStringList{kQuestion1, q2, q3};
        QTest::newRow("another bank: not offered") << QString() << false << true << QStringList{kQuestion1, q2, q3};
    }
    void terminationWithTheBankLockedKeepsTheTyping()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        QFETCH(bool, otherBank);
        QFETCH(QStringList, questions);
        QTemporaryDir state;
        const QString folder = state.path() + u"/quizbank"_qs;
        Child child(true, state.path());
        child.Start({u"login"_qs, u"type: Ще"_qs});
        QVERIFY2(child.WaitFor(u"TYPED"_qs), qPrintable(child.Out()));
        // Another program holds the bank's write lock past the busy timeout.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(child.BankPath().toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        child.Terminate();
        const bool ended = child.WaitForEnd(30000);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY2(ended, qPrintable(child.Out()));
        QCOMPARE(child.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.Process().exitCode(), 1);
        QCOMPARE(child.Question1(), kQuestion1);
        QVERIFY2(!child.Out().contains(u"BOX["_qs), qPrintable(child.Out()));
        QVERIFY2(child.Err().contains(u"The current record was not written: Could not update; currently locked."_qs), qPrintable(child.Err()));
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString kept = folder + u'/' + files.first();
        QVERIFY2(child.Err().contains(u"The typed values were kept in \""_qs + kept + u"\""_qs), qPrintable(child.Err()));
        QCOMPARE(Mode(kept), 0600u);
        QCOMPARE(Mode(folder), 0700u);

        // The next start: on the same bank, or on another bank of the same
        // content at another place.
        Child elsewhere(true, state.path());
        Child &next = otherBank ? elsewhere : child;
        if (deleted)
            next.Exec("DELETE FROM \"Одна відповідь\" WHERE \"#\" = 1");
        QStringList script{u"login"_qs, u"wait-edit"_qs};
        if (!answer.isEmpty())
            script << u"answer:"_qs + answer;
        next.Start(script);
        if (answer == u"Yes") {
            QVERIFY2(next.WaitFor(u"EDITING"_qs), qPrintable(next.Out()));
        } else if (answer == u"No") {
            QVERIFY2(next.WaitFor(u"BOX["_qs), qPrintable(next.Out()));
            QTest::qWait(300); // the table stays in browse state
        } else {
            // No box within two seconds of the window's start.
            QVERIFY2(!next.WaitFor(u"BOX["_qs, 2000), qPrintable(next.Out()));
        }
        next.Terminate();
        QVERIFY2(next.WaitForEnd(), qPrintable(next.Out()));
        QCOMPARE(next.Process().exitCode(), 0);
        QCOMPARE(next.Questions(), questions);
        if (answer.isEmpty()) {
            QVERIFY2(!next.Out().contains(u"BOX["_qs), qPrintable(next.Out()));
            QVERIFY(QFile::exists(kept));
            return;
        }
        // One box named the record and its typed value; then the file went.
        QCOMPARE(next.Out().count(u"BOX["_qs), 1);
        const QString offer = deleted ? u"BOX[Unwritten Record][The record \"#\" 1 of \"Одна відповідь\", no longer in the bank, has typed values"_qs
                                      : u"BOX[Unwritten Record][The record \"#\" 1 of \"Одна відповідь\" has typed values"_qs;
        QVERIFY2(next.Out().contains(offer), qPrintable(next.Out()));
        QVERIFY2(next.Out().contains(u"\"Запитання\": "_qs + kQuestion1 + u" Ще"_qs), qPrintable(next.Out()));
        QVERIFY(!QFile::exists(kept));
        QVERIFY2(!next.Err().contains(u"not written"_qs), qPrintable(next.Err()));
    }
};

QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
