// quizbank-admin's server commands against a real server: init makes the
// table and the roles and prints its GRANTs, push then pull gives the bank
// back cell for cell, an editor may push, the push's progress in a log and
// on a terminal, a push the server refuses leaves its table as it was, pull
// never overwrites, use writes the bank's place, check, list, export and
// print read a URI with their login options; import --append and
// set-picture write a server bank (all or nothing, the pictures as a bank
// file stores them), and the commands for bank files only refuse a URI.

#include "PgTestServer.h"

#include "store/sqlite/NewBank.h"

#include <libpq-fe.h>
#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace pgtest;

namespace {

struct Run
{
    int code = -1;
    QString out, err;
};

// Runs the admin tool, logged in as `user` (--user, the password on standard
// input) when one is given. With libpqDefaults PGUSER and PGPASSWORD name
// the cluster's superuser.
Run AdminAs(const QString &user, const QString &password, const QStringList &args, const QString &dataHome, bool libpqDefaults = false)
{
    const bool login = !user.isEmpty();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/nonexistent"));
    if (libpqDefaults) {
        env.insert(QStringLiteral("PGUSER"), Server::Get().superUser);
        env.insert(QStringLiteral("PGPASSWORD"), Server::Get().superPassword);
    }
    p.setProcessEnvironment(env);
    QStringList all = args;
    if (login)
        all << QStringLiteral("--user") << user << QStringLiteral("--password-stdin");
    p.start(QStringLiteral(QB_ADMIN_EXE), all);
    p.write(login ? password.toUtf8() + '\n' : QByteArray());
    p.closeWriteChannel();
    p.waitForFinished(120000);
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs the admin tool as the cluster's superuser (password on standard input).
// With libpqDefaults the login comes from PGUSER and PGPASSWORD instead.
Run Admin(const QStringList &args, const QString &dataHome, bool login = true, bool libpqDefaults = false)
{
    return login ? AdminAs(Server::Get().superUser, Server::Get().superPassword, args, dataHome, libpqDefaults)
                 : AdminAs(QString(), QString(), args, dataHome, libpqDefaults);
}

// Every cell of a SQLite bank's question table, typed: "t:<text>", "b:<hex>", "i:<n>" or "null".
QStringList Cells(const QString &path)
{
    QStringList out;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"Одна відповідь\" ORDER BY \"#\"", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL:
                out << QStringLiteral("null");
                break;
            case SQLITE_INTEGER:
                out << QStringLiteral("i:%1").arg(sqlite3_column_int64(st, c));
                break;
            case SQLITE_BLOB:
                out << QStringLiteral("b:") + QString::fromLatin1(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)),
                                                                             sqlite3_column_bytes(st, c)).toHex());
                break;
            default:
                out << QStringLiteral("t:") + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

