// The store's edit cycle on a Jet 4 question bank, as on a SQLite bank:
// posts with longer and shorter texts, memos and pictures across the page
// size, inserts and deletes, each written at once and read back by the
// store, mdb-export and mdb-reader alike; a row another program changed
// since the read is refused with the SQLite bank's message; long values
// not read yet are still read after our own writes, and refused after
// another program's.

#include "JetPeers.h"
#include "JetQuestionBank.h"
#include "JetSamples.h"
#include "TestSupport.h"

#include "base/Exception.h"
#include "store/dataset/DB.h"
#include "store/dataset/WriteConflict.h"
#include "store/sqlite/NewBank.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qbtest;

namespace {

const QString kRowChanged =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read");

// A Jet bank in a temporary folder with `questions` sample questions, every
// `pictureEvery`-th with a picture.
struct JetBank
{
    JetBank(int questions, int pictureEvery)
    {
        path = dir.filePath(QStringLiteral("Питання.mdb"));
        error = CreateJetBank(path);
        if (error.isEmpty()) {
            const TempBank source(questions, pictureEvery);
            error = CopyQuestions(source.Path(), path);
        }
    }
    QString ConnectionString() const
    {
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(path);
    }

    QTemporaryDir dir;
    QString path;
    QString error;
};

// Another program changes the bank: the writer run as a process of its own.
int OtherProgram(const QString &path, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(QB_OTHER_WRITER), QStringList{path, JetQuestionTable()} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (p.exitCode() != 0)
        qWarning("%s", p.readAllStandardError().constData());
    return p.exitCode();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Repeated(const QString &piece, int length)
{
    QString s;
    while (s.size() < length)
        s += piece;
    s.truncate(length);
    return s;
}

QByteArray Picture(int bytes)
{
    int side = 8;
    while (side * side * 3 < bytes)
        side += 4;
    return MakeBitmap24(side, side, [](int x, int y) { return quint32(x * 0x010305 + y * 0x070b0d) & 0xFFFFFFu; });
}

} // namespace

class TestJetBankEdits : public QObject
{
    Q_OBJECT

private slots:
    void postWritesTheValueTyped_data();
    void postWritesTheValueTyped();
    void insertsAndDeletesAreWrittenAtOnce();
    void rowChangedByAnotherProgramIsRefused_data();
    void rowChangedByAnotherProgramIsRefused();
    void longValuesAreReadAfterOurWritesOnly();
    void aBankOpenInAnotherProgramOpensReadOnly();
    void aProgramOpeningTheBankAfterUsStopsOurWrites();
    void anAccessMadeTableIsEditedThroughTheStore();
};

void TestJetBankEdits::postWritesTheValueTyped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    // The sample options are "Варіант А 2" (11 characters).
    QTest::newRow("option longer") << "А" << QVariant(Repeated(QStringLiteral("довший варіант "), 200));
    QTest::newRow("option shorter") << "А" << QVariant(QStringLiteral("В"));
    QTest::newRow("option emptied") << "Б" << QVariant(QString());
    QTest::newRow("answer") << "Відповідь" << QVariant(QStringLiteral("Г"));
    QTest::newRow("question, Latin only") << "Запитання" << QVariant(QStringLiteral("What is 2 + 2?"));
    QTest::newRow("question within a page") << "Запитання" << QVariant(Repeated(QStringLiteral("Питання з пам'яті. "), 1500));
    QTest::newRow("question across pages") << "Запитання" << QVariant(Repeated(QStringLiteral("Довге питання, що займає сторінки. "), 9000));
    QTest::newRow("picture within a page") << "Малюнок" << QVariant(Picture(2000));
    QTest::newRow("picture across pages") << "Малюнок" << QVariant(Picture(30000));
    QTest::newRow("picture cleared") << "Малюнок" << QVariant();
}

