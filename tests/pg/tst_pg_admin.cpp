// quizbank-admin's server commands against a real server: init makes the
// table and the roles and prints its GRANTs, push then pull gives the bank
// back cell for cell, a push the server refuses leaves its table as it was,
// pull never overwrites, use writes the bank's place, check reads a URI.

#include "PgTestServer.h"

#include "store/sqlite/NewBank.h"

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

// Runs the admin tool as the cluster's superuser (password on standard input).
Run Admin(const QStringList &args, const QString &dataHome, bool login = true)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/nonexistent"));
    p.setProcessEnvironment(env);
    QStringList all = args;
    if (login)
        all << QStringLiteral("--user") << Server::Get().superUser << QStringLiteral("--password-stdin");
    p.start(QStringLiteral(QB_ADMIN_EXE), all);
    p.write(login ? Server::Get().superPassword.toUtf8() + '\n' : QByteArray());
    p.closeWriteChannel();
    p.waitForFinished(120000);
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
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
        // A second init finds the table there and changes nothing.
        const Run again = Admin({QStringLiteral("server"), QStringLiteral("init"), bank.Uri()}, home.path());
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("already exists")), qPrintable(again.err));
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

    void checkReadsAServerBank()
    {
        ServerBank bank(4, 2);
        bank.Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"Малюнок\" = 'not a picture' WHERE \"#\" = 3"));
        const Run r = Admin({QStringLiteral("check"), bank.Uri()}, home.path());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("# 3")), qPrintable(r.out + r.err));
        QVERIFY2(!r.out.contains(QStringLiteral("# 1:")), qPrintable(r.out));
    }
};

QTEST_GUILESS_MAIN(TestPgAdmin)
#include "tst_pg_admin.moc"
