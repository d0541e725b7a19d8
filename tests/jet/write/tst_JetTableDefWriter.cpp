// Table definitions laid out for new tables and written to their page,
// read back by JetReadTableDef field for field.

#include "base/Exception.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetNewTable.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetSystemTables.h"
#include "store/jet/write/JetTableDef.h"
#include "store/jet/write/JetTableDefWriter.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace JetProtocol;

// Lets a whole JetTableDef travel as a QTest column through QVariant. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(JetTableDef)

namespace {

// Places every map and root the definition names, all different.
void PlaceMaps(JetTableDef &def)
{
    // Pointers run {7, 0}, {7, 1} and so on, roots 20, 21 and so on. With one index and one
    // long-value column the owned map is row 0, the free-space map 1, the index's 2 and the
    // column's 3 and 4, so two fields swapped on the page would show. The file written later has
    // two pages, so these are numbers to compare, not pages to open.
    quint8 row = 0;
    const auto next = [&row]() { return JetRowPointer{7, row++}; };
    def.ownedPages = next();
    def.freeSpacePages = next();
    quint32 root = 20;
    for (JetRealIndexDef &real : def.realIndexes) {
        real.usageMap = next();
        real.firstPage = root++;
    }
    for (JetLongValueMaps &maps : def.longValueMaps) {
        maps.owned = next();
        maps.free = next();
    }
}

} // namespace

class TestJetTableDefWriter : public QObject
{
    Q_OBJECT

private slots:
    void readsBackAsWritten_data();
    void readsBackAsWritten();
    void layOut_data();
    void layOut();
    void tooLargeForOnePage();
};

void TestJetTableDefWriter::readsBackAsWritten_data()
{
    QTest::addColumn<JetTableDef>("def");
    for (JetTableDef def : JetSystemTableDefs()) {
        PlaceMaps(def);
        QTest::newRow(def.name.toUtf8().constData()) << def;
    }
    // The Cyrillic names check that text outside Latin survives. The second index takes places 6
    // and 3, against the table's order, so its columns must come back in the index's order, not
    // sorted.
    JetTableDef mixed = JetLayOutTable(QStringLiteral("Змішана"), false,
                                       {{QStringLiteral("N"), TypeLongInt, 4, true},
                                        {QStringLiteral("Так"), TypeBool, 1},
                                        {QStringLiteral("Коротке"), TypeText, 100, false, true},
                                        {QStringLiteral("Коли"), TypeDateTime, 8},
                                        {QStringLiteral("Байт"), TypeByte, 1},
                                        {QStringLiteral("Дані"), TypeOle, 0},
                                        {QStringLiteral("Ціле"), TypeInt, 2}},
                                       {{QStringLiteral("PrimaryKey"), {0}, 1, 0x09},
                                        {QStringLiteral("Два"), {6, 3}, 0, 0x02}});
    // Follows the layout, which creates the index and long-value entries that PlaceMaps goes
    // through.
    PlaceMaps(mixed);
    // Different values, so that counters exchanged for one another would not pass.
    mixed.rowCount = 123456;
    mixed.lastAutoNumber = 654321;
    QTest::newRow("every fixed kind, two indexes, counters") << mixed;
}