// A changed field of record 2, posted, is what the store, mdb-export and
// mdb-reader read of it, and nothing else of the table changed.
void TestJetBankEdits::postWritesTheValueTyped()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    JetBank bank(5, 2);
    QVERIFY2(bank.error.isEmpty(), qPrintable(bank.error));
    PeerTable expected = ByNumber(StoreTable(bank.path));
    QVERIFY2(expected.error.isEmpty(), qPrintable(expected.error));
    const int column = int(expected.columns.indexOf(field));
    QVERIFY(column >= 0);

    BankTable t(bank.ConnectionString());
    t.table->Open();
    QVERIFY(t.table->CanModify());
    t.table->Next();
    t.table->Edit();
    QCOMPARE(t.table->State(), dsEdit);
    if (value.typeId() == QMetaType::QByteArray)
        t.F(field)->SetAsBytes(value.toByteArray());
    else if (value.isValid())
        t.F(field)->SetAsString(value.toString());
    else
        t.F(field)->Clear();
    t.table->Post();
    QCOMPARE(t.table->State(), dsBrowse);
    QCOMPARE(t.table->RecNo(), 2);
    // An emptied text is stored as the bank keeps it (an empty text or
    // null); the peers below say which, as the store does.
    const bool emptied = value.typeId() == QMetaType::QString && value.toString().isEmpty();
    const QVariant stored = emptied ? t.F(field)->AsVariant() : value;
    if (value.typeId() != QMetaType::QByteArray)
        QCOMPARE(t.F(field)->AsString(), value.toString());
    QCOMPARE(t.F(field)->AsVariant(), stored);

    expected.rows[1][column] = stored;
    t.Reopen();
    t.table->Next();
    QCOMPARE(t.F(field)->AsVariant(), stored);
    QCOMPARE(TableDifference(expected, ByNumber(StoreTable(bank.path))), QString());
    QVERIFY2(WrittenFileProblems(bank.path).isEmpty(), qPrintable(WrittenFileProblems(bank.path).join(u'\n')));
}

// An appended record gets the next number, a deleted one is gone, both at
// once; the other rows stay as they were.
void TestJetBankEdits::insertsAndDeletesAreWrittenAtOnce()
{
    JetBank bank(3, 3);
    QVERIFY2(bank.error.isEmpty(), qPrintable(bank.error));
    BankTable t(bank.ConnectionString());
    t.table->Open();
    QCOMPARE(t.table->RecordCount(), 3);
    t.table->Append();
    t.F("Запитання")->SetAsString(QStringLiteral("Нове питання?"));
    t.F("А")->SetAsString(QStringLiteral("так"));
    t.F("Відповідь")->SetAsString(QStringLiteral("А"));
    t.F("Малюнок")->SetAsBytes(Picture(5000));
    t.table->Post();
    QCOMPARE(t.table->State(), dsBrowse);
    QCOMPARE(t.table->RecordCount(), 4);
    QCOMPARE(t.F("#")->AsInteger(), 4);
    QCOMPARE(t.F("А")->AsString(), QStringLiteral("так"));

    t.table->First();
    t.table->Delete();
    QCOMPARE(t.table->RecordCount(), 3);
    QCOMPARE(t.F("#")->AsInteger(), 2);
    // An insert that nothing was written into is dropped without a write.
    t.table->Insert();
    t.table->Next();
    QCOMPARE(t.table->RecordCount(), 3);

    const PeerTable now = ByNumber(StoreTable(bank.path));
    QVERIFY2(now.error.isEmpty(), qPrintable(now.error));
    QStringList numbers;
    for (const QVariantList &row : now.rows)
        numbers << row.at(0).toString();
    QCOMPARE(numbers, (QStringList{"2", "3", "4"}));
    QCOMPARE(now.rows.last().at(int(now.columns.indexOf("Малюнок"))).toByteArray(), Picture(5000));
    QVERIFY2(WrittenFileProblems(bank.path).isEmpty(), qPrintable(WrittenFileProblems(bank.path).join(u'\n')));
}

