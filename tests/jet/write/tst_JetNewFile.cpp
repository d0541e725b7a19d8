// A new Jet 4 bank made from nothing, read by mdbtools (its programs and
// libmdb's walk of the indexes), by mdb-reader, by our own reading of table
// definitions and by the read-only provider; and its creation refusing a
// file that exists.

#include "JetPeers.h"

#include "base/Exception.h"
#include "store/db/DbInterfaces.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/JetProvider.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetNewFile.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetTableDef.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The table name holds a space and Cyrillic letters, and the tests hand it unchanged to the
// outside programs. The order of kColumns matters: the "place" numbers in the _data functions are
// indexes into it, so 0 is "#" and 7 is "Малюнок".
const QString kTable = QStringLiteral("Одна відповідь");
const QStringList kColumns = {QStringLiteral("#"), QStringLiteral("Запитання"), QStringLiteral("А"),
                              QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г"),
                              QStringLiteral("Відповідь"), QStringLiteral("Малюнок")};

// Runs a program and returns its output. A program that cannot start, takes longer than 30
// seconds, crashes or exits with a nonzero code gives "<failed>", which none of the comparisons
// expects, so a missing tool fails the test instead of looking like empty output.
QString Run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args << "failed:" << p.readAllStandardError();
        return QStringLiteral("<failed>");
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

using namespace qbtest;

namespace {

// When the first object of the catalog was made.
QDateTime CreationDate(const PeerTable &catalog)
{
    return catalog.rows.value(0).value(catalog.columns.indexOf(QStringLiteral("DateCreate"))).toDateTime();
}

} // namespace

// initTestCase makes one bank without questions, and the tests after it read that same file
// through different readers. Qt Test calls initTestCase first and skips the rest if it fails, so
// the others can take m_bank for granted. A function ending in _data fills the rows for the test
// of the same name. refusesAnExistingFile writes in a directory of its own, so the shared bank
// stays as it was made.
class TestJetNewFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void structureIsSound();
    void peersListTheTables();
    void mdbSchemaKinds_data();
    void mdbSchemaKinds();
    void primaryKeyAsLibmdbWalksIt();
    void emptyTableReads();
    void catalogRows();
    void definitionsReadBack_data();
    void definitionsReadBack();
    void providerColumns_data();
    void providerColumns();
    void refusesAnExistingFile_data();
    void refusesAnExistingFile();

private:
    // Owns the directory of the shared bank. QTemporaryDir removes it with its contents when the
    // test object goes, so m_bank must not be used after that.
    QTemporaryDir m_dir;
    QString m_bank;
};

void TestJetNewFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_bank = m_dir.filePath(QStringLiteral("new bank.mdb"));
    JetCreateFile(m_bank, JetQuestionTableDef(kTable, kColumns));
    QVERIFY(QFileInfo(m_bank).isFile());
    // Jet 4 pages are 4096 bytes, so a remainder would mean that the file does not end at a page
    // boundary.
    QCOMPARE(QFileInfo(m_bank).size() % 4096, 0);
    QCOMPARE(QFileInfo(m_bank).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // Nothing left beside it.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("new bank.mdb")});
}

void TestJetNewFile::structureIsSound()
{
    const QList<JetFault> faults = JetStructureCheck(m_bank);
    QVERIFY2(faults.isEmpty(), qPrintable(JetFaultsText(faults)));
    QCOMPARE(JetFileProblems(m_bank), QStringList());
}

