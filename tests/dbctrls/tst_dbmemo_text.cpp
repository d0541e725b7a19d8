// The text editor's text between the field's stored form and the document,
// without a widget: line breaks both ways, the stored length and the longest
// start that fits a field's room.

#include "ui/controls/DBMemoText.h"

#include <QtTest>

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row;
// storedWithoutCrIsShared has no table and runs once. The rows pin four free functions that must
// agree on one rule: a break is one character in the editor and CR LF, two units, in the field.
class TestDBMemoText : public QObject
{
    Q_OBJECT

private slots:
    void storedToEditor_data();
    void storedToEditor();
    void storedWithoutCrIsShared();
    void editorToStored_data();
    void editorToStored();
    void storedLength_data();
    void storedLength();
    void fitToRoom_data();
    void fitToRoom();
};

void TestDBMemoText::storedToEditor_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("editor");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no break") << u"Столиця України?"_qs << u"Столиця України?"_qs;
    QTest::newRow("CR LF") << u"а\r\nб"_qs << u"а\nб"_qs;
    QTest::newRow("lone CR") << u"а\rб"_qs << u"а\nб"_qs;
    QTest::newRow("lone LF stays") << u"а\nб"_qs << u"а\nб"_qs;
    // Only a CR directly before an LF forms a pair. Here the LF comes first, so each of the two
    // counts as its own break.
    QTest::newRow("LF CR is two breaks") << u"а\n\rб"_qs << u"а\n\nб"_qs;
    // The first CR stands alone and the second pairs with the LF, which gives two breaks, not
    // three.
    QTest::newRow("CR CR LF") << u"а\r\r\nб"_qs << u"а\n\nб"_qs;
    QTest::newRow("trailing CR LF") << u"а\r\n"_qs << u"а\n"_qs;
    QTest::newRow("only CR") << u"\r"_qs << u"\n"_qs;
}

void TestDBMemoText::storedToEditor()
{
    QFETCH(QString, stored);
    QFETCH(QString, editor);
    QCOMPARE(StoredToEditor(stored), editor);
}

void TestDBMemoText::storedWithoutCrIsShared()
{
    // A text without a CR is not copied: the editor shares its data.
    const QString stored = QStringLiteral("Питання без розриву рядка").repeated(100);
    // Equal text is not enough here: isSharedWith holds only while both strings use the same
    // buffer, so a rebuilt copy fails.
    QVERIFY(StoredToEditor(stored).isSharedWith(stored));
}

void TestDBMemoText::editorToStored_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("stored");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no break") << u"Київ"_qs << u"Київ"_qs;
    QTest::newRow("paragraph separator") << u"а\u2029б"_qs << u"а\r\nб"_qs;
    QTest::newRow("line separator") << u"а\u2028б"_qs << u"а\r\nб"_qs;
    QTest::newRow("LF") << u"а\nб"_qs << u"а\r\nб"_qs;
    QTest::newRow("CR") << u"а\rб"_qs << u"а\r\nб"_qs;
    QTest::newRow("two blocks") << u"\u2029\u2029"_qs << u"\r\n\r\n"_qs;
}

void TestDBMemoText::editorToStored()
{
    QFETCH(QString, raw);
    QFETCH(QString, stored);
    QCOMPARE(EditorToStored(raw), stored);
    // The length is counted from the raw text, so it has to match what the conversion really
    // produces, on every row.
    QCOMPARE(StoredLength(raw), stored.size());
}

void TestDBMemoText::storedLength_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<qsizetype>("length");

    // The cast is needed because a value's type must match its column's exactly; a bare 0 is an
    // int.
    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("letters") << u"Київ"_qs << qsizetype(4);
    QTest::newRow("a break counts twice") << u"а\u2029б"_qs << qsizetype(4);
    // The emoji lies outside the basic plane, so QString holds it as two UTF-16 units.
    QTest::newRow("a pair counts as two") << u"😀"_qs << qsizetype(2);
}

void TestDBMemoText::storedLength()
{
    QFETCH(QString, raw);
    QFETCH(qsizetype, length);
    QCOMPARE(StoredLength(raw), length);
}

void TestDBMemoText::fitToRoom_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<qsizetype>("room");
    QTest::addColumn<QString>("fitted");

    QTest::newRow("all fits") << u"Київ"_qs << qsizetype(10) << u"Київ"_qs;
    QTest::newRow("exactly") << u"Київ"_qs << qsizetype(4) << u"Київ"_qs;
    QTest::newRow("cut") << u"Київ"_qs << qsizetype(2) << u"Ки"_qs;
    QTest::newRow("no room") << u"Київ"_qs << qsizetype(0) << QString();
    QTest::newRow("break fits whole") << u"а\nб"_qs << qsizetype(3) << u"а\n"_qs;
    // After the letter one unit is left but the break needs two, so the result ends below the
    // room.
    QTest::newRow("break not split") << u"а\nб"_qs << qsizetype(2) << u"а"_qs;
    QTest::newRow("pair not split") << u"а😀"_qs << qsizetype(2) << u"а"_qs;
    QTest::newRow("pair whole") << u"а😀"_qs << qsizetype(3) << u"а😀"_qs;
}

void TestDBMemoText::fitToRoom()
{
    QFETCH(QString, raw);
    QFETCH(qsizetype, room);
    QFETCH(QString, fitted);
    const QString got = FitToRoom(raw, room);
    QCOMPARE(got, fitted);
    // Measured in stored form: "а\n" has two characters but fills a room of 3.
    QVERIFY(StoredLength(got) <= room);
}

// No application object is created, so tests added here can't use widgets or an event loop.
QTEST_APPLESS_MAIN(TestDBMemoText)
#include "tst_dbmemo_text.moc"
