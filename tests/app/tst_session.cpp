// The end of a session: a termination request (SIGTERM, or the session's
// log off) at any moment of start-up ends the program at once without
// writing anything; while the window runs, it writes the pending record as
// closing the window does, without a box, and reports on standard error what
// could not be written. The real window runs in a child process over a real
// bank in the default place ($XDG_DATA_HOME/quizbank/Питання.mdb).

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sqlite3.h>

namespace {

const QString kQuestion1 = QStringLiteral("Питання 1: Яка відповідь правильна?");

// The child with its own data folder; the bank is put there when wanted.
class Child
{
public:
    explicit Child(bool withBank)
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
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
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
        sqlite3 *db = nullptr;
        QString out = QStringLiteral("<cannot read>");
        if (sqlite3_open_v2(BankPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT \"Запитання\" FROM \"Одна відповідь\" ORDER BY \"#\" LIMIT 1", -1, &st, nullptr) == SQLITE_OK
                && sqlite3_step(st) == SQLITE_ROW)
                out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

private:
    qbtest::TempBank m_bank{3};
    QTemporaryDir m_data;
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
        // No further dialog or box came up, and nothing was written.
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

    void terminationWithTheBankLockedReportsOnStandardError()
    {
        Child child(true);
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
        QCOMPARE(child.Process().exitCode(), 0);
        QCOMPARE(child.Question1(), kQuestion1);
        QVERIFY2(!child.Out().contains(u"BOX["_qs), qPrintable(child.Out()));
        QVERIFY2(child.Err().contains(u"The current record was not written: "_qs), qPrintable(child.Err()));
    }
};

QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
