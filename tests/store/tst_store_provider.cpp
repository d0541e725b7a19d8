// The SQLite provider beneath the table: column kinds from declared types,
// names that need quoting, long data fetched on first use, the data source
// mapping and the choice of provider by content.

#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/db/DbLayer.h"
#include "store/sqlite/SqliteProvider.h"
#include "store/providers/StoreProviders.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <sqlite3.h>

using namespace qbtest;

namespace {

// Checks how a bank file appears through the SQLite layer, at two levels: the table object in
// BankTable (Open, Edit, Post, FieldByName) and the recordset in QuestionRows (Value, UpdateRow).
// A typical test makes a TempBank, shapes it with Exec and opens it. It may then call Exec again
// as the other program, before checking what the open rows show, keep or refuse. Exec and Query
// use connections of their own, so they touch the file and not the snapshot under test. The order
// of opening, outside change and first read is therefore the substance of many tests. The last
// part covers connection strings, error messages and the choice of provider.
void Exec(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path is an error and does not leave a new empty database
    // behind.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    char *err = nullptr;
    // sqlite3_exec runs several statements separated by semicolons and stops at the first that
    // fails, so a test can create and fill a table in one call.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    // The text is copied before sqlite3_free releases it; err stays null when the SQL succeeds.
    const QString msg = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        QFAIL(qPrintable(msg));
}

// The first column of the first row an SQL query gives on a connection of
// its own, as "type:value" (typeof and the text).
QString Query(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    // Stays the result when the statement gives no row. The three outcomes are plain strings, so a
    // failed query shows its reason in the QCOMPARE output. A type prefix appears only if the SQL
    // itself builds one with typeof.
    QString out = QStringLiteral("(no row)");
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        out = QStringLiteral("(error) ") + QString::fromUtf8(sqlite3_errmsg(db));
    else if (sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    // Both the error text and the column text belong to SQLite and end with the statement or
    // connection, so they are copied into out before this point. Finalizing a null statement, as
    // after a failed prepare, does nothing.
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return out;
}

// The question table of a bank, opened straight through the provider.
struct QuestionRows
{
    explicit QuestionRows(const QString &path)
        : connection(SqliteConnect(path, QString(), QString(), 3000))
        , rows(connection->OpenTable(QStringLiteral("[Одна відповідь]")))
    {
    }
    // Gives the position that Value and UpdateRow take, or -1 if no column has the name. The
    // comparison is exact, so names that differ in letter case stay apart.
    int Column(const QString &name) const
    {
        for (int c = 0; c < rows->Columns().size(); ++c)
            if (rows->Columns()[c].name == name)
                return c;
        return -1;
    }
    // Must stay declared before rows: members are built in this order, and rows is made by calling
    // connection. Destruction runs the other way, so the recordset goes before the connection it
    // came from.
    std::unique_ptr<IDbConnection> connection;
    // Rows count from 0 while the question numbers count from 1: UpdateRow(1, ...) changes the
    // question that the tests then look up with "#" = 2.
    std::unique_ptr<IDbRecordset> rows;
};

} // namespace

// Qt Test runs the private slots as tests, with initTestCase once before the others. A slot named
// with the ending _data fills the rows for the slot of the same name without it, which then runs
// once for each row and reads it with QFETCH.
class TestProvider : public QObject
{
    Q_OBJECT

private slots:
    // The providers this test connects through directly, as the tools do.
    void initTestCase() { RegisterStoreProviders(); }