void Exec(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

std::vector<BankQuestion> Questions(int n)
{
    std::vector<BankQuestion> rows;
    for (int i = 0; i < n; ++i) {
        BankQuestion q;
        q.question = QStringLiteral("Питання %1 «лапки» 'апостроф' \"подвійні\" \\ ;").arg(i + 1);
        q.a = QStringLiteral("А%1").arg(i);
        q.b = QStringLiteral("Б%1").arg(i);
        q.c = i % 4 == 0 ? QString() : QStringLiteral("В%1").arg(i);
        q.d = QStringLiteral("Г");
        q.answer = QStringLiteral("Б");
        if (i % 3 == 0)
            q.picture = MakeBitmap24(5 + i % 7, 3, [i](int x, int y) { return quint32(x * 40 << 16 | y * 70 << 8 | i); });
        rows.push_back(q);
    }
    return rows;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A CSV of three questions, the first and the third with a BMP picture
// beside it; `tail` is appended as it is.
QString WriteQuestionsCsv(const QTemporaryDir &dir, const QByteArray &tail = QByteArray())
{
    WriteFile(dir.filePath(QStringLiteral("one.bmp")), MakeBitmap24(7, 3, [](int x, int y) { return quint32(x * 30 << 16 | y * 80); }));
    WriteFile(dir.filePath(QStringLiteral("three.bmp")), MakeBitmap24(2, 5, [](int x, int y) { return quint32(0x102030 + x + y); }));
    const QString csv = dir.filePath(QStringLiteral("questions.csv"));
    WriteFile(csv, QStringLiteral("\uFEFF#,Запитання,А,Б,В,Г,Відповідь,Малюнок\r\n"
                                  "1,\"Що «це»?\nДругий рядок\",так,ні,,може,Г,one.bmp\r\n"
                                  "2,Прапорʼя 'апостроф',\"a,b\",\"\"\"\",В3,Г3,А,\r\n"
                                  "3,Третє,А3,Б3,В3,Г3,Б,three.bmp\r\n")
                           .toUtf8()
                       + tail);
    return csv;
}

} // namespace

class TestPgAdmin : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initPrintsItsGrants()
    {
        ServerBank bank(std::vector<BankQuestion>{}, false);
        const Run r = Admin({QStringLiteral("server"), QStringLiteral("init"), bank.Uri()}, home.path());
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"Одна відповідь\" TO \"quizbank_edit\";")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("GRANT SELECT ON \"Одна відповідь\" TO \"quizbank_read\";")), qPrintable(r.out));
        QCOMPARE(bank.RowCount(), 0);
        // A second init finds the table there: its rows stay, and the
        // trigger that announces changes is put in again (a bank made before
        // it gets it so).
        bank.Exec(QStringLiteral("INSERT INTO \"Одна відповідь\" (\"Запитання\") VALUES ('kept')"));
        bank.Exec(QStringLiteral("DROP TRIGGER quizbank_announce_update ON \"Одна відповідь\""));
        const Run again = Admin({QStringLiteral("server"), QStringLiteral("init"), bank.Uri()}, home.path());
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(bank.Column(QStringLiteral("Запитання")), QStringList{QStringLiteral("kept")});
        QCOMPARE(bank.Column(QStringLiteral("Запитання")).size(), 1);
        const QStringList triggers = bank.Query(QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgrelid = '\"Одна відповідь\"'::regclass ORDER BY 1"));
        QCOMPARE(triggers, (QStringList{"quizbank_announce_delete", "quizbank_announce_insert", "quizbank_announce_truncate",
                                        "quizbank_announce_update"}));
    }

    void pushThenPullGivesTheBankBackCellForCell()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.qb"));
        CreateBank(source, Questions(450));
        // Gaps in the numbers are kept.
        Exec(source, "DELETE FROM \"Одна відповідь\" WHERE \"#\" IN (2, 3, 100)");
        ServerBank bank(std::vector<BankQuestion>{}, false);
        QCOMPARE(Admin({QStringLiteral("server"), QStringLiteral("init"), bank.Uri()}, home.path()).code, 0);
        const Run push = Admin({QStringLiteral("server"), QStringLiteral("push"), source, bank.Uri()}, home.path());
        QVERIFY2(push.code == 0, qPrintable(push.err));
        QVERIFY2(push.err.contains(QStringLiteral("pushed 447 questions")), qPrintable(push.err));
        QCOMPARE(bank.RowCount(), 447);
        QCOMPARE(bank.Column(QStringLiteral("#")).mid(0, 3), (QStringList{"1", "4", "5"}));

        const QString pulled = dir.filePath(QStringLiteral("pulled.qb"));
        const Run pull = Admin({QStringLiteral("server"), QStringLiteral("pull"), bank.Uri(), pulled}, home.path());
        QVERIFY2(pull.code == 0, qPrintable(pull.err));
        const QStringList before = Cells(source), after = Cells(pulled);
        QCOMPARE(after.size(), 447 * 8);
        QCOMPARE(after, before);

        // A new question on the server gets the next number.
        bank.Exec(QStringLiteral("INSERT INTO \"Одна відповідь\" (\"Запитання\") VALUES ('нове')"));
        QCOMPARE(bank.Column(QStringLiteral("#")).last(), QStringLiteral("451"));

        // Pull never overwrites, and push fills an empty table only.
        const Run again = Admin({QStringLiteral("server"), QStringLiteral("pull"), bank.Uri(), pulled}, home.path());
        QCOMPARE(again.code, 1);
        QCOMPARE(Cells(pulled), before);
        const Run twice = Admin({QStringLiteral("server"), QStringLiteral("push"), source, bank.Uri()}, home.path());
        QCOMPARE(twice.code, 1);
        QCOMPARE(bank.RowCount(), 448);
    }

    // A teacher of the edit role pushes into the table init made; the
    // numbers after it come from the server. Its progress, in a log, is a
    // line for every thousand questions.
    void anEditorPushesIntoTheTableInitMade()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.qb"));
        CreateBank(source, Questions(2501));
        Exec(source, "DELETE FROM \"Одна відповідь\" WHERE \"#\" = 7");
        ServerBank bank(std::vector<BankQuestion>{}, false);
        QCOMPARE(Admin({QStringLiteral("server"), QStringLiteral("init"), bank.Uri()}, home.path()).code, 0);
        const QString editor = bank.LoginName(QStringLiteral("anna"));
        bank.AddLogin(editor, QStringLiteral("pw"), Role::Edit);
        const Run push = AdminAs(editor, QStringLiteral("pw"), {QStringLiteral("server"), QStringLiteral("push"), source, bank.Uri()}, home.path());
        QVERIFY2(push.code == 0, qPrintable(push.err));
        QCOMPARE(push.err, QStringLiteral("pushed 1000 of 2500 questions\npushed 2000 of 2500 questions\n"
                                          "pushed 2500 of 2500 questions\npushed 2500 questions\n"));
        QCOMPARE(bank.RowCount(), 2500);
        auto session = PgSession::Connect(bank.Uri(), editor, QStringLiteral("pw"));
        PgResult added = session->Exec(QStringLiteral("INSERT INTO \"Одна відповідь\" (\"Запитання\") VALUES ('нове') RETURNING \"#\""));
        QCOMPARE(QByteArray(PQgetvalue(added.get(), 0, 0)), QByteArray("2502"));
    }

    // On a terminal the progress is one line written over.
    void aPushOnATerminalWritesItsProgressOverOneLine()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.qb"));
        CreateBank(source, Questions(2000));
        ServerBank bank(std::vector<BankQuestion>{}, false);
        QCOMPARE(Admin({QStringLiteral("server"), QStringLiteral("init"), bank.Uri()}, home.path()).code, 0);
        int terminal = -1, side = -1;
        QCOMPARE(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), Server::Get().superUser);
        env.insert(QStringLiteral("PGPASSWORD"), Server::Get().superPassword);
        env.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/nonexistent"));
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([side] { dup2(side, STDERR_FILENO); });
        p.start(QStringLiteral(QB_ADMIN_EXE), {QStringLiteral("server"), QStringLiteral("push"), source, bank.Uri()});
        QVERIFY(p.waitForFinished(120000));
        ::close(side);
        QCOMPARE(p.exitCode(), 0);
        QByteArray shown;
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, n);
        ::close(terminal);
        // The terminal ends a line with CR LF.
        QCOMPARE(shown, QByteArray("\rpushed 1000 of 2000 questions\rpushed 2000 of 2000 questions\r\npushed 2000 questions\r\n"));
    }

    void aPushTheServerRefusesLeavesItsTableAsItWas()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("long.qb"));
        CreateBank(source, Questions(300));
        Exec(source, "UPDATE \"Одна відповідь\" SET \"Б\" = replace(hex(zeroblob(256)), '00', 'ж') WHERE \"#\" = 251");
        ServerBank bank(std::vector<BankQuestion>{}, false);
        QCOMPARE(Admin({QStringLiteral("server"), QStringLiteral("init"), bank.Uri()}, home.path()).code, 0);
        const Run push = Admin({QStringLiteral("server"), QStringLiteral("push"), source, bank.Uri()}, home.path());
        QCOMPARE(push.code, 1);
        QVERIFY2(push.err.contains(QStringLiteral("value too long for type character varying(255)")), qPrintable(push.err));
        QCOMPARE(bank.RowCount(), 0);
    }

    void useWritesTheBanksPlace()
    {
        QTemporaryDir data;
        ServerBank bank(2);
        const QString place = data.filePath(QStringLiteral("quizbank/Питання.mdb"));
        const Run r = Admin({QStringLiteral("use"), bank.Uri()}, data.path(), false);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QFile f(place);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), bank.Uri() + u'\n');
        f.close();

        // A URI holding a password, or one libpq cannot read, is refused.
        QCOMPARE(Admin({QStringLiteral("use"), QStringLiteral("postgresql://u:secret@127.0.0.1/db")}, data.path(), false).code, 1);
        const Run bad = Admin({QStringLiteral("use"), QStringLiteral("postgresql://127.0.0.1/db?nokey=1")}, data.path(), false);
        QCOMPARE(bad.code, 1);
        QVERIFY2(bad.err.contains(QStringLiteral("invalid URI query parameter: \"nokey\"")), qPrintable(bad.err));

        // use PATH leaves a symbolic link; a bank file at the place is never replaced.
        const QString other = data.filePath(QStringLiteral("other.qb"));
        CreateBank(other, Questions(1));
        QCOMPARE(Admin({QStringLiteral("use"), other}, data.path(), false).code, 0);
        QCOMPARE(QFileInfo(place).symLinkTarget(), other);
        QFile::remove(place);
        CreateBank(place, Questions(2));
        const Run refused = Admin({QStringLiteral("use"), bank.Uri()}, data.path(), false);
        QCOMPARE(refused.code, 1);
        QCOMPARE(Cells(place).size(), 16);
    }

    void listAndExportReadAServerBank()
    {
        ServerBank bank(3);
        const Run list = Admin({QStringLiteral("list"), bank.Uri()}, home.path(), false, true);
        QVERIFY2(list.code == 0, qPrintable(list.err));
        QVERIFY2(list.out.contains(QStringLiteral("Питання 2: скільки буде 2 + 2?")), qPrintable(list.out));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("bank.gift"));
        const Run exported = Admin({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("gift"), bank.Uri(), out},
                                   home.path(), false, true);
        QVERIFY2(exported.code == 0, qPrintable(exported.err));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(f.readAll()).contains(QStringLiteral("скільки буде 3 + 3")));
        // Without a login the server refuses, and the tool says so.
        const Run refused = Admin({QStringLiteral("list"), bank.Uri()}, home.path(), false);
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("Not a valid account name or password")), qPrintable(refused.err));
    }

    // list, export and print log in with --user and --password-stdin, as
    // the other commands do; a login given for a bank file is bad usage.
    void readersLogInWithTheirOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shown");
        QTest::newRow("list") << QStringList{QStringLiteral("list")} << QStringLiteral("Питання 2: скільки буде 2 + 2?");
        QTest::newRow("export") << QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("gift"), QStringLiteral("OUT")}
                                << QStringLiteral("3 questions written");
        QTest::newRow("print") << QStringList{QStringLiteral("print"), QStringLiteral("OUT")} << QStringLiteral("3 questions printed");
    }
    void readersLogInWithTheirOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, shown);
        ServerBank bank(3);
        const QString reader = bank.LoginName(QStringLiteral("petro"));
        bank.AddLogin(reader, QStringLiteral("pw r"), Role::Read);
        QTemporaryDir dir;
        QStringList onServer = args, onFile = args;
        onServer.insert(args.contains(QStringLiteral("OUT")) ? args.size() - 1 : args.size(), bank.Uri());
        onServer.replaceInStrings(QStringLiteral("OUT"), dir.filePath(QStringLiteral("out")));
        const Run r = AdminAs(reader, QStringLiteral("pw r"), onServer, home.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(shown), qPrintable(r.out));
        const Run wrong = AdminAs(reader, QStringLiteral("wrong"), onServer, home.path());
        QCOMPARE(wrong.code, 1);
        QVERIFY2(wrong.err.contains(QStringLiteral("Not a valid account name or password")), qPrintable(wrong.err));

        const QString file = dir.filePath(QStringLiteral("bank.qb"));
        CreateBank(file, Questions(1));
        onFile.insert(args.contains(QStringLiteral("OUT")) ? args.size() - 1 : args.size(), file);
        onFile.replaceInStrings(QStringLiteral("OUT"), dir.filePath(QStringLiteral("out2")));
        const Run usage = AdminAs(reader, QStringLiteral("pw r"), onFile, home.path());
        QCOMPARE(usage.code, 2);
        QVERIFY2(usage.err.contains(QStringLiteral("--user and --password-stdin log in to a bank on a server")), qPrintable(usage.err));
    }

    void checkReadsAServerBank()
    {
        ServerBank bank(4, 2);
        bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"Малюнок\" = 'not a picture' WHERE \"#\" = 3"));
        const Run r = Admin({QStringLiteral("check"), bank.Uri()}, home.path());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("# 3")), qPrintable(r.out + r.err));
        QVERIFY2(!r.out.contains(QStringLiteral("# 1:")), qPrintable(r.out));
    }

    void importAppendsToAServerBankAsToABankFile()
    {
        QTemporaryDir dir;
        const QString csv = WriteQuestionsCsv(dir);
        ServerBank bank(2);
        const QStringList before = bank.Column(QStringLiteral("Запитання"));
        const Run r = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--append"), csv, bank.Uri()},
                            home.path());
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(QStringLiteral("3 questions imported into ") + bank.Uri()), qPrintable(r.out));

        // The same file into a new bank file: the server holds the same cells.
        const QString file = dir.filePath(QStringLiteral("same.qb"));
        const Run local = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("csv"), csv, file}, home.path(), false);
        QVERIFY2(local.code == 0, qPrintable(local.err));
        const QStringList cells = Cells(file);
        QCOMPARE(cells.size(), 24);
        QCOMPARE(bank.RowCount(), 5);
        QCOMPARE(bank.Column(QStringLiteral("#")), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                                              QStringLiteral("4"), QStringLiteral("5")}));
        QCOMPARE(bank.Column(QStringLiteral("Запитання")).mid(0, 2), before);
        const QStringList names = {QStringLiteral("Запитання"), QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"),
                                   QStringLiteral("Г"), QStringLiteral("Відповідь")};
        for (int c = 0; c < names.size(); ++c) {
            const QStringList server = bank.Column(names[c]).mid(2);
            for (int row = 0; row < 3; ++row) {
                const QString cell = cells[row * 8 + 1 + c];
                QCOMPARE(server[row], cell == QLatin1String("null") ? QStringLiteral("<null>") : cell.mid(2));
            }
        }
        QCOMPARE(bank.Column(QStringLiteral("Запитання"))[2], QStringLiteral("Що «це»?\nДругий рядок"));
        QCOMPARE(bank.Column(QStringLiteral("В"))[2], QStringLiteral("<null>"));
        QCOMPARE(bank.Column(QStringLiteral("А"))[3], QStringLiteral("a,b"));
        for (int row = 0; row < 3; ++row) {
            const QString cell = cells[row * 8 + 7];
            QCOMPARE(bank.Picture(3 + row), cell == QLatin1String("null") ? QByteArray() : QByteArray::fromHex(cell.mid(2).toLatin1()));
        }
        QVERIFY(!bank.Picture(3).isEmpty());
        QVERIFY(bank.Picture(4).isEmpty());

        // list reads them back from the server.
        const Run list = Admin({QStringLiteral("list"), bank.Uri()}, home.path(), false, true);
        QVERIFY2(list.code == 0, qPrintable(list.err));
        QVERIFY2(list.out.contains(QStringLiteral("Третє")), qPrintable(list.out));
    }

    void aFailedAppendLeavesTheServerTableAsItWas_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("message");
        // Many good rows ahead of the bad one, so that inserts have gone to
        // the server before it fails.
        QByteArray good;
        for (int i = 4; i < 1500; ++i)
            good += QStringLiteral("%1,Питання %1,А,Б,В,Г,А,\r\n").arg(i).toUtf8();
        QTest::newRow("a quoted field never closed") << good + "1500,\"never closed,А,Б,В,Г,А,\r\n" << QStringLiteral("never closed");
        QTest::newRow("a text the server refuses") << good + QByteArray("1500,nul ") + '\0' + QByteArray(" inside,А,Б,В,Г,А,\r\n")
                                                   << QStringLiteral("U+0000");
    }

    void aFailedAppendLeavesTheServerTableAsItWas()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString csv = WriteQuestionsCsv(dir, tail);
        ServerBank bank(2, 1);
        const QStringList before = bank.Column(QStringLiteral("Запитання"));
        const QByteArray picture = bank.Picture(1);
        const Run r = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--append"), csv, bank.Uri()},
                            home.path());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message) && r.err.contains(QStringLiteral("nothing was imported")), qPrintable(r.err));
        QCOMPARE(bank.RowCount(), 2);
        QCOMPARE(bank.Column(QStringLiteral("Запитання")), before);
        QCOMPARE(bank.Picture(1), picture);
        // The numbers the failed append drew are not reused by mistake:
        // the next append still goes in after the rows that are there.
        const Run good = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--append"),
                                WriteQuestionsCsv(dir), bank.Uri()},
                               home.path());
        QVERIFY2(good.code == 0, qPrintable(good.err));
        QCOMPARE(bank.RowCount(), 5);
    }

    void anOptionTooLongForTheServerIsSkippedAndListed()
    {
        QTemporaryDir dir;
        const QString csv = WriteQuestionsCsv(dir, "4,Довге,А," + QByteArray(256, 'x') + ",В,Г,А,\r\n");
        ServerBank bank(1);
        const Run r = Admin({QStringLiteral("import"), QStringLiteral("--append"), csv, bank.Uri()}, home.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("line 6: skipped: option Б is longer than 255 characters")), qPrintable(r.out));
        QCOMPARE(bank.RowCount(), 4);
    }

    void setPictureWritesAServerBank()
    {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("p.bmp"));
        WriteFile(image, MakeBitmap24(9, 4, [](int x, int y) { return quint32(x << 20 | y << 4); }));
        // The bytes a bank file gets for the same image.
        const QString file = dir.filePath(QStringLiteral("b.qb"));
        CreateBank(file, Questions(2));
        QCOMPARE(Admin({QStringLiteral("set-picture"), file, QStringLiteral("2"), image}, home.path(), false).code, 0);
        const QByteArray expected = QByteArray::fromHex(Cells(file)[15].mid(2).toLatin1());
        QVERIFY(!expected.isEmpty());

        ServerBank bank(3, 1);
        const QByteArray first = bank.Picture(1);
        const Run set = Admin({QStringLiteral("set-picture"), bank.Uri(), QStringLiteral("2"), image}, home.path());
        QVERIFY2(set.code == 0, qPrintable(set.err));
        QCOMPARE(bank.Picture(2), expected);
        QCOMPARE(bank.Picture(1), first);

        // export-pictures reads it back from the server.
        const QString out = dir.filePath(QStringLiteral("pictures"));
        const Run exported = Admin({QStringLiteral("export-pictures"), bank.Uri(), out}, home.path());
        QVERIFY2(exported.code == 0, qPrintable(exported.out + exported.err));
        QVERIFY2(!QDir(out).entryList(QDir::Files).filter(QStringLiteral("2")).isEmpty(), qPrintable(QDir(out).entryList().join(u' ')));

        const Run clear = Admin({QStringLiteral("set-picture"), bank.Uri(), QStringLiteral("1"), QStringLiteral("--clear")}, home.path());
        QVERIFY2(clear.code == 0, qPrintable(clear.err));
        QVERIFY(bank.Picture(1).isEmpty());
        QCOMPARE(bank.Picture(2), expected);

        const Run missing = Admin({QStringLiteral("set-picture"), bank.Uri(), QStringLiteral("99"), image}, home.path());
        QCOMPARE(missing.code, 1);
        QVERIFY2(missing.err.contains(QStringLiteral("no question number 99")), qPrintable(missing.err));
        QCOMPARE(bank.RowCount(), 3);
    }

    void commandsForBankFilesRefuseAServer_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("backup") << QStringList{QStringLiteral("backup"), QStringLiteral("URI"), QStringLiteral("DIR/copy.qb")}
                                << QStringLiteral("backup works on bank files only");
        QTest::newRow("compact") << QStringList{QStringLiteral("compact"), QStringLiteral("URI")} << QStringLiteral("compact works on bank files only");
        QTest::newRow("user list") << QStringList{QStringLiteral("user"), QStringLiteral("list"), QStringLiteral("URI")}
                                   << QStringLiteral("user works on bank files only");
        QTest::newRow("user add") << QStringList{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("teacher"), QStringLiteral("URI")}
                                  << QStringLiteral("user works on bank files only");
        QTest::newRow("import without --append")
            << QStringList{QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("DIR/questions.csv"), QStringLiteral("URI")}
            << QStringLiteral("a bank on a server is never created by import");
    }

    void commandsForBankFilesRefuseAServer()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        WriteQuestionsCsv(dir);
        ServerBank bank(2);
        for (QString &a : args)
            a.replace(QLatin1String("URI"), bank.Uri()).replace(QLatin1String("DIR"), dir.path());
        const Run r = Admin(args, home.path(), false);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("Not a valid account")), qPrintable(r.err));
        QCOMPARE(bank.RowCount(), 2);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("copy.qb"))));
    }
};

QTEST_GUILESS_MAIN(TestPgAdmin)
#include "tst_pg_admin.moc"