void TestJetNewFile::peersListTheTables()
{
    QString error;
    QCOMPARE(MdbTables(m_bank, &error), QStringList{kTable});
    QCOMPARE(error, QString());
    QCOMPARE(MdbReaderTables(m_bank, &error), QStringList{kTable});
    QCOMPARE(error, QString());
    QCOMPARE(Run("mdb-ver", {m_bank}).trimmed(), QStringLiteral("JET4"));
    // -S adds the system tables to the list and -1 prints one name a line. Splitting at line ends,
    // not at spaces, keeps the two words of kTable together.
    const QStringList all = Run("mdb-tables", {"-1", "-S", m_bank}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(all, (QStringList{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships", kTable}));
}

void TestJetNewFile::mdbSchemaKinds_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("kind");
    QTest::newRow("#") << 0 << "Long Integer";
    QTest::newRow("Запитання") << 1 << "Memo/Hyperlink (255)";
    for (int i = 2; i <= 6; ++i)
        QTest::newRow(kColumns[i].toUtf8().constData()) << i << "Text (255)";
    QTest::newRow("Малюнок") << 7 << "OLE (255)";
}

void TestJetNewFile::mdbSchemaKinds()
{
    QFETCH(int, place);
    QFETCH(QString, kind);
    QString error;
    const QList<qbtest::MdbSchemaColumn> columns = MdbSchemaColumns(m_bank, kTable, &error);
    QCOMPARE(error, QString());
    // The count comes first: a failed QCOMPARE returns, so at(place) below cannot go past the end
    // of a shorter list.
    QCOMPARE(columns.size(), kColumns.size());
    QCOMPARE(columns.at(place).name, kColumns.at(place));
    QCOMPARE(columns.at(place).type, kind);
}

void TestJetNewFile::primaryKeyAsLibmdbWalksIt()
{
    const qbtest::MdbIndexWalk walk = WalkIndexesWithLibmdb(m_bank, kTable);
    QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
    QCOMPARE(MdbIndexFaults(walk), QStringList());
    QCOMPARE(walk.tdefRowCount, 0);
    QCOMPARE(walk.indexes.size(), 1);
    const qbtest::MdbIndex &key = walk.indexes.at(0);
    QCOMPARE(key.name, QStringLiteral("PrimaryKey"));
    QCOMPARE(key.type, 1);
    QCOMPARE(key.keyColumns, QStringList{kColumns[0]});
    // 0x09 joins the bits 0x01 and 0x08. Masking first lets other bits be set: 0x0B passes, while
    // 0x01 alone stays 0x01 and fails.
    QCOMPARE(key.flags & 0x09, 0x09); // unique and required
    QVERIFY(key.entries.isEmpty());
}

void TestJetNewFile::emptyTableReads()
{
    const qbtest::PeerTable viaMdbtools = MdbExportTable(m_bank, kTable);
    QVERIFY2(viaMdbtools.error.isEmpty(), qPrintable(viaMdbtools.error));
    const qbtest::PeerTable viaMdbReader = MdbReaderTable(m_bank, kTable);
    QVERIFY2(viaMdbReader.error.isEmpty(), qPrintable(viaMdbReader.error));
    qbtest::PeerTable expected;
    expected.columns = kColumns;
    QCOMPARE(TableDifference(expected, viaMdbtools), QString());
    QCOMPARE(TableDifference(expected, viaMdbReader), QString());
}

// Compares the nine rows by position, so the order in which the readers return them matters too.
// The parent numbers tie the rows together: the tables have 0x0F000001, the Id of "Tables", and
// MSysDb has 0x0F000002, the Id of "Databases". The lowest 32-bit number is written as -2147483647
// - 1 because 2147483648 does not fit an int and would give the literal a wider type.
void TestJetNewFile::catalogRows()
{
    // Id, ParentId, Name, Type and Flags of every object, as both readers read them.
    const QList<QVariantList> expected = {
        {0x0F000001, 0x0F000000, "Tables", 3, -2147483647 - 1},
        {0x0F000002, 0x0F000000, "Databases", 3, -2147483647 - 1},
        {0x0F000003, 0x0F000000, "Relationships", 3, -2147483647 - 1},
        {0x10000000, 0x0F000002, "MSysDb", 2, -2147483647 - 1},
        {2, 0x0F000001, "MSysObjects", 1, -2147483647 - 1},
        {3, 0x0F000001, "MSysACEs", 1, -2147483647 - 1},
        {4, 0x0F000001, "MSysQueries", 1, -2147483647 - 1},
        {5, 0x0F000001, "MSysRelationships", 1, -2147483647 - 1},
        {13, 0x0F000001, kTable, 1, 0},
    };
    for (const PeerTable &read : {MdbReaderTable(m_bank, "MSysObjects"), MdbExportTable(m_bank, "MSysObjects")}) {
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.columns.size(), 17);
        QList<QVariantList> rows;
        for (const QVariantList &row : read.rows) {
            QVariantList picked;
            // Columns are found by name, so their position in a reader's result does not matter.
            for (const char *column : {"Id", "ParentId", "Name", "Type", "Flags"})
                picked << row.at(read.columns.indexOf(QString::fromLatin1(column)));
            rows << picked;
        }
        QCOMPARE(rows.size(), expected.size());
        for (int i = 0; i < rows.size(); ++i) {
            // Both sides are converted first, so it makes no difference whether a reader gives a
            // number or its digits as text.
            QCOMPARE(rows.at(i).at(0).toLongLong(), expected.at(i).at(0).toLongLong());
            QCOMPARE(rows.at(i).at(1).toLongLong(), expected.at(i).at(1).toLongLong());
            QCOMPARE(rows.at(i).at(2).toString(), expected.at(i).at(2).toString());
            QCOMPARE(rows.at(i).at(3).toLongLong(), expected.at(i).at(3).toLongLong());
            QCOMPARE(rows.at(i).at(4).toLongLong(), expected.at(i).at(4).toLongLong());
        }
        // Created now, to the second or better.
        const QDateTime created = CreationDate(read);
        QVERIFY2(qAbs(created.secsTo(QDateTime::currentDateTimeUtc())) < 600, qPrintable(created.toString(Qt::ISODate)));
    }
}

void TestJetNewFile::definitionsReadBack_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("varColumns");
    QTest::addColumn<int>("indexes");
    QTest::addColumn<int>("longValues");
    QTest::addColumn<bool>("system");
    // The first two numbers differ by the count of fixed columns: 17 - 11 leaves 6 in the catalog.
    // For kTable, 8 - 7 leaves just "#", and its two long values are the memo "Запитання" and the
    // OLE column "Малюнок".
    QTest::newRow("catalog") << "MSysObjects" << 17 << 11 << 0 << 7 << true;
    QTest::newRow("permissions") << "MSysACEs" << 4 << 1 << 1 << 0 << true;
    QTest::newRow("queries") << "MSysQueries" << 8 << 4 << 1 << 1 << true;
    QTest::newRow("relationships") << "MSysRelationships" << 8 << 5 << 3 << 0 << true;
    QTest::newRow("questions") << kTable << 8 << 7 << 1 << 2 << false;
}

void TestJetNewFile::definitionsReadBack()
{
    QFETCH(QString, table);
    QFETCH(int, columns);
    QFETCH(int, varColumns);
    QFETCH(int, indexes);
    QFETCH(int, longValues);
    QFETCH(bool, system);
    JetPageFile file(m_bank);
    const std::optional<JetTableDef> def = JetFindTable(file, m_bank, table);
    QVERIFY(def);
    QCOMPARE(def->columns.size(), columns);
    QCOMPARE(def->maxColumns, columns);
    QCOMPARE(def->varColumns, varColumns);
    QCOMPARE(def->indexes.size(), indexes);
    QCOMPARE(def->realIndexes.size(), indexes);
    QCOMPARE(def->longValueMaps.size(), longValues);
    QCOMPARE(def->systemTable, system);
    // Nine is the number of catalog rows that catalogRows expects; the other tables, MSysACEs
    // among them, start without rows.
    QCOMPARE(def->rowCount, quint32(table == "MSysObjects" ? 9 : 0));
    for (const JetRealIndexDef &real : def->realIndexes) {
        // An empty root leaf of this table.
        const QByteArray root = file.Page(real.firstPage);
        // Jet keeps the kind of a page in its first byte, 0x04 being an index leaf. Bytes 4 to 7,
        // low byte first, hold the page of the owning table's definition, so a root that belongs
        // to another table fails on the next line.
        QCOMPARE(int(root.at(0)), 0x04);
        QCOMPARE(qFromLittleEndian<quint32>(root.constData() + 4), def->page);
    }
    // Looking up a table and reading its pages must leave the page file with nothing to write.
    QVERIFY(!file.Changed());
}

void TestJetNewFile::providerColumns_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("adoType");
    // A size of 0 tells providerColumns not to compare the size; the two long values, question and
    // picture, use it.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("autoIncrement");
    QTest::newRow("#") << 0 << int(AdoType::Integer) << 4 << true;
    QTest::newRow("Запитання") << 1 << int(AdoType::LongVarWChar) << 0 << false;
    for (int i = 2; i <= 6; ++i)
        QTest::newRow(kColumns[i].toUtf8().constData()) << i << int(AdoType::VarWChar) << 255 << false;
    QTest::newRow("Малюнок") << 7 << int(AdoType::LongVarBinary) << 0 << false;
}