    // Each row gives a declared type, the field type expected for it and the expected size. The
    // field types travel as int, so the test compares them as numbers. The size is the declared
    // length for sized text and VARBINARY, and 0 elsewhere.
    void columnKindFromDeclaredType_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<int>("fieldType");
        QTest::addColumn<int>("size");
        QTest::newRow("VARCHAR(255)") << "VARCHAR(255)" << int(ftWideString) << 255;
        // Lower case and spaces inside the parentheses must not matter: "nvarchar( 40 )" still
        // gives size 40.
        QTest::newRow("NVARCHAR(40)") << "nvarchar( 40 )" << int(ftWideString) << 40;
        QTest::newRow("CHAR(10)") << "CHAR(10)" << int(ftWideString) << 10;
        // The length decides between the two text kinds: TEXT(50) is a wide string of 50, while
        // plain TEXT is a memo. VARCHAR without a length below is a memo for the same reason.
        QTest::newRow("TEXT(50)") << "TEXT(50)" << int(ftWideString) << 50;
        QTest::newRow("TEXT") << "TEXT" << int(ftMemo) << 0;
        QTest::newRow("CLOB") << "CLOB" << int(ftMemo) << 0;
        QTest::newRow("MEMO") << "MEMO" << int(ftMemo) << 0;
        QTest::newRow("LONGTEXT") << "LONGTEXT" << int(ftMemo) << 0;
        QTest::newRow("VARCHAR") << "VARCHAR" << int(ftMemo) << 0;
        QTest::newRow("BLOB") << "BLOB" << int(ftBlob) << 0;
        QTest::newRow("LONGBINARY") << "LONGBINARY" << int(ftBlob) << 0;
        QTest::newRow("OLEOBJECT") << "OLEOBJECT" << int(ftBlob) << 0;
        QTest::newRow("IMAGE") << "IMAGE" << int(ftBlob) << 0;
        // An empty type makes the column definition just "c ", which SQLite accepts; the column
        // then counts as a blob.
        QTest::newRow("no type") << "" << int(ftBlob) << 0;
        QTest::newRow("INT") << "INT" << int(ftInteger) << 0;
        QTest::newRow("BIGINT") << "BIGINT" << int(ftInteger) << 0;
        // Only the type of an ordinary column is tested here. The same word on the single-column
        // primary key k gives ftAutoInc, which the test checks separately.
        QTest::newRow("INTEGER (not the key)") << "INTEGER" << int(ftInteger) << 0;
        QTest::newRow("REAL") << "REAL" << int(ftFloat) << 0;
        QTest::newRow("DOUBLE PRECISION") << "DOUBLE PRECISION" << int(ftFloat) << 0;
        QTest::newRow("FLOAT") << "FLOAT" << int(ftFloat) << 0;
        QTest::newRow("BOOLEAN") << "BOOLEAN" << int(ftBoolean) << 0;
        QTest::newRow("DATE") << "DATE" << int(ftDate) << 0;
        QTest::newRow("DATETIME") << "DATETIME" << int(ftDateTime) << 0;
        QTest::newRow("TIME") << "TIME" << int(ftTime) << 0;
        QTest::newRow("CURRENCY") << "CURRENCY" << int(ftCurrency) << 0;
        // The precision and scale are not reported as a size, so 0 is expected although the type
        // has numbers in parentheses.
        QTest::newRow("NUMERIC(10,2)") << "NUMERIC(10,2)" << int(ftBCD) << 0;
        QTest::newRow("VARBINARY(16)") << "VARBINARY(16)" << int(ftVarBytes) << 16;
    }
    void columnKindFromDeclaredType()
    {
        QFETCH(QString, declared);
        QFETCH(int, fieldType);
        QFETCH(int, size);
        TempBank bank(0);
        // k takes the role of the row number, so c is an ordinary column whatever type is put in
        // for %1.
        Exec(bank.Path(), QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, c %1)").arg(declared));
        BankTable o(bank, QStringLiteral("t"));
        o.table->Open();
        TField *c = o.table->FieldByName(QStringLiteral("c"));
        QCOMPARE(int(c->DataType()), fieldType);
        QCOMPARE(c->Size(), size);
        // None of the declared types may make an ordinary column read-only, blobs and currency
        // included.
        QVERIFY(!c->ReadOnly());
        QCOMPARE(int(o.table->FieldByName(QStringLiteral("k"))->DataType()), int(ftAutoInc));
    }

    // The snapshot holds room for the rows the table has, not for its
    // highest row number: 308 columns and one row numbered 16,777,000 open.
    void wideTableWithAHighNumberOpens()
    {
        TempBank bank(0);
        // A single INTEGER PRIMARY KEY column is the row number itself in SQLite, so the value
        // inserted below becomes the table's highest row number although the table has one row.
        QStringList columns{QStringLiteral("\"#\" INTEGER PRIMARY KEY")};
        // The loop adds c1 to c307; with "#" that makes the 308 columns checked below.
        for (int i = 1; i < 308; ++i)
            columns << QStringLiteral("c%1 VARCHAR(20)").arg(i);
        Exec(bank.Path(), QStringLiteral("CREATE TABLE wide (%1)").arg(columns.join(u',')));
        // Only the first and last of the added columns get values, so a shift in column positions
        // would show at c307, and c2 must read as null.
        Exec(bank.Path(), QStringLiteral("INSERT INTO wide (\"#\", c1, c307) VALUES (16777000, 'перша', 'остання')"));
        BankTable o(bank, QStringLiteral("wide"));
        o.table->Open();
        QCOMPARE(o.table->RecordCount(), 1);
        QCOMPARE(o.table->FieldCount(), 308);
        QCOMPARE(o.table->FieldByName(QStringLiteral("#"))->AsString(), QStringLiteral("16777000"));
        QCOMPARE(o.table->FieldByName(QStringLiteral("c1"))->AsString(), QStringLiteral("перша"));
        QCOMPARE(o.table->FieldByName(QStringLiteral("c307"))->AsString(), QStringLiteral("остання"));
        QVERIFY(o.table->FieldByName(QStringLiteral("c2"))->IsNull());
    }