void TestJetBankEdits::rowChangedByAnotherProgramIsRefused_data()
{
    QTest::addColumn<QStringList>("other");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("theirs"); // what TheirRecord says meanwhile
    QTest::newRow("the field posted") << QStringList{"update", "2", "А=їхнє А"} << true << "changed";
    QTest::newRow("the field posted, to null") << QStringList{"update", "2", "А="} << true << "changed";
    QTest::newRow("the record deleted") << QStringList{"delete", "2"} << true << "deleted";
    // Only the fields posted are checked, as on a SQLite bank.
    QTest::newRow("another field") << QStringList{"update", "2", "Б=їхнє Б"} << false << "changed";
    QTest::newRow("another record") << QStringList{"update", "3", "А=їхнє А"} << false << "nothing";
}

// Another program changes the bank between the read and the post: a post
// of a field it changed is refused with the SQLite bank's message and
// keeps the typing; Cancel then shows the stored values again.
void TestJetBankEdits::rowChangedByAnotherProgramIsRefused()
{
    QFETCH(QStringList, other);
    QFETCH(bool, refused);
    QFETCH(QString, theirs);
    JetBank bank(4, 0);
    QVERIFY2(bank.error.isEmpty(), qPrintable(bank.error));
    BankTable t(bank.ConnectionString());
    t.table->Open();
    t.table->Next();
    t.table->Edit();
    t.F("А")->SetAsString(QStringLiteral("моє А"));
    QVERIFY(!t.table->TheirRecord());
    QCOMPARE(OtherProgram(bank.path, other), 0);
    // What the other program made of the record being edited.
    const std::optional<DbTheirRow> their = t.table->TheirRecord();
    QCOMPARE(their.has_value(), theirs != u"nothing");
    if (their) {
        QCOMPARE(their->deleted, theirs == u"deleted");
        if (!their->deleted) {
            const QString column = other.last().section(u'=', 0, 0);
            const QString value = other.last().section(u'=', 1);
            QCOMPARE(their->values.at(t.F(column)->FieldNo() - 1), value.isEmpty() ? QVariant() : QVariant(value));
        }
    }
    if (!refused) {
        t.table->Post();
        QCOMPARE(t.table->State(), dsBrowse);
        const PeerTable now = ByNumber(StoreTable(bank.path));
        QCOMPARE(now.rows.at(1).at(int(now.columns.indexOf("А"))).toString(), QStringLiteral("моє А"));
        QVERIFY2(WrittenFileProblems(bank.path).isEmpty(), qPrintable(WrittenFileProblems(bank.path).join(u'\n')));
        return;
    }
    try {
        t.table->Post();
        QFAIL("the post was not refused");
    } catch (const EWriteConflict &e) {
        QCOMPARE(e.Message(), kRowChanged);
        QCOMPARE(e.Deleted(), other.first() == u"delete");
    }
    QCOMPARE(t.table->State(), dsEdit);
    QCOMPARE(t.F("А")->AsString(), QStringLiteral("моє А"));
    t.table->Cancel();
    QCOMPARE(t.F("А")->AsString(), QStringLiteral("Варіант А 2"));
    // The bank holds the other program's change, nothing of ours.
    const PeerTable now = ByNumber(StoreTable(bank.path));
    if (other.first() == u"delete")
        QCOMPARE(now.rows.size(), 3);
    else
        QCOMPARE(now.rows.at(1).at(int(now.columns.indexOf("А"))),
                 other.last() == u"А=" ? QVariant() : QVariant(QStringLiteral("їхнє А")));
    QVERIFY2(WrittenFileProblems(bank.path).isEmpty(), qPrintable(WrittenFileProblems(bank.path).join(u'\n')));
}

