// The server provider against a real PostgreSQL server: the question table
// found by its name under the cluster's locale, its field kinds, the logins
// that are refused and the servers that cannot be reached, TLS with the
// right and a wrong CA, several hosts, the rights of a read-only role, two
// editors on one record, a server restarted between two posts, and long
// values fetched when first needed.

#include "PgTestServer.h"
#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/db/DbLayer.h"
#include "store/dataset/DB.h"
#include "store/providers/StoreProviders.h"
#include "ui/controls/LoginDialog.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>

using namespace qbtest;
using namespace pgtest;

namespace {

const QString kRefused = QStringLiteral("Not a valid account name or password");
const QString kReadOnly = QStringLiteral("Cannot update. Database or object is read-only");
const QString kRowChanged =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read");

// A connection and the question table over a link, opened with a login.
struct Editor
{
    Editor(const QString &connectionString, const QString &user, const QString &password)
    {
        connection = new TADOConnection(&root);
        connection->SetName(QStringLiteral("ADOConnection1"));
        connection->SetConnectionString(connectionString);
        table = new TADOTable(&root);
        table->SetName(QStringLiteral("ADOTable1"));
        table->SetConnection(connection);
        table->SetTableName(QStringLiteral("Одна відповідь"));
        m_user = user;
        m_password = password;
    }
    Editor(const ServerBank &bank, const QString &user, const QString &password)
        : Editor(bank.ConnectionString(), user, password)
    {
    }
    // Connects or opens with the login answered; the answerer is gone
    // afterwards, so that it answers no other editor's prompt.
    void Connect() { Answered([&] { connection->Open(); }); }
    void Open() { Answered([&] { table->Open(); }); }
    TField *F(const QString &name) const { return table->FieldByName(name); }

    ErrorCollector root;
    TADOConnection *connection;
    TADOTable *table;
    int prompts = 0;

private:
    void Answered(const std::function<void()> &step)
    {
        ModalAnswerer login;
        login.Login(m_user, m_password);
        struct Count
        {
            ModalAnswerer &l;
            int &n;
            ~Count() { n += l.Logins(); }
        } count{login, prompts};
        step();
    }
    QString m_user, m_password;
};

QString ConnectionStringFor(const QString &link)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(link);
}

} // namespace

class TestPgProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        RegisterStoreProviders();
        InstallLoginDialog();
    }

    void openShowsTheQuestionTable()
    {
        ServerBank bank(4, 2);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("пароль 1"), Role::Edit);
        Editor e(bank, bank.LoginName(QStringLiteral("anna")), QStringLiteral("пароль 1"));
        e.Open();
        QCOMPARE(e.prompts, 1);
        QCOMPARE(e.table->State(), dsBrowse);
        QCOMPARE(e.table->RecordCount(), 4);
        QCOMPARE(e.table->RecNo(), 1);
        QCOMPARE(e.F(QStringLiteral("#"))->DataType(), ftAutoInc);
        QVERIFY(e.F(QStringLiteral("#"))->ReadOnly());
        QCOMPARE(e.F(QStringLiteral("Запитання"))->DataType(), ftMemo);
        for (const char *name : {"А", "Б", "В", "Г", "Відповідь"}) {
            QCOMPARE(e.F(QString::fromUtf8(name))->DataType(), ftWideString);
            QCOMPARE(e.F(QString::fromUtf8(name))->Size(), 255);
        }
        QCOMPARE(e.F(QStringLiteral("Малюнок"))->DataType(), ftBlob);
        QCOMPARE(e.F(QStringLiteral("Запитання"))->AsString(), QStringLiteral("Питання 1: скільки буде 1 + 1?"));
        QCOMPARE(e.F(QStringLiteral("#"))->AsInteger(), 1);
        QCOMPARE(e.F(QStringLiteral("Малюнок"))->AsBytes(), bank.Picture(1));
        e.table->Next();
        QVERIFY(e.F(QStringLiteral("Малюнок"))->IsNull());
        QVERIFY(e.root.Messages().isEmpty());
    }

    // The question table is found by its exact name on every cluster, and
    // without regard to letter case under the database's own rules: a
    // cluster with a locale lowers Cyrillic capitals, one without lowers
    // ASCII letters only.
    void aTableIsFoundByItsNameUnderTheServersRules_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("needsLocale");
        QTest::newRow("exact") << "Одна відповідь" << "Одна відповідь" << false;
        QTest::newRow("Cyrillic lower case") << "Одна відповідь" << "одна відповідь" << true;
        QTest::newRow("Cyrillic capitals") << "Одна відповідь" << "ОДНА ВІДПОВІДЬ" << true;
        QTest::newRow("ASCII letter case") << "Questions" << "QUESTIONS" << false;
        QTest::newRow("mixed, exact") << "Тест Quiz" << "Тест Quiz" << false;
    }
    void aTableIsFoundByItsNameUnderTheServersRules()
    {
        QFETCH(QString, table);
        QFETCH(QString, asked);
        QFETCH(bool, needsLocale);
        ServerBank bank(2);
        if (table != QStringLiteral("Одна відповідь"))
            bank.Exec(QStringLiteral("ALTER TABLE \"Одна відповідь\" RENAME TO \"%1\"").arg(table));
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        auto conn = DbConnect({ConnectionStringFor(bank.LinkPath()), QString(), 16, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw")}, {});
        const bool withLocale = qEnvironmentVariable("QB_PG_LOCALE", QStringLiteral("none")) != QStringLiteral("none");
        const QString error = ErrorOf([&] {
            auto rs = conn->OpenTable(u'[' + asked + u']');
            QCOMPARE(rs->RowCount(), 2);
        });
        if (!needsLocale || withLocale)
            QCOMPARE(error, QStringLiteral("(no error)"));
        else
            QCOMPARE(error, QStringLiteral("Cannot find the input table or query '%1'. Make sure it exists and that its name is spelled correctly").arg(asked));
    }

    void extraColumnsGetTheirKinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("fieldType");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("shown");
        QTest::newRow("smallint") << "smallint" << "7" << int(ftSmallint) << 0 << "7";
        QTest::newRow("integer") << "integer" << "-70000" << int(ftInteger) << 0 << "-70000";
        QTest::newRow("bigint") << "bigint" << "9000000000" << int(ftLargeint) << 0 << "9000000000";
        QTest::newRow("double precision") << "double precision" << "2.5" << int(ftFloat) << 0 << "2.5";
        QTest::newRow("real") << "real" << "0.5" << int(ftFloat) << 0 << "0.5";
        QTest::newRow("numeric") << "numeric(10,2)" << "12.50" << int(ftBCD) << 0 << "12.50";
        QTest::newRow("boolean") << "boolean" << "true" << int(ftBoolean) << 0 << "True";
        QTest::newRow("date") << "date" << "2024-09-01" << int(ftDate) << 0 << "2024-09-01";
        QTest::newRow("timestamp") << "timestamp" << "2024-09-01 08:30:00" << int(ftDateTime) << 0 << "2024-09-01 08:30:00";
        QTest::newRow("time") << "time" << "08:30:00" << int(ftTime) << 0 << "08:30:00";
        QTest::newRow("uuid") << "uuid" << "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11" << int(ftGuid) << 0
                              << "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
        QTest::newRow("varchar(40)") << "varchar(40)" << "тема" << int(ftWideString) << 40 << "тема";
        QTest::newRow("char(3)") << "char(3)" << "ab" << int(ftWideString) << 3 << "ab ";
        QTest::newRow("varchar") << "varchar" << "без меж" << int(ftMemo) << 0 << "без меж";
        QTest::newRow("text") << "text" << "довгий" << int(ftMemo) << 0 << "довгий";
        QTest::newRow("jsonb") << "jsonb" << "{\"a\": 1}" << int(ftMemo) << 0 << "{\"a\": 1}";
    }
    void extraColumnsGetTheirKinds()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(int, fieldType);
        QFETCH(int, size);
        QFETCH(QString, shown);
        ServerBank bank(1);
        bank.Exec(QStringLiteral("ALTER TABLE \"Одна відповідь\" ADD COLUMN \"Extra\" %1").arg(type));
        bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"Extra\" = $1"), {PgParam::Text(value)});
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        Editor e(bank, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"));
        e.Open();
        TField *f = e.F(QStringLiteral("Extra"));
        QCOMPARE(int(f->DataType()), fieldType);
        if (size)
            QCOMPARE(f->Size(), size);
        QVERIFY(!f->IsNull());
        if (fieldType == ftWideString && size == 3)
            QCOMPARE(f->AsString().trimmed(), shown.trimmed());
        else if (fieldType == ftBoolean)
            QCOMPARE(f->AsInteger(), 1);
        else
            QCOMPARE(f->AsString(), shown);
    }

    void refusedLoginsGiveTheRefusedAccountMessage_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "anna" << "wrong";
        QTest::newRow("unknown user") << "nobody-here" << "pw";
        QTest::newRow("empty password") << "anna" << "";
    }
    void refusedLoginsGiveTheRefusedAccountMessage()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        ServerBank bank(1);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        qputenv("PGPASSFILE", "/nonexistent");
        Editor e(bank, bank.LoginName(user), password);
        QCOMPARE(ErrorOf([&] { e.Connect(); }), kRefused);
        QVERIFY(!e.connection->Connected());
    }

    void unreachableServerNamesHostAndPort()
    {
        ServerBank bank(1);
        const int port = Server::ClosedPort();
        const QString link = bank.WriteLink(
            QStringLiteral("postgresql://127.0.0.1:%1/%2?connect_timeout=3").arg(port).arg(bank.Database()), QStringLiteral("closed"));
        Editor e(ConnectionStringFor(link), QStringLiteral("anna"), QStringLiteral("pw"));
        const QString message = ErrorOf([&] { e.Connect(); });
        QVERIFY2(message.contains(QStringLiteral("\"127.0.0.1\", port %1").arg(port)), qPrintable(message));
        QVERIFY2(!message.contains(u'\n'), qPrintable(message));
    }

    void aServerThatNeverAnswersTimesOutAfterTheDefaultTenSeconds()
    {
        // A socket that takes connections and never says a word.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        QVERIFY(bind(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0);
        QVERIFY(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0);
        QVERIFY(listen(fd, 4) == 0);
        const int port = ntohs(addr.sin_port);
        ServerBank bank(1);
        const QString link = bank.WriteLink(QStringLiteral("postgresql://127.0.0.1:%1/%2").arg(port).arg(bank.Database()), QStringLiteral("silent"));
        Editor e(ConnectionStringFor(link), QStringLiteral("anna"), QStringLiteral("pw"));
        const QString message = ErrorOf([&] { e.Connect(); });
        close(fd);
        QVERIFY2(message.contains(QStringLiteral("\"127.0.0.1\", port %1 failed: timeout expired").arg(port)), qPrintable(message));
    }

    void unparsableLinkGivesLibpqsOwnMessage()
    {
        ServerBank bank(1);
        const QString uri = QStringLiteral("postgresql://127.0.0.1:%1/%2?no_such_key=1").arg(Server::Get().port, bank.Database());
        char *err = nullptr;
        PQconninfoOption *opts = PQconninfoParse(uri.toUtf8().constData(), &err);
        QVERIFY(!opts);
        const QString libpqMessage = QString::fromUtf8(err).trimmed();
        PQfreemem(err);
        const QString link = bank.WriteLink(uri, QStringLiteral("bad"));
        Editor e(ConnectionStringFor(link), QStringLiteral("anna"), QStringLiteral("pw"));
        QCOMPARE(ErrorOf([&] { e.Connect(); }), libpqMessage);
    }

    void linkHoldingAPasswordIsRefused()
    {
        ServerBank bank(1);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        const QString link = bank.WriteLink(
            QStringLiteral("postgresql://%1:pw@127.0.0.1:%2/%3?sslmode=require").arg(bank.LoginName(QStringLiteral("anna")), Server::Get().port, bank.Database()),
            QStringLiteral("pw"));
        Editor e(ConnectionStringFor(link), bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"));
        const QString message = ErrorOf([&] { e.Connect(); });
        QVERIFY2(message.contains(QStringLiteral("password")), qPrintable(message));
        QVERIFY(!e.connection->Connected());
    }

    void verifyFullAcceptsTheRightCaAndRefusesAWrongOne()
    {
        ServerBank bank(2);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        const QString user = bank.LoginName(QStringLiteral("anna"));
        {
            Editor e(bank, user, QStringLiteral("pw"));
            e.Open();
            QCOMPARE(e.table->RecordCount(), 2);
        }
        const QString wrong = bank.WriteLink(QStringLiteral("postgresql://localhost:%1/%2?sslmode=verify-full&sslrootcert=%3")
                                                 .arg(Server::Get().port, bank.Database(), Server::Get().wrongCa),
                                             QStringLiteral("wrong-ca"));
        Editor e(ConnectionStringFor(wrong), user, QStringLiteral("pw"));
        const QString message = ErrorOf([&] { e.Connect(); });
        QVERIFY2(message.contains(QStringLiteral("certificate verify failed")), qPrintable(message));
        QVERIFY(!e.connection->Connected());
    }

    void twoHostsWithTheFirstDownReachTheSecond()
    {
        ServerBank bank(3);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        const QString link = bank.WriteLink(QStringLiteral("postgresql://127.0.0.1:%1,127.0.0.1:%2/%3?sslmode=verify-full&sslrootcert=%4"
                                                           "&target_session_attrs=read-write")
                                                .arg(Server::ClosedPort())
                                                .arg(Server::Get().port, bank.Database(), Server::Get().ca),
                                            QStringLiteral("two"));
        Editor e(ConnectionStringFor(link), bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"));
        e.Open();
        QCOMPARE(e.table->RecordCount(), 3);
        e.table->Edit();
        e.F(QStringLiteral("А"))->SetAsString(QStringLiteral("друга"));
        e.table->Post();
        QCOMPARE(bank.Column(QStringLiteral("А")).first(), QStringLiteral("друга"));
    }

    void readOnlyRoleIsRefusedEveryChangeAndKeepsTheTypedValues()
    {
        ServerBank bank(2);
        bank.AddLogin(bank.LoginName(QStringLiteral("olha")), QStringLiteral("pw"), Role::Read);
        Editor e(bank, bank.LoginName(QStringLiteral("olha")), QStringLiteral("pw"));
        e.Open();
        QCOMPARE(e.table->RecordCount(), 2);
        e.table->Edit();
        e.F(QStringLiteral("Б"))->SetAsString(QStringLiteral("змінено"));
        QCOMPARE(ErrorOf([&] { e.table->Post(); }), kReadOnly);
        QCOMPARE(e.table->State(), dsEdit);
        QCOMPARE(e.F(QStringLiteral("Б"))->AsString(), QStringLiteral("змінено"));
        e.table->Cancel();
        QCOMPARE(ErrorOf([&] { e.table->Delete(); }), kReadOnly);
        e.table->Append();
        e.F(QStringLiteral("Запитання"))->SetAsString(QStringLiteral("нове"));
        QCOMPARE(ErrorOf([&] { e.table->Post(); }), kReadOnly);
        QCOMPARE(e.table->State(), dsInsert);
        e.table->Cancel();
        QCOMPARE(bank.RowCount(), 2);
        QCOMPARE(bank.Column(QStringLiteral("Б")), (QStringList{"3", "5"}));
    }

    void roleWithoutRightsCannotOpenTheTable()
    {
        ServerBank bank(1);
        bank.AddLogin(bank.LoginName(QStringLiteral("guest")), QStringLiteral("pw"), Role::None);
        Editor e(bank, bank.LoginName(QStringLiteral("guest")), QStringLiteral("pw"));
        const QString message = ErrorOf([&] { e.Open(); });
        QVERIFY2(message.contains(QStringLiteral("permission denied")), qPrintable(message));
        QVERIFY(!e.table->Active());
    }

    void twoEditorsOnTheSameRecord()
    {
        ServerBank bank(2);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw1"), Role::Edit);
        bank.AddLogin(bank.LoginName(QStringLiteral("petro")), QStringLiteral("pw2"), Role::Edit);
        Editor a(bank, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw1"));
        Editor b(bank, bank.LoginName(QStringLiteral("petro")), QStringLiteral("pw2"));
        a.Open();
        b.Open();

        // Different columns of the same row: both survive.
        a.table->Edit();
        a.F(QStringLiteral("Б"))->SetAsString(QStringLiteral("від Анни"));
        a.table->Post();
        b.table->Edit();
        b.F(QStringLiteral("В"))->SetAsString(QStringLiteral("від Петра"));
        b.table->Post();
        QCOMPARE(bank.Column(QStringLiteral("Б")).first(), QStringLiteral("від Анни"));
        QCOMPARE(bank.Column(QStringLiteral("В")).first(), QStringLiteral("від Петра"));

        // The same column: the second post is refused and keeps its values.
        a.table->Edit();
        a.F(QStringLiteral("Г"))->SetAsString(QStringLiteral("перша"));
        a.table->Post();
        b.table->Edit();
        b.F(QStringLiteral("Г"))->SetAsString(QStringLiteral("друга"));
        QCOMPARE(ErrorOf([&] { b.table->Post(); }), kRowChanged);
        QCOMPARE(b.table->State(), dsEdit);
        QCOMPARE(b.F(QStringLiteral("Г"))->AsString(), QStringLiteral("друга"));
        QCOMPARE(bank.Column(QStringLiteral("Г")).first(), QStringLiteral("перша"));
        b.table->Cancel();
        QCOMPARE(b.F(QStringLiteral("Г"))->AsString(), QStringLiteral("не знаю"));
    }

    void aRowAnotherEditorDeletedBehavesAsInAFileBank()
    {
        ServerBank bank(3);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        Editor a(bank, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"));
        Editor b(bank, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"));
        a.Open();
        b.Open();
        a.table->Delete();
        QCOMPARE(bank.RowCount(), 2);
        b.table->Edit();
        b.F(QStringLiteral("А"))->SetAsString(QStringLiteral("пізно"));
        QCOMPARE(ErrorOf([&] { b.table->Post(); }), kRowChanged);
        b.table->Cancel();
        b.table->Delete();
        QCOMPARE(b.table->RecordCount(), 2);
        QCOMPARE(bank.RowCount(), 2);
    }

    void insertGetsItsNumberFromTheServerAndDeleteRemovesTheRow()
    {
        ServerBank bank(2);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        Editor e(bank, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"));
        e.Open();
        e.table->Append();
        e.F(QStringLiteral("Запитання"))->SetAsString(QStringLiteral("Третє питання"));
        e.F(QStringLiteral("Малюнок"))->SetAsBytes(QByteArray("\x00\x01\x02\xff", 4));
        e.table->Post();
        QCOMPARE(e.F(QStringLiteral("#"))->AsInteger(), 3);
        QCOMPARE(e.F(QStringLiteral("Малюнок"))->AsBytes(), QByteArray("\x00\x01\x02\xff", 4));
        QCOMPARE(bank.Picture(3), QByteArray("\x00\x01\x02\xff", 4));
        QCOMPARE(bank.Column(QStringLiteral("Запитання")).last(), QStringLiteral("Третє питання"));
        e.table->First();
        e.table->Delete();
        QCOMPARE(bank.Column(QStringLiteral("#")), (QStringList{"2", "3"}));
        QCOMPARE(e.F(QStringLiteral("#"))->AsInteger(), 2);
    }

    void aChangedKeyIsTheRowsKeyFromThenOn()
    {
        ServerBank bank(2);
        bank.Exec(QStringLiteral("ALTER TABLE \"Одна відповідь\" ALTER COLUMN \"#\" DROP IDENTITY"));
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        Editor e(bank, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"));
        e.Open();
        QCOMPARE(e.F(QStringLiteral("#"))->DataType(), ftInteger);
        e.table->Edit();
        e.F(QStringLiteral("#"))->SetAsString(QStringLiteral("100"));
        e.table->Post();
        e.table->Edit();
        e.F(QStringLiteral("А"))->SetAsString(QStringLiteral("після нового номера"));
        e.table->Post();
        e.table->Delete();
        QCOMPARE(bank.Column(QStringLiteral("#")), QStringList{QStringLiteral("2")});
    }

    void picturesAreFetchedWhenFirstNeededAndThenKept()
    {
        ServerBank bank(3, 1);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        auto conn = DbConnect({ConnectionStringFor(bank.LinkPath()), QString(), 16, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw")}, {});
        auto rs = conn->OpenTable(QStringLiteral("[Одна відповідь]"));
        const QByteArray later("later picture");
        bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"Малюнок\" = $1, \"А\" = 'x' WHERE \"#\" = 2"), {PgParam::Bytes(later)});
        // Text columns are as they were when the table opened; the picture
        // is read only now.
        QCOMPARE(rs->Value(1, 2).toString(), QStringLiteral("4"));
        QCOMPARE(rs->Value(1, 7).toByteArray(), later);
        bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"Малюнок\" = 'again' WHERE \"#\" = 2"));
        QCOMPARE(rs->Value(1, 7).toByteArray(), later);
    }

    // The question text is read when first needed; a post over a text
    // another editor changed is refused whether it was read before or not
    // (one never read is known by its length, as in a file bank).
    void aQuestionTextIsCheckedAsItWasRead_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<bool>("changedByOther");
        QTest::newRow("read, changed by another") << true << true;
        QTest::newRow("never read, changed by another") << false << true;
        QTest::newRow("read, unchanged") << true << false;
        QTest::newRow("never read, unchanged") << false << false;
    }
    void aQuestionTextIsCheckedAsItWasRead()
    {
        QFETCH(bool, readFirst);
        QFETCH(bool, changedByOther);
        ServerBank bank(2);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        auto conn = DbConnect({ConnectionStringFor(bank.LinkPath()), QString(), 16, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw")}, {});
        auto rs = conn->OpenTable(QStringLiteral("[Одна відповідь]"));
        if (readFirst)
            QCOMPARE(rs->Value(0, 1).toString(), QStringLiteral("Питання 1: скільки буде 1 + 1?"));
        if (changedByOther)
            bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"Запитання\" = 'Питання 1: скільки буде 1 + 20?' WHERE \"#\" = 1"));
        const QString mine = QStringLiteral("Моє питання");
        const QString error = ErrorOf([&] { rs->UpdateRow(0, {{1, mine}}); });
        if (changedByOther) {
            QCOMPARE(error, kRowChanged);
            QCOMPARE(bank.Column(QStringLiteral("Запитання")).first(), QStringLiteral("Питання 1: скільки буде 1 + 20?"));
        } else {
            QCOMPARE(error, QStringLiteral("(no error)"));
            QCOMPARE(bank.Column(QStringLiteral("Запитання")).first(), mine);
            QCOMPARE(rs->Value(0, 1).toString(), mine);
        }
    }

    void serverRestartedBetweenTwoPosts()
    {
        ServerBank bank(2);
        bank.AddLogin(bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"), Role::Edit);
        Editor e(bank, bank.LoginName(QStringLiteral("anna")), QStringLiteral("pw"));
        e.Open();
        e.table->Edit();
        e.F(QStringLiteral("А"))->SetAsString(QStringLiteral("до"));
        e.table->Post();
        ModalAnswerer noPrompt;
        Server::Get().Restart();
        e.table->Edit();
        e.F(QStringLiteral("А"))->SetAsString(QStringLiteral("після"));
        const QString message = ErrorOf([&] { e.table->Post(); });
        // Our sentence, then libpq's detail on a line of its own, trimmed.
        const QStringList lines = message.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("The connection to the server at \"127.0.0.1\", port %1 was lost.").arg(Server::Get().port));
        QVERIFY2(!lines[1].isEmpty() && lines[1] == lines[1].trimmed(), qPrintable(message));
        QCOMPARE(e.table->State(), dsEdit);
        QCOMPARE(e.F(QStringLiteral("А"))->AsString(), QStringLiteral("після"));
        e.table->Post();
        QCOMPARE(e.table->State(), dsBrowse);
        QCOMPARE(bank.Column(QStringLiteral("А")).first(), QStringLiteral("після"));
        QCOMPARE(noPrompt.Logins(), 0);
    }
};

QTEST_MAIN(TestPgProvider)
#include "tst_pg_provider.moc"