    // Only a key of one INTEGER column stands for the row number. With the key (a, b) SQLite does
    // not number a by itself, so the field must be a plain integer that the user can type into.
    void compositeKeyIsNotAutoIncrement()
    {
        TempBank bank(0);
        Exec(bank.Path(), QStringLiteral("CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a, b))"));
        BankTable o(bank, QStringLiteral("t"));
        o.table->Open();
        QCOMPARE(int(o.table->FieldByName(QStringLiteral("a"))->DataType()), int(ftInteger));
        QVERIFY(!o.table->FieldByName(QStringLiteral("a"))->ReadOnly());
    }

    // Names with quotes, brackets' contents and spaces travel as data.
    void namesThatNeedQuotingWork()
    {
        TempBank bank(0);
        // Inside a quoted SQL name a doubled quote stands for one: the table is called Мої
        // "питання" and the column a'b"c. Any place that builds SQL from these names has to double
        // the quotes again.
        Exec(bank.Path(), QStringLiteral("CREATE TABLE \"Мої \"\"питання\"\"\" (\"id\" INTEGER PRIMARY KEY, \"a'b\"\"c\" VARCHAR(20), rowid_ TEXT)"));
        Exec(bank.Path(), QStringLiteral("INSERT INTO \"Мої \"\"питання\"\"\" (\"a'b\"\"c\") VALUES ('x')"));
        // Asks for the name in other letter case. SQLite folds only ASCII letters in names, so the
        // Cyrillic match has to be made above it.
        BankTable o(bank, QStringLiteral("мої \"ПИТАННЯ\""));
        o.table->Open();
        QCOMPARE(o.table->RecordCount(), 1);
        TField *f = o.table->FieldByName(QStringLiteral("a'b\"c"));
        QCOMPARE(f->AsString(), QStringLiteral("x"));
        o.table->Edit();
        // The value ends a string and starts a new statement if it is pasted into SQL. It must
        // arrive in the column as ordinary text.
        f->SetAsString(QStringLiteral("'); DROP TABLE t; --"));
        o.table->Post();
        // Opening again reads the value back from the file, so the comparison tests what was
        // stored and not the buffer of the edit.
        o.table->Close();
        o.table->Open();
        QCOMPARE(o.table->FieldByName(QStringLiteral("a'b\"c"))->AsString(), QStringLiteral("'); DROP TABLE t; --"));
    }

    // A column called rowid hides SQLite's row number under that name, and here it holds text. The
    // hidden number is still reachable as _rowid_ or oid. The second row is edited because a
    // mix-up of the two would miss it or change the wrong row; afterwards r2 must carry the new
    // value.
    void tableWithAColumnNamedRowidStillUpdates()
    {
        TempBank bank(0);
        Exec(bank.Path(), QStringLiteral("CREATE TABLE t (rowid TEXT, v TEXT); INSERT INTO t VALUES ('r1', 'a'), ('r2', 'b')"));
        BankTable o(bank, QStringLiteral("t"));
        o.table->Open();
        o.table->Next();
        o.table->Edit();
        o.table->FieldByName(QStringLiteral("v"))->SetAsString(QStringLiteral("B"));
        o.table->Post();
        o.table->Close();
        o.table->Open();
        o.table->Next();
        QCOMPARE(o.table->FieldByName(QStringLiteral("rowid"))->AsString(), QStringLiteral("r2"));
        QCOMPARE(o.table->FieldByName(QStringLiteral("v"))->AsString(), QStringLiteral("B"));
    }

    // A WITHOUT ROWID table has no hidden row number, and its text key is not used in place of
    // one. Open must fail with a message that names the table and leave the table inactive, with
    // no half-opened state.
    void tableWithoutRowIdentityIsRefused()
    {
        TempBank bank(0);
        Exec(bank.Path(), QStringLiteral("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID"));
        BankTable o(bank, QStringLiteral("t"));
        QCOMPARE(ErrorOf([&] { o.table->Open(); }), QStringLiteral("The table 't' has no row identity and cannot be opened"));
        QVERIFY(!o.table->Active());
    }

    // The table does exist in the file, yet the answer is the one given for a missing table.
    void accountsTableIsNeverShown()
    {
        TempBank bank(0);
        Exec(bank.Path(), QStringLiteral("CREATE TABLE quizbank_accounts (name TEXT, hash TEXT)"));
        BankTable o(bank, QStringLiteral("quizbank_accounts"));
        QVERIFY(ErrorOf([&] { o.table->Open(); }).startsWith(QStringLiteral("Cannot find the input table or query 'quizbank_accounts'")));
    }