// The pictures past the first rows are read when first shown: after a
// write of ours they still are, after another program's they are refused.
void TestJetBankEdits::longValuesAreReadAfterOurWritesOnly()
{
    JetBank bank(40, 1);
    QVERIFY2(bank.error.isEmpty(), qPrintable(bank.error));
    const PeerTable before = ByNumber(StoreTable(bank.path));
    const int picture = int(before.columns.indexOf("Малюнок"));
    BankTable t(bank.ConnectionString());
    t.table->Open();
    t.table->Edit();
    t.F("Запитання")->SetAsString(Repeated(QStringLiteral("Нове довге питання. "), 6000));
    t.F("Малюнок")->SetAsBytes(Picture(20000));
    t.table->Post();
    t.table->Last();
    QCOMPARE(t.F("Малюнок")->AsBytes(), before.rows.at(39).at(picture).toByteArray());

    QCOMPARE(OtherProgram(bank.path, {"update", "2", "А=їхнє А"}), 0);
    t.table->Prior();
    const QString refused = ErrorOf([&] { (void)t.F("Малюнок")->AsBytes(); });
    QVERIFY2(refused.contains(QStringLiteral("has changed since the table was opened")), qPrintable(refused));
    QVERIFY2(WrittenFileProblems(bank.path).isEmpty(), qPrintable(WrittenFileProblems(bank.path).join(u'\n')));
}

// While another program holds its place in the bank's lock file, the bank
// opens read-only, and the first edit names the lock file; once it has
// let go, the bank opens for writing again.
void TestJetBankEdits::aBankOpenInAnotherProgramOpensReadOnly()
{
    JetBank bank(2, 0);
    QVERIFY2(bank.error.isEmpty(), qPrintable(bank.error));
    QProcess holder;
    holder.start(QStringLiteral(QB_LOCK_HOLDER), {bank.path, QStringLiteral("teacher")});
    QVERIFY(holder.waitForReadyRead(30000));
    QVERIFY(holder.readAllStandardOutput().startsWith("taken"));
    const QByteArray before = ReadAll(bank.path);
    {
        BankTable t(bank.ConnectionString());
        t.table->Open();
        QVERIFY(!t.table->CanModify());
        const QString refused = ErrorOf([&] { t.table->Edit(); });
        QVERIFY2(refused.startsWith(QStringLiteral("ADOTable1: Cannot modify a read-only dataset. '%1' is open in another program").arg(bank.path)),
                 qPrintable(refused));
        QVERIFY2(refused.contains(QStringLiteral("teacher")) && refused.contains(QDir(bank.dir.path()).filePath(QStringLiteral("Питання.ldb"))),
                 qPrintable(refused));
        QCOMPARE(ErrorOf([&] { t.table->Edit(); }), QStringLiteral("ADOTable1: Cannot modify a read-only dataset"));
    }
    QVERIFY(ReadAll(bank.path) == before);
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    BankTable t(bank.ConnectionString());
    t.table->Open();
    QVERIFY(t.table->CanModify());
}

// A program that opens the bank after us, as Jet opens a file shared: it
// takes a place in the lock file and holds its lock (here a POSIX lock of
// another process, as Jet's own through Wine would be). While it is there
// a post is refused, naming it, the record stays as typed and the file as
// it was; once it has gone the same post is written.
void TestJetBankEdits::aProgramOpeningTheBankAfterUsStopsOurWrites()
{
    JetBank bank(2, 0);
    QVERIFY2(bank.error.isEmpty(), qPrintable(bank.error));
    BankTable t(bank.ConnectionString());
    t.table->Open();
    QVERIFY(t.table->CanModify());
    const QString lockFile = QDir(bank.dir.path()).filePath(QStringLiteral("Питання.ldb"));
    QVERIFY(QFile::exists(lockFile));

    QProcess other;
    other.start(QStringLiteral("python3"),
                {QStringLiteral("-c"), QStringLiteral("import fcntl, os, sys\n"
                                                      "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                                                      "os.pwrite(fd, b'PC-2'.ljust(32, b'\\0') + b'teacher2'.ljust(32, b'\\0'), 7 * 64)\n"
                                                      "fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0x10000001 + 7)\n"
                                                      "print('held', flush=True)\n"
                                                      "sys.stdin.read()\n"),
                 lockFile});
    while (!other.canReadLine() && other.waitForReadyRead(30000)) {
    }
    QCOMPARE(other.readLine(), QByteArray("held\n"));
    const QByteArray before = ReadAll(bank.path);

    t.table->Edit();
    t.F(QStringLiteral("А"))->SetAsString(QStringLiteral("typed while another program has it"));
    const QString refused = ErrorOf([&] { t.table->Post(); });
    QVERIFY2(refused.contains(QStringLiteral("'%1' is open in another program (teacher2 on PC-2), as its lock file '%2' shows")
                                  .arg(bank.path, lockFile)),
             qPrintable(refused));
    QVERIFY2(refused.contains(QStringLiteral("nothing is written")), qPrintable(refused));
    QCOMPARE(t.table->State(), dsEdit);
    QCOMPARE(t.F(QStringLiteral("А"))->AsString(), QStringLiteral("typed while another program has it"));
    QVERIFY(ReadAll(bank.path) == before);

    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(30000));
    t.table->Post();
    QCOMPARE(t.table->State(), dsBrowse);
    t.Reopen();
    QCOMPARE(t.F(QStringLiteral("А"))->AsString(), QStringLiteral("typed while another program has it"));
    QVERIFY2(WrittenFileProblems(bank.path).isEmpty(), qPrintable(WrittenFileProblems(bank.path).join(u'\n')));
}