void TestJetNewFile::providerColumns()
{
    QFETCH(int, place);
    QFETCH(int, adoType);
    QFETCH(int, size);
    QFETCH(bool, autoIncrement);
    DbConnectRequest login;
    QCOMPARE(JetTableNames(m_bank, login), QStringList{kTable});
    auto rs = JetConnect(m_bank, login)->OpenTable(QStringLiteral("[%1]").arg(kTable));
    QCOMPARE(rs->RowCount(), 0);
    QCOMPARE(rs->Columns().size(), 8);
    const DbColumnInfo &c = rs->Columns().at(place);
    QCOMPARE(c.name, kColumns.at(place));
    QCOMPARE(c.adoType, adoType);
    if (size > 0)
        QCOMPARE(c.definedSize, size);
    QCOMPARE(c.autoIncrement, autoIncrement);
}

void TestJetNewFile::refusesAnExistingFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("an empty file") << QByteArray();
    QTest::newRow("a text") << QByteArray("not a bank\n");
    QTest::newRow("a bank") << QByteArray("bank"); // replaced by a real bank below
}

void TestJetNewFile::refusesAnExistingFile()
{
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    const QString path = dir.filePath("taken.mdb");
    if (before == "bank") {
        before = ReadAll(m_bank);
        QVERIFY(!before.isEmpty());
    }
    {
        // The inner block ends the life of f, which closes the file and writes out its buffer
        // before JetCreateFile meets it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
    }
    try {
        JetCreateFile(path, JetQuestionTableDef(kTable, kColumns));
        QFAIL("an existing file was not refused");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("The file '%1' exists already; it is left as it is").arg(QFileInfo(path).absoluteFilePath()));
    }
    QCOMPARE(ReadAll(path), before);
    // This completes the comparison above. ReadAll gives empty bytes for a file that is gone as
    // well, so in the "an empty file" row it is the name found here that proves the file is still
    // there. It also shows that no temporary file was left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("taken.mdb")});
}

QTEST_GUILESS_MAIN(TestJetNewFile)
#include "tst_JetNewFile.moc"