    // Pictures are not read when the table opens: a picture changed by
    // another program before its record is first shown shows the new bytes;
    // once fetched, the bytes stay until the table is opened again.
    void picturesAreFetchedOnFirstUseAndKept()
    {
        TempBank bank(2, 1);
        BankTable o(bank, QStringLiteral("Одна відповідь"));
        o.table->Open();
        TField *picture = o.table->FieldByName(QStringLiteral("Малюнок"));
        // Whether a picture is null is known without fetching it. If this call read and kept the
        // bytes, the change made on the next line would not show.
        QVERIFY(!picture->IsNull());
        Exec(bank.Path(), QStringLiteral("UPDATE \"Одна відповідь\" SET \"Малюнок\" = x'0102' WHERE \"#\" = 1"));
        // The first use comes after the outside change, so it gives the new two bytes. From here
        // they are kept, and the later change to x'03' shows only after Close and Open.
        QCOMPARE(picture->AsBytes(), QByteArray("\x01\x02", 2));
        Exec(bank.Path(), QStringLiteral("UPDATE \"Одна відповідь\" SET \"Малюнок\" = x'03' WHERE \"#\" = 1"));
        QCOMPARE(picture->AsBytes(), QByteArray("\x01\x02", 2));
        o.table->Close();
        o.table->Open();
        QCOMPARE(o.table->FieldByName(QStringLiteral("Малюнок"))->AsBytes(), QByteArray("\x03", 1));
    }

    // Long text is not held by the snapshot: the grid shows its kind text
    // without reading it, a control reads it on first use, and then keeps
    // it. A post checks the text against what was read, and writes text.
    void longTextIsFetchedOnFirstUseAndPostedAsText()
    {
        TempBank bank(3);
        BankTable o(bank);
        o.table->Open();
        // The field object follows the current record: after Next the same q stands for the text
        // of the second question.
        TField *q = o.table->FieldByName(QStringLiteral("Запитання"));
        // Had the grid text caused a read, the result would be the question and not its kind.
        QCOMPARE(o.table->ViewDisplayText(0, q), QStringLiteral("(MEMO)"));
        // This read fixes what the later check compares with: the file is changed behind it, and
        // the post is refused because the stored text no longer equals this one.
        const QString first = q->AsString();
        QVERIFY(!first.isEmpty());
        Exec(bank.Path(), QStringLiteral("UPDATE \"Одна відповідь\" SET \"Запитання\" = 'інше' WHERE \"#\" = 1"));
        QCOMPARE(q->AsString(), first);
        // Another program's change since the text was read: our post of it is refused.
        o.table->Edit();
        q->SetAsString(QStringLiteral("моє"));
        QCOMPARE(ErrorOf([&] { o.table->Post(); }),
                 QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read"));
        // Drops the refused edit before moving on, so the rest of the test starts from a clean
        // record.
        o.table->Cancel();
        // Our own write of another record's text: stored as text, kept.
        o.table->Next();
        // The test has not asked for this record's text before editing it, so the post has to work
        // for a memo that no control has read yet.
        o.table->Edit();
        q->SetAsString(QStringLiteral("нове питання"));
        o.table->Post();
        QCOMPARE(q->AsString(), QStringLiteral("нове питання"));
        sqlite3 *db = nullptr;
        // Reads the file on a separate connection, because the field would show its kept text even
        // if the column had been stored as a blob.
        sqlite3_open_v2(bank.Path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT typeof(\"Запитання\"), \"Запитання\" FROM \"Одна відповідь\" WHERE \"#\" = 2", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        // Both column pointers end with sqlite3_finalize, so the strings are made first.
        const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        QCOMPARE(type, QStringLiteral("text"));
        QCOMPARE(text, QStringLiteral("нове питання"));
        o.table->Close();
        o.table->Open();
        o.table->Next();
        QCOMPARE(o.table->FieldByName(QStringLiteral("Запитання"))->AsString(), QStringLiteral("нове питання"));
    }

    // A text too long to share a storage block with its neighbours must not
    // take the place of the short texts read before it.
    void longTextDoesNotOverwriteEarlierTexts()
    {
        TempBank bank(0);
        // The letter takes two bytes in UTF-8, so this text fills 200,000 bytes in the file,
        // between two texts of five bytes each.
        const QString longText(100000, u'ж');
        Exec(bank.Path(), QStringLiteral("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('first'), ('%1'), ('third')").arg(longText));
        BankTable o(bank, QStringLiteral("t"));
        o.table->Open();
        TField *v = o.table->FieldByName(QStringLiteral("v"));
        QCOMPARE(v->AsString(), QStringLiteral("first"));
        o.table->Next();
        QCOMPARE(v->AsString(), longText);
        o.table->Next();
        QCOMPARE(v->AsString(), QStringLiteral("third"));
    }

    // Pictures read over a connection that found the file read-only, then a
    // post once the file can be written (the connection is opened again):
    // later pictures and posts go through the new connection.
    void picturesStillLoadAfterTheConnectionIsReopenedForWriting()
    {
        TempBank bank(3, 1);
        // The permission has to go before the table is opened, since the test needs a connection
        // that could only read.
        QFile::setPermissions(bank.Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        bool immutable = false;
        // Opening for writing is the real test of the permission, because root passes it anyway.
        // The temporary QFile is closed again before the body runs.
        if (QFile(bank.Path()).open(QIODevice::ReadWrite)) {
            // Permissions do not bind this user (root): make the file immutable.
            immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), bank.Path()}) == 0;
            // QSKIP leaves the test at once, so the write permission is put back first.
            if (!immutable) {
                QFile::setPermissions(bank.Path(), QFile::ReadOwner | QFile::WriteOwner);
                QSKIP("cannot make a file read-only for this user");
            }
        }
        BankTable o(bank, QStringLiteral("Одна відповідь"));
        o.table->Open();
        const QByteArray first = o.table->FieldByName(QStringLiteral("Малюнок"))->AsBytes();
        // The flag is cleared before the permissions are set, because an immutable file refuses
        // that change too. Both come before the first QVERIFY, which could leave the test early
        // with a file that cannot be deleted.
        if (immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), bank.Path()});
        QFile::setPermissions(bank.Path(), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(!first.isEmpty());
        o.table->Edit();
        o.table->FieldByName(QStringLiteral("А"))->SetAsString(QStringLiteral("змінено"));
        o.table->Post();
        o.table->Next();
        // This picture was not fetched before the post, so it has to come through the connection
        // opened for writing. The sample index counts from 0: index 1 is the second question.
        QCOMPARE(o.table->FieldByName(QStringLiteral("Малюнок"))->AsBytes(), SampleQuestion(1, true).picture);
        o.table->Edit();
        o.table->FieldByName(QStringLiteral("А"))->SetAsString(QStringLiteral("теж змінено"));
        o.table->Post();
        o.table->Close();
        o.table->Open();
        QCOMPARE(o.table->FieldByName(QStringLiteral("А"))->AsString(), QStringLiteral("змінено"));
        QCOMPARE(o.table->FieldByName(QStringLiteral("Малюнок"))->AsBytes(), first);
        o.table->Next();
        QCOMPARE(o.table->FieldByName(QStringLiteral("А"))->AsString(), QStringLiteral("теж змінено"));
    }