void TestJetTableDefWriter::readsBackAsWritten()
{
    QFETCH(JetTableDef, def);
    // Declared before the JetPageFile, so destroyed after it: the file is closed before its folder
    // is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("def.mdb"));
    {
        // Page 0 is left blank and the definition is put on page 1. The count of bytes written
        // also proves that JetTableDefPage gave exactly one page. The inner scope closes the
        // QFile, flushing it, before JetPageFile opens the path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(QByteArray(kJetPageSize, '\0') + JetTableDefPage(def)), 2 * qint64(kJetPageSize));
    }
    JetPageFile file(path);
    const JetTableDef back = JetReadTableDef(file, path, 1, def.name);
    QCOMPARE(back.rowCount, def.rowCount);
    QCOMPARE(back.lastAutoNumber, def.lastAutoNumber);
    QCOMPARE(back.systemTable, def.systemTable);
    QCOMPARE(back.maxColumns, def.maxColumns);
    QCOMPARE(back.varColumns, def.varColumns);
    QCOMPARE(back.pages, QVector<quint32>{1});
    QCOMPARE(back.ownedPages, def.ownedPages);
    QCOMPARE(back.freeSpacePages, def.freeSpacePages);
    // Sizes are compared before each loop because QCOMPARE leaves the function on failure, so at()
    // below stays in range.
    QCOMPARE(back.columns.size(), def.columns.size());
    for (int i = 0; i < def.columns.size(); ++i) {
        const JetColumnDef &a = def.columns.at(i);
        const JetColumnDef &b = back.columns.at(i);
        QCOMPARE(b.name, a.name);
        QCOMPARE(b.type, a.type);
        QCOMPARE(b.number, a.number);
        QCOMPARE(b.fixed, a.fixed);
        QCOMPARE(b.size, a.size);
        QCOMPARE(b.autoNumber, a.autoNumber);
        QCOMPARE(b.compressedText, a.compressedText);
        // A fixed column has an offset in the row, a variable one a place among the variable
        // columns; the field that does not apply to its kind is not compared.
        if (a.fixed)
            QCOMPARE(b.fixedOffset, a.fixedOffset);
        else
            QCOMPARE(b.varIndex, a.varIndex);
    }
    QCOMPARE(back.realIndexes.size(), def.realIndexes.size());
    for (int i = 0; i < def.realIndexes.size(); ++i) {
        const JetRealIndexDef &a = def.realIndexes.at(i);
        const JetRealIndexDef &b = back.realIndexes.at(i);
        QCOMPARE(b.columns.size(), a.columns.size());
        for (int k = 0; k < a.columns.size(); ++k) {
            QCOMPARE(b.columns.at(k).column, a.columns.at(k).column);
            QCOMPARE(b.columns.at(k).type, a.columns.at(k).type);
            QCOMPARE(b.columns.at(k).ascending, a.columns.at(k).ascending);
        }
        QCOMPARE(b.usageMap, a.usageMap);
        QCOMPARE(b.firstPage, a.firstPage);
        QCOMPARE(b.Unique(), a.Unique());
        QCOMPARE(b.IgnoreNulls(), a.IgnoreNulls());
    }
    QCOMPARE(back.indexes.size(), def.indexes.size());
    for (int i = 0; i < def.indexes.size(); ++i) {
        QCOMPARE(back.indexes.at(i).name, def.indexes.at(i).name);
        QCOMPARE(back.indexes.at(i).number, def.indexes.at(i).number);
        QCOMPARE(back.indexes.at(i).realIndex, def.indexes.at(i).realIndex);
        QCOMPARE(back.indexes.at(i).kind, def.indexes.at(i).kind);
    }
    QCOMPARE(back.longValueMaps.size(), def.longValueMaps.size());
    for (int i = 0; i < def.longValueMaps.size(); ++i) {
        QCOMPARE(back.longValueMaps.at(i).column, def.longValueMaps.at(i).column);
        QCOMPARE(back.longValueMaps.at(i).owned, def.longValueMaps.at(i).owned);
        QCOMPARE(back.longValueMaps.at(i).free, def.longValueMaps.at(i).free);
    }
}

void TestJetTableDefWriter::layOut_data()
{
    // Columns of a table laid out: where each lands in a row.
    QTest::addColumn<int>("place");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("at"); // fixed offset, or variable place
    // Fixed columns lie one after another without padding, whatever stands between them: 4 bytes
    // at 0, the date's 8 at 4, the byte at 12, the integer at 13. The boolean counts as fixed but
    // moves nothing along, so the date still starts at 4. Variable columns are counted apart, from
    // 0.
    QTest::newRow("long integer first") << 0 << true << 0;
    QTest::newRow("a boolean takes no bytes") << 1 << true << 0;
    QTest::newRow("text: the first variable place") << 2 << false << 0;
    QTest::newRow("date after the long integer") << 3 << true << 4;
    QTest::newRow("byte after the date") << 4 << true << 12;
    QTest::newRow("OLE: the second variable place") << 5 << false << 1;
    QTest::newRow("integer after the byte") << 6 << true << 13;
}

void TestJetTableDefWriter::layOut()
{
    QFETCH(int, place);
    QFETCH(bool, fixed);
    QFETCH(int, at);
    const JetTableDef def = JetLayOutTable(QStringLiteral("T"), false,
                                           {{QStringLiteral("a"), TypeLongInt, 4},
                                            {QStringLiteral("b"), TypeBool, 1},
                                            {QStringLiteral("c"), TypeText, 20},
                                            {QStringLiteral("d"), TypeDateTime, 8},
                                            {QStringLiteral("e"), TypeByte, 1},
                                            {QStringLiteral("f"), TypeOle, 0},
                                            {QStringLiteral("g"), TypeInt, 2}},
                                           {});
    // Seven columns, of which text and OLE are variable; of these two, OLE alone gets long-value
    // maps.
    QCOMPARE(def.maxColumns, 7);
    QCOMPARE(def.varColumns, 2);
    QCOMPARE(def.longValueMaps.size(), 1);
    const JetColumnDef &c = def.columns.at(place);
    QCOMPARE(c.number, place);
    QCOMPARE(c.fixed, fixed);
    QCOMPARE(fixed ? c.fixedOffset : c.varIndex, at);
}

void TestJetTableDefWriter::tooLargeForOnePage()
{
    QVector<JetNewColumn> many;
    // Names run from 15 to 17 characters, in UTF-16 at least 30 bytes, so 200 of them take 6000
    // bytes or more, above the 4096 of a page, before anything else is counted.
    for (int i = 0; i < 200; ++i)
        many << JetNewColumn{QStringLiteral("column number %1").arg(i), TypeText, 510};
    // Laying out is outside the check: a table this wide can be described, and the refusal comes
    // when its page is made.
    const JetTableDef def = JetLayOutTable(QStringLiteral("Wide"), false, many, {});
    QVERIFY_THROWS_EXCEPTION(Exception, JetTableDefPage(def));
}

QTEST_GUILESS_MAIN(TestJetTableDefWriter)
#include "tst_JetTableDefWriter.moc"
