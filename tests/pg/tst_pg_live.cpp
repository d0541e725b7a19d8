// Two stores on one server bank, each with its data links, as two teachers'
// windows: what one changes, deletes and inserts appears in the other by
// itself; a record is shown whole; the record being edited is never changed
// under the typing; a store whose connection was lost catches up on what
// it missed once it is connected again.

#include "PgTestServer.h"
#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/providers/StoreProviders.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <chrono>

using namespace qbtest;
using namespace pgtest;

namespace {

const QString kA = QStringLiteral("А");
const QString kQuestion = QStringLiteral("Запитання");
const QString kRowChanged =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read");

// The login every connect of the test gives.
QString g_user, g_password;

// A teacher's store: the connection, the table and its data source, with
// option А and the question shown as the text editors show them.
struct Store
{
    explicit Store(const ServerBank &bank) : wired(bank.ConnectionString())
    {
        wired.connection->SetLoginPrompt(true);
        wired.table->Open();
    }
    TField *F(const QString &name) const { return wired.F(name); }
    qint64 Number() const { return F(QStringLiteral("#"))->AsInteger(); }

    BankTable wired;
    TADOTable *table = wired.table;
    ShownField optionA{wired.source, kA};
    ShownField question{wired.source, kQuestion};
};

// A bank of five questions and a login of the edit role.
struct Bank
{
    Bank() : bank(5)
    {
        g_user = bank.LoginName(QStringLiteral("anna"));
        g_password = QStringLiteral("пароль");
        bank.AddLogin(g_user, g_password, Role::Edit);
    }
    ServerBank bank;
};

// A way to the server that the test can cut, on a thread of its own (the
// store connects from the test's thread and waits there): each connection
// to it is passed on to the server, until Silence() cuts those passed on
// and leaves new ones unanswered, as a host gone from the network leaves
// them (the connect waits for connect_timeout); Pass() passes new ones on
// again.
class Relay
{
public:
    Relay()
    {
        context.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &context, [this] { Begin(); }, Qt::BlockingQueuedConnection);
    }
    ~Relay()
    {
        QMetaObject::invokeMethod(
            &context, [this] { End(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    int Port() const { return port; }
    void Silence()
    {
        QMetaObject::invokeMethod(
            &context,
            [this] {
                silent = true;
                for (const QPointer<QTcpSocket> &in : passed)
                    if (in)
                        in->abort();
                passed.clear();
            },
            Qt::BlockingQueuedConnection);
    }
    void Pass()
    {
        QMetaObject::invokeMethod(
            &context, [this] { silent = false; }, Qt::BlockingQueuedConnection);
    }

private:
    void Begin()
    {
        listener = new QTcpServer(&context);
        listener->listen(QHostAddress::LocalHost);
        port = listener->serverPort();
        QObject::connect(listener, &QTcpServer::newConnection, &context, [this] {
            while (QTcpSocket *in = listener->nextPendingConnection()) {
                in->setParent(&context);
                if (silent)
                    continue; // read nothing, answer nothing
                auto *out = new QTcpSocket(in);
                out->connectToHost(host, serverPort);
                QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::abort);
                QObject::connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::abort);
                passed.push_back(in);
            }
        });
    }
    void End() { qDeleteAll(context.children()); }

    const QString host = Server::Get().host;
    const quint16 serverPort = quint16(Server::Get().port.toInt());
    QThread thread;
    QObject context; // lives on the thread
    QTcpServer *listener = nullptr;
    int port = 0;
    bool silent = false;
    std::vector<QPointer<QTcpSocket>> passed;
};

} // namespace

class TestPgLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        RegisterStoreProviders();
        InstallLoginPrompt([](const QString &, QString &user, QString &password) {
            user = g_user;
            password = g_password;
            return true;
        });
    }

    void whatOneChangesTheOtherShows_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("count");  // records the watching store has afterwards
        QTest::addColumn<int>("number"); // its current record's number afterwards
        QTest::addColumn<QString>("shownA");
        QTest::newRow("the watched record changed") << 0 << 5 << 3 << QStringLiteral("theirs");
        // (The bank's option А of question n is 2n.)
        QTest::newRow("a record before it deleted") << 1 << 4 << 3 << QStringLiteral("6");
        QTest::newRow("the watched record deleted") << 2 << 4 << 4 << QStringLiteral("8");
        QTest::newRow("a record inserted") << 3 << 6 << 3 << QStringLiteral("6");
        QTest::newRow("another program's statement of many rows") << 4 << 3 << 3 << QStringLiteral("all");
    }
    void whatOneChangesTheOtherShows()
    {
        QFETCH(int, step);
        QFETCH(int, count);
        QFETCH(int, number);
        QFETCH(QString, shownA);
        Bank b;
        Store watching(b.bank), changing(b.bank);
        watching.table->SetRecNo(3);
        switch (step) {
        case 0:
            changing.table->SetRecNo(3);
            changing.table->Edit();
            changing.F(kA)->SetAsString(QStringLiteral("theirs"));
            changing.table->Post();
            break;
        case 1:
            changing.table->Delete();
            break;
        case 2:
            changing.table->SetRecNo(3);
            changing.table->Delete();
            break;
        case 3:
            changing.table->Append();
            changing.F(kA)->SetAsString(QStringLiteral("new"));
            changing.table->Post();
            break;
        default:
            b.bank.Exec(QStringLiteral("WITH gone AS (DELETE FROM \"Одна відповідь\" WHERE \"#\" IN (4, 5))"
                                       " UPDATE \"Одна відповідь\" SET \"А\" = 'all' WHERE \"#\" <= 3"));
        }
        QTRY_COMPARE(watching.table->RecordCount(), count);
        QTRY_COMPARE(watching.optionA.shown, shownA);
        QCOMPARE(watching.Number(), number);
        // Every record as the server holds it, in both stores.
        const QStringList held = b.bank.Column(kA);
        for (Store *s : {&watching, &changing}) {
            QTRY_COMPARE(s->table->RecordCount(), held.size());
            s->table->First();
            for (const QString &a : held) {
                QCOMPARE(s->F(kA)->AsString(), a);
                s->table->Next();
            }
        }
    }

    // A question text fetched when its record is first shown comes with the
    // rest of its row as the server holds it now.
    void aRecordIsShownWhole()
    {
        Bank b;
        Store s(b.bank);
        b.bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"Запитання\" = 'CHANGED', \"А\" = 'NEW-A' WHERE \"#\" = 2"));
        s.table->Next();
        QCOMPARE(s.question.shown, QStringLiteral("CHANGED"));
        QCOMPARE(s.optionA.shown, QStringLiteral("NEW-A"));
        // A deleted one keeps what the open read, its question empty, until
        // the announcement takes it out.
        b.bank.Exec(QStringLiteral("DELETE FROM \"Одна відповідь\" WHERE \"#\" = 3"));
        s.table->Next();
        QCOMPARE(s.question.shown, QString());
        QCOMPARE(s.optionA.shown, QStringLiteral("6"));
        QTRY_COMPARE(s.table->RecordCount(), 4);
        QCOMPARE(s.Number(), 4);
    }

    void theRecordBeingEditedIsNeverChangedUnderTheTyping()
    {
        Bank b;
        Store mine(b.bank), theirs(b.bank);
        mine.table->Next();
        mine.table->Edit();
        mine.F(kA)->SetAsString(QStringLiteral("mine"));
        theirs.table->Next();
        theirs.table->Edit();
        theirs.F(kA)->SetAsString(QStringLiteral("theirs"));
        theirs.table->Post();
        QTRY_VERIFY(mine.table->TheirRecord().has_value());
        QCOMPARE(mine.table->State(), dsEdit);
        QCOMPARE(mine.F(kA)->AsString(), QStringLiteral("mine"));
        QCOMPARE(mine.table->TheirRecord()->values.at(2).toString(), QStringLiteral("theirs"));
        QCOMPARE(ErrorOf([&] { mine.table->Post(); }), kRowChanged);
        mine.table->Cancel();
        QTRY_COMPARE(mine.optionA.shown, QStringLiteral("theirs"));
        QCOMPARE(mine.Number(), 2);
    }

    // The server restarted: the store listens again once connected, and
    // compares every row, so that a change nobody announced to it comes in.
    void aLostConnectionCatchesUpOnceConnectedAgain()
    {
        Bank b;
        Store s(b.bank);
        s.table->Last();
        Server::Get().Restart();
        b.bank.Exec(QStringLiteral("ALTER TABLE \"Одна відповідь\" DISABLE TRIGGER USER"));
        b.bank.Exec(QStringLiteral("WITH gone AS (DELETE FROM \"Одна відповідь\" WHERE \"#\" = 1)"
                                   " UPDATE \"Одна відповідь\" SET \"А\" = 'missed' WHERE \"#\" = 5"));
        b.bank.Exec(QStringLiteral("ALTER TABLE \"Одна відповідь\" ENABLE TRIGGER USER"));
        QTRY_COMPARE_WITH_TIMEOUT(s.optionA.shown, QStringLiteral("missed"), 15000);
        QCOMPARE(s.table->RecordCount(), 4);
        QCOMPARE(s.Number(), 5);
        // And it hears the announcements again.
        b.bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"А\" = 'heard' WHERE \"#\" = 5"));
        QTRY_COMPARE(s.optionA.shown, QStringLiteral("heard"));
    }

    // A server that no longer answers (the host gone from the network) is
    // tried again on another thread: the window's event loop goes on
    // turning meanwhile, and once the server answers again the store
    // catches up.
    void aServerThatDoesNotAnswerNeverHoldsTheWindow()
    {
        Bank b;
        Relay relay;
        QString uri = b.bank.Uri(QStringLiteral("connect_timeout=4"));
        uri.replace(QStringLiteral(":%1/").arg(Server::Get().port), QStringLiteral(":%1/").arg(relay.Port()));
        const QString link = b.bank.WriteLink(uri, QStringLiteral("relayed.mdb"));
        BankTable wired(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(link));
        wired.connection->SetLoginPrompt(true);
        wired.table->Open();
        ShownField optionA{wired.source, kA};
        wired.table->Last();
        QCOMPARE(wired.F(QStringLiteral("#"))->AsInteger(), 5);

        relay.Silence();
        using Clock = std::chrono::steady_clock;
        Clock::duration longest{};
        Clock::time_point last = Clock::now();
        const Clock::time_point until = last + std::chrono::seconds(7);
        while (Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        }
        QVERIFY2(longest < std::chrono::milliseconds(1000),
                 qPrintable(QStringLiteral("the event loop waited %1 ms")
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count())));

        b.bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"А\" = 'while away' WHERE \"#\" = 5"));
        relay.Pass();
        QTRY_COMPARE_WITH_TIMEOUT(optionA.shown, QStringLiteral("while away"), 15000);
    }
};

QTEST_MAIN(TestPgLive)
#include "tst_pg_live.moc"
