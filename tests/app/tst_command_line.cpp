// The editor's command line: the bank it names becomes the connection's data
// source, quoted; anything else is a usage error. The program itself answers
// --help and --version without a display (tests/install/check-install).

#include "app/CommandLine.h"
#include "store/db/ConnectionString.h"

#include <QDir>
#include <QTest>

// Feeds argument lists to ReadStartRequest and checks the two results it hands back, usageError
// and connectionString, of which a refused command line may fill only the first. Qt Test runs each
// _data function before the test of the same name and repeats the test for every row. Accepted
// paths are read back out of the connection string and compared with the plain path, so the
// quoting is tested by its round trip and not by its spelling.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void bankBecomesTheDataSource_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program
        QTest::addColumn<QString>("dataSource");    // empty: the stored one
        // A relative name is expected under the current folder: started in /w, banks/a.db must
        // come back as /w/banks/a.db.
        const QString here = QDir::currentPath();
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("absolute") << QStringList{QStringLiteral("/srv/banks/фізика.mdb")} << QStringLiteral("/srv/banks/фізика.mdb");
        QTest::newRow("relative") << QStringList{QStringLiteral("banks/a.db")} << here + QStringLiteral("/banks/a.db");
        QTest::newRow("a semicolon and a space") << QStringList{QStringLiteral("/tmp/a; b.db")} << QStringLiteral("/tmp/a; b.db");
        QTest::newRow("a double quote") << QStringList{QStringLiteral("/tmp/say \"hi\".db")} << QStringLiteral("/tmp/say \"hi\".db");
        QTest::newRow("a single quote") << QStringList{QStringLiteral("/tmp/teacher's.db")} << QStringLiteral("/tmp/teacher's.db");
        // The "--" must not count as a bank itself, or this row would fail like "two banks" below.
        QTest::newRow("after --") << QStringList{QStringLiteral("--"), QStringLiteral("/tmp/-odd.db")} << QStringLiteral("/tmp/-odd.db");
    }
    void bankBecomesTheDataSource()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, dataSource);
        const StartRequest request = ReadStartRequest(QStringList{QStringLiteral("quizbank")} + arguments);
        QCOMPARE(request.usageError, QString());
        QCOMPARE(ConnectionStringValue(request.connectionString, QStringLiteral("Data Source")), dataSource);
        // The "none" row expects an empty data source, so there is no file name to compare.
        if (!dataSource.isEmpty())
            QCOMPARE(DbFileFromConnectionString(request.connectionString), dataSource);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << QStringLiteral("Unknown option 'bogus'.");
        QTest::newRow("two banks") << QStringList{QStringLiteral("a.db"), QStringLiteral("b.db")}
                                   << QStringLiteral("Only one bank can be opened at a time.");
        QTest::newRow("a backslash") << QStringList{QStringLiteral("/tmp/a\\b.db")}
                                     << QStringLiteral("'/tmp/a\\b.db': such a file name cannot be given as a data source.");
        // One kind of quote in a name is accepted above; only both together are refused.
        QTest::newRow("both quotes") << QStringList{QStringLiteral("/tmp/'\".db")}
                                     << QStringLiteral("'/tmp/'\".db': such a file name cannot be given as a data source.");
        // An empty argument is an error, unlike no argument at all, which the "none" row accepts.
        QTest::newRow("empty") << QStringList{QString()} << QStringLiteral("'': such a file name cannot be given as a data source.");
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const StartRequest request = ReadStartRequest(QStringList{QStringLiteral("quizbank")} + arguments);
        QCOMPARE(request.usageError, error);
        QCOMPARE(request.connectionString, QString());
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