// A table Access made (empty, with its primary key on "ID"), edited through
// the store as the window edits: records appended, then, in a fresh
// snapshot, a value made longer and a record deleted; both readers then
// read exactly those edits, and the checks find the file sound.
void TestJetBankEdits::anAccessMadeTableIsEditedThroughTheStore()
{
    QTemporaryDir dir;
    const QString path = CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
    const QString table = QStringLiteral("t_noroman");
    PeerTable expected = MdbReaderTable(path, table);
    QVERIFY2(expected.error.isEmpty(), qPrintable(expected.error));
    QVERIFY(expected.rows.isEmpty());
    const int end = int(expected.columns.indexOf(QStringLiteral("end")));
    QVERIFY(end > 0);

    BankTable t(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1").arg(path), table);
    t.table->Open();
    QVERIFY2(t.table->CanModify(), "an Access-made table with a primary key opens for writing");
    for (int i = 1; i <= 3; ++i) {
        t.table->Append();
        if (!t.F(QStringLiteral("ID"))->ReadOnly())
            t.F(QStringLiteral("ID"))->SetAsString(QString::number(10 * i));
        t.F(QStringLiteral("end"))->SetAsString(QStringLiteral("row %1").arg(i));
        t.table->Post();
        QVariantList added(expected.columns.size());
        added[0] = t.F(QStringLiteral("ID"))->AsVariant().toLongLong();
        added[end] = QStringLiteral("row %1").arg(i);
        expected.rows << added;
    }

    t.Reopen();
    t.table->First();
    const qint64 firstId = t.F(QStringLiteral("ID"))->AsVariant().toLongLong();
    t.table->Edit();
    const QString longer = QStringLiteral("a longer value than the row had, Ünïcödé");
    t.F(QStringLiteral("end"))->SetAsString(longer);
    t.table->Post();
    for (QVariantList &row : expected.rows)
        if (row.at(0).toLongLong() == firstId)
            row[end] = longer;
    t.table->Last();
    const qint64 lastId = t.F(QStringLiteral("ID"))->AsVariant().toLongLong();
    QVERIFY(lastId != firstId);
    t.table->Delete();
    expected.rows.removeIf([&](const QVariantList &row) { return row.at(0).toLongLong() == lastId; });
    t.table->Close();

    QCOMPARE(TableDifference(ByNumber(expected), ByNumber(MdbReaderTable(path, table))), QString());
    QCOMPARE(TableDifference(AsMdbExportReads(ByNumber(expected)), ByNumber(MdbExportTable(path, table))), QString());
    const QStringList problems = JetFileProblems(path);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

QTEST_MAIN(TestJetBankEdits)
#include "tst_JetBankEdits.moc"