    // After a post the field gives the bytes just written. They also become the values that the
    // next post checks against; if the old ones were kept, the second change would be refused as a
    // change by somebody else.
    void writtenPictureIsKeptWithoutRereading()
    {
        TempBank bank(1);
        BankTable o(bank, QStringLiteral("Одна відповідь"));
        o.table->Open();
        const QByteArray bytes = SampleQuestion(0, true).picture;
        o.table->Edit();
        o.table->FieldByName(QStringLiteral("Малюнок"))->SetAsBytes(bytes);
        o.table->Post();
        QCOMPARE(o.table->FieldByName(QStringLiteral("Малюнок"))->AsBytes(), bytes);
        // Another change of the same row passes the check against what we wrote.
        o.table->Edit();
        o.table->FieldByName(QStringLiteral("Малюнок"))->SetAsBytes(QByteArray("x"));
        o.table->Post();
        QCOMPARE(o.table->FieldByName(QStringLiteral("Малюнок"))->AsBytes(), QByteArray("x"));
    }

    // Of a Windows path only the file name is kept and put in the quizbank data folder; a path
    // that starts with a slash is used as it stands. So D:\del\4\Питання.mdb becomes Питання.mdb
    // in that folder, and /srv/banks/Питання.mdb does not change.
    void windowsDataSourceMapsIntoTheDataFolder_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("file");
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quizbank/");
        QTest::newRow("stored")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\del\\4\\Питання.mdb;Persist Security Info=False"
            << data + QStringLiteral("Питання.mdb");
        // There is no backslash to cut at here: the name begins after the colon of the drive.
        QTest::newRow("drive only") << "Data Source=C:bank.mdb" << data + QStringLiteral("bank.mdb");
        // The key is found in any letter case, and a network path loses its server and share like
        // a drive path loses its folders.
        QTest::newRow("key case") << "data source=\\\\server\\share\\b.mdb" << data + QStringLiteral("b.mdb");
        QTest::newRow("posix") << "Provider=x;Data Source=/srv/banks/Питання.mdb" << "/srv/banks/Питання.mdb";
        // Quotes protect a semicolon inside the value, so splitting at semicolons alone would end
        // the path at /srv/a. The quotes themselves are not part of the result.
        QTest::newRow("quoted") << "Data Source=\"/srv/a;b.mdb\";Mode=16" << "/srv/a;b.mdb";
        QTest::newRow("none") << "Provider=x" << "";
    }
    void windowsDataSourceMapsIntoTheDataFolder()
    {
        QFETCH(QString, connectionString);
        QFETCH(QString, file);
        QCOMPARE(DbFileFromConnectionString(connectionString), file);
    }

    // Stops, spaces and line ends are cut from the end only, and the other punctuation stays. If
    // nothing is left, the message comes from the code: the known text for it, or "OLE error" with
    // its eight hex digits. The codes have the top bit set and are negative as qint32, yet they
    // must print as 80041234 and not as a negative number.
    void layerMessagesLoseTrailingStops_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("stops and spaces") << "Could not find file 'x'. \r\n" << qint32(0x80004005) << "Could not find file 'x'";
        QTest::newRow("empty, known code") << "..." << qint32(0x80004005) << "Unspecified error";
        QTest::newRow("empty, unknown code") << "" << qint32(0x80041234) << "OLE error 80041234";
        QTest::newRow("question mark stays") << "Why?" << qint32(0x80004005) << "Why?";
    }
    void layerMessagesLoseTrailingStops()
    {
        QFETCH(QString, description);
        QFETCH(qint32, code);
        QFETCH(QString, message);
        try {
            DbRaise(code, description);
        } catch (const EOleException &e) {
            // The code must come through unchanged even where the text was replaced. The return
            // below keeps the final QFAIL for the case that DbRaise came back normally.
            QCOMPARE(e.Message(), message);
            QCOMPARE(e.ErrorCode(), code);
            return;
        }
        QFAIL("nothing raised");
    }

    // The callback answers false, which cancels the connection. The path does not exist, so if the
    // file were looked at first, the error would be about the file and not "Operation cancelled".
    // The counter shows that the callback ran exactly once.
    void willConnectNoticeComesBeforeTheFileIsTouched()
    {
        DbConnectRequest request;
        request.connectionString = QStringLiteral("Data Source=/nonexistent/folder/x.mdb");
        int notices = 0;
        try {
            DbConnect(request, [&notices](QString &, QString &) {
                ++notices;
                return false;
            });
            QFAIL("connected");
        } catch (const EOleException &e) {
            QCOMPARE(e.Message(), QStringLiteral("Operation cancelled"));
        }
        QCOMPARE(notices, 1);
    }

    void jetFileGoesToTheJetProvider()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/x.mdb");
        QByteArray head(4096, '\0');
        // The 15 characters go to bytes 4 to 18 of a block of zeros. This signature is what makes
        // the content look like Jet; the rest of the file holds no database.
        head.replace(4, 15, "Standard Jet DB");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(head);
        // Closing writes out the buffered bytes, which must be on disk before DbConnect looks at
        // them.
        f.close();
        DbConnectRequest request;
        request.connectionString = QStringLiteral("Data Source=") + path;
        // Whatever the Jet provider makes of this stub, it is not refused as
        // an unknown format.
        const QString error = ErrorOf([&] { DbConnect(request, {}); });
        QVERIFY2(!error.startsWith(QStringLiteral("Unrecognized database format")), qPrintable(error));
    }

    // A picture column holding text (a file path another tool put there):
    // the picture reads as the bytes it holds, and can be replaced.
    void pictureStoredAsTextCanBeReplaced()
    {
        TempBank bank(2);
        // The C++ literal turns each double backslash into one, and SQLite does not treat a
        // backslash as an escape, so the column holds C:\pics\1.bmp with the storage type text.
        Exec(bank.Path(), QStringLiteral("UPDATE \"Одна відповідь\" SET \"Малюнок\" = 'C:\\pics\\1.bmp' WHERE \"#\" = 1"));
        QuestionRows q(bank.Path());
        const int picture = q.Column(QStringLiteral("Малюнок"));
        QCOMPARE(q.rows->Value(0, picture), QVariant(QByteArray("C:\\pics\\1.bmp")));
        const QByteArray bitmap = MakeBitmap24(2, 2, [](int, int) { return 0xFF0000u; });
        // SQLite never finds a text equal to a blob, even with the same bytes. A check that
        // compared the old value simply as a blob would not find this row and would refuse the
        // write.
        const QString error = ErrorOf([&] { q.rows->UpdateRow(0, {{picture, QVariant(bitmap)}}); });
        QCOMPARE(error, QStringLiteral("(no error)"));
        // For a blob, length counts bytes, so the result proves both the new storage type and that
        // the whole bitmap arrived.
        QCOMPARE(Query(bank.Path(), QStringLiteral("SELECT typeof(\"Малюнок\") || ':' || length(\"Малюнок\") FROM \"Одна відповідь\" WHERE \"#\" = 1")),
                 QStringLiteral("blob:%1").arg(bitmap.size()));
        QCOMPARE(q.rows->Value(0, picture), QVariant(bitmap));
    }

    // A text column holding bytes that are not UTF-8 (CP1251 from another
    // program): read with replacement characters as before, and the user's
    // correction is written.
    void textNotInUtf8CanBeCorrected()
    {
        TempBank bank(2);
        // "Привіт" in CP1251.
        Exec(bank.Path(), QStringLiteral("UPDATE \"Одна відповідь\" SET \"А\" = CAST(X'CFF0E8E2B3F2' AS TEXT) WHERE \"#\" = 2"));
        QuestionRows q(bank.Path());
        const int a = q.Column(QStringLiteral("А"));
        QVERIFY(q.rows->Value(1, a).toString().contains(QChar(0xFFFD)));
        // The old value as shown contains U+FFFD, whose UTF-8 bytes are not the ones in the file.
        // The check before the write therefore cannot rest on the decoded text, or this row could
        // never be corrected.
        const QString error = ErrorOf([&] { q.rows->UpdateRow(1, {{a, QVariant(QStringLiteral("Привіт"))}}); });
        QCOMPARE(error, QStringLiteral("(no error)"));
        QCOMPARE(Query(bank.Path(), QStringLiteral("SELECT \"А\" FROM \"Одна відповідь\" WHERE \"#\" = 2")), QStringLiteral("Привіт"));
    }

    // The optimistic check still refuses a row another program changed,
    // whatever the stored type.
    void changedStoredBytesStillRefuseTheWrite()
    {
        TempBank bank(2);
        Exec(bank.Path(), QStringLiteral("UPDATE \"Одна відповідь\" SET \"А\" = CAST(X'CFF0E8E2B3F2' AS TEXT) WHERE \"#\" = 2"));
        QuestionRows q(bank.Path());
        const int a = q.Column(QStringLiteral("А"));
        // Only the last byte differs, F2 before and F3 now. Neither is valid UTF-8 at the end of a
        // text, so both decode to the same replacement character and the shown text is equal. Only
        // a comparison of the stored bytes notices the change.
        Exec(bank.Path(), QStringLiteral("UPDATE \"Одна відповідь\" SET \"А\" = CAST(X'CFF0E8E2B3F3' AS TEXT) WHERE \"#\" = 2"));
        QVERIFY(ErrorOf([&] { q.rows->UpdateRow(1, {{a, QVariant(QStringLiteral("Привіт"))}}); })
                    .startsWith(QStringLiteral("Row cannot be located for updating")));
    }

    // Two tables whose names differ only in letter case: the exact name
    // wins; letter case is only a fallback.
    void exactTableNameWinsOverLetterCase_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first made") << QStringLiteral("Одна відповідь") << QStringLiteral("Варіант А 1");
        QTest::newRow("made second") << QStringLiteral("одна відповідь") << QStringLiteral("друга таблиця");
        // With no exact match the table made first is taken, so the answer does not change when a
        // later table differs only in case.
        QTest::newRow("neither exactly") << QStringLiteral("ОДНА ВІДПОВІДЬ") << QStringLiteral("Варіант А 1");
    }
    void exactTableNameWinsOverLetterCase()
    {
        QFETCH(QString, asked);
        QFETCH(QString, expected);
        TempBank bank(1);
        // SQLite allows this second table because it folds only ASCII letters; to it the two
        // Cyrillic names are simply different.
        Exec(bank.Path(), QStringLiteral("CREATE TABLE \"одна відповідь\" (\"#\" INTEGER PRIMARY KEY, \"А\" VARCHAR(255))"));
        Exec(bank.Path(), QStringLiteral("INSERT INTO \"одна відповідь\" (\"А\") VALUES ('друга таблиця')"));
        auto connection = SqliteConnect(bank.Path(), QString(), QString(), 3000);
        auto rows = connection->OpenTable(QLatin1Char('[') + asked + QLatin1Char(']'));
        int a = -1;
        for (int c = 0; c < rows->Columns().size(); ++c)
            if (rows->Columns()[c].name == QStringLiteral("А"))
                a = c;
        QCOMPARE(rows->Value(0, a).toString(), expected);
    }

    // The same for field names: "г" and "Г" are two columns of one table.
    void exactFieldNameWinsOverLetterCase()
    {
        TempBank bank(0);
        Exec(bank.Path(), QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, \"Г\" TEXT, \"г\" TEXT)"));
        Exec(bank.Path(), QStringLiteral("INSERT INTO t (\"Г\", \"г\") VALUES ('велика', 'мала')"));
        BankTable o(bank, QStringLiteral("t"));
        o.table->Open();
        QCOMPARE(o.table->FieldByName(QStringLiteral("Г"))->AsString(), QStringLiteral("велика"));
        QCOMPARE(o.table->FieldByName(QStringLiteral("г"))->AsString(), QStringLiteral("мала"));
        // No column is called K, so here the fallback on letter case must find k. Its value 1 is
        // the number SQLite gave the first row.
        QCOMPARE(o.table->FieldByName(QStringLiteral("K"))->AsString(), QStringLiteral("1"));
    }

    // A column dropped by another program while the table is open: reading
    // the row again fails with "no such column" instead of showing the
    // column's name as its value.
    void droppedColumnIsNotReadAsItsName()
    {
        TempBank bank(1);
        // The recordset is opened before the column is dropped, so its column list still has "Г"
        // and q.Column finds it afterwards.
        QuestionRows q(bank.Path());
        Exec(bank.Path(), QStringLiteral("ALTER TABLE \"Одна відповідь\" DROP COLUMN \"Г\""));
        const int a = q.Column(QStringLiteral("А"));
        const int g = q.Column(QStringLiteral("Г"));
        const QString error = ErrorOf([&] { q.rows->UpdateRow(0, {{a, QVariant(QStringLiteral("нове"))}}); });
        QVERIFY2(error.contains(QStringLiteral("no such column")), qPrintable(error));
        // SQLite can take a double-quoted name that matches no column as a string literal. Reading
        // "Г" that way would succeed and give the text Г as if it were the answer.
        QVERIFY(q.rows->Value(0, g).toString() != QStringLiteral("Г"));
        // The refused update must leave the file as it was, although the column it set, "А", still
        // exists.
        QCOMPARE(Query(bank.Path(), QStringLiteral("SELECT \"А\" FROM \"Одна відповідь\"")), QStringLiteral("Варіант А 1"));
    }

    // The bank file removed while it is open: a write says so; once a bank
    // is back at the path, the next write goes to it.
    void removedBankFileIsSaidAndTheNextWriteReopens()
    {
        TempBank bank(2);
        // The copy is taken while the bank is intact, so the file put back later holds the same
        // rows as the open recordset and the check on the old values can succeed.
        const QString copy = bank.Dir() + QStringLiteral("/copy.mdb");
        QVERIFY(QFile::copy(bank.Path(), copy));
        QuestionRows q(bank.Path());
        const int a = q.Column(QStringLiteral("А"));
        // On Unix an open file lives on after its name is removed. A write through the old
        // connection could succeed there and be lost, so the path itself has to be checked.
        QVERIFY(QFile::remove(bank.Path()));
        QCOMPARE(ErrorOf([&] { q.rows->UpdateRow(0, {{a, QVariant(QStringLiteral("перше"))}}); }),
                 QStringLiteral("The bank file was removed or replaced"));
        // Still gone: the same.
        QCOMPARE(ErrorOf([&] { q.rows->UpdateRow(0, {{a, QVariant(QStringLiteral("перше"))}}); }),
                 QStringLiteral("The bank file was removed or replaced"));
        // Something that is not a bank at the path is not written.
        {
            // The inner block ends the life of junk, which closes the file and writes its text out
            // before the next update looks at the path.
            QFile junk(bank.Path());
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a bank");
        }
        QVERIFY(ErrorOf([&] { q.rows->UpdateRow(0, {{a, QVariant(QStringLiteral("перше"))}}); })
                    .startsWith(QStringLiteral("Unrecognized database format")));
        // QFile::copy does not overwrite an existing file, so the junk has to go first.
        QVERIFY(QFile::remove(bank.Path()));
        QVERIFY(QFile::copy(copy, bank.Path()));
        // The same recordset is used throughout. The earlier failures must not leave it unusable,
        // and row 0 must still lead to question 1 in the file that was put back.
        QCOMPARE(ErrorOf([&] { q.rows->UpdateRow(0, {{a, QVariant(QStringLiteral("друге"))}}); }), QStringLiteral("(no error)"));
        QCOMPARE(Query(bank.Path(), QStringLiteral("SELECT \"А\" FROM \"Одна відповідь\" WHERE \"#\" = 1")), QStringLiteral("друге"));
    }

    // Replaced by another file under the same name: said the same way.
    void replacedBankFileIsSaid()
    {
        TempBank bank(2);
        const QString other = bank.Dir() + QStringLiteral("/other.mdb");
        QVERIFY(QFile::copy(bank.Path(), other));
        QuestionRows q(bank.Path());
        const int a = q.Column(QStringLiteral("А"));
        // The C function replaces the target in one step, which QFile::rename would refuse to do.
        // A valid bank is at the path at every moment, so only the identity of the file tells that
        // it is another one.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(bank.Path()).constData()) == 0);
        QCOMPARE(ErrorOf([&] { q.rows->UpdateRow(0, {{a, QVariant(QStringLiteral("перше"))}}); }),
                 QStringLiteral("The bank file was removed or replaced"));
        // The replacement is reported once. After that the recordset works with the new file, and
        // the value read back below is the second one, not the one refused.
        QCOMPARE(ErrorOf([&] { q.rows->UpdateRow(0, {{a, QVariant(QStringLiteral("друге"))}}); }), QStringLiteral("(no error)"));
        QCOMPARE(Query(bank.Path(), QStringLiteral("SELECT \"А\" FROM \"Одна відповідь\" WHERE \"#\" = 1")), QStringLiteral("друге"));
    }
};

// Makes the main function that runs the slots. The include after it is needed because a class with
// Q_OBJECT is defined in a source file, so its moc output has to be compiled here.
QTEST_MAIN(TestProvider)
#include "tst_store_provider.moc"
