// The data-aware grid on a real bank: the keyboard table, clicks, column
// resize and move with the mouse-release event after them, the delete
// confirmation, new records appended and discarded, the cell editor, the
// scroll bars, binding by field name.

#include "GridFixture.h"
#include "ModalAnswerer.h"

#include "base/Reader.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

using namespace gridtest;

namespace {

// Presses the keys of a space-separated list on whatever has the focus:
// Up Down Left Right Home End PgUp PgDn Tab STab Ins F2 Enter Esc Bksp,
// C- for Ctrl (C-Home), or a single character typed.
void Keys(const QString &list)
{
    // The names carry no modifier: Ctrl comes from the C- prefix and Shift+Tab has its own branch
    // below. A new key name needs just one more pair here.
    static const QHash<QString, Qt::Key> names = {
        {"Up", Qt::Key_Up},       {"Down", Qt::Key_Down},     {"Left", Qt::Key_Left},    {"Right", Qt::Key_Right},
        {"Home", Qt::Key_Home},   {"End", Qt::Key_End},       {"PgUp", Qt::Key_PageUp},  {"PgDn", Qt::Key_PageDown},
        {"Tab", Qt::Key_Tab},     {"Ins", Qt::Key_Insert},    {"F2", Qt::Key_F2},        {"Enter", Qt::Key_Return},
        {"Esc", Qt::Key_Escape},  {"Bksp", Qt::Key_Backspace}, {"Del", Qt::Key_Delete},
    };
    for (const QString &token : list.split(u' ', Qt::SkipEmptyParts)) {
        // The target is looked up again for each key, because a key can move the focus. After "F2
        // q" the q has to go to the open cell editor and not to the grid.
        QWidget *target = QApplication::focusWidget();
        // A failed check leaves Keys but not the test that called it. The test is marked as failed
        // and still runs on.
        QVERIFY2(target, "nothing has the focus");
        Qt::KeyboardModifiers mods;
        QString name = token;
        // "C-Home" becomes Home with the Ctrl modifier. The modifier is handed on for named keys,
        // while single characters below are typed plain.
        if (name.startsWith(u"C-")) {
            mods |= Qt::ControlModifier;
            name = name.mid(2);
        }
        // Qt reports Shift+Tab as its own key, Key_Backtab, so sending Key_Tab with Shift would
        // not be what a real keyboard delivers.
        if (name == u"STab") {
            QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (names.contains(name)) {
            QTest::keyClick(target, names.value(name), mods);
        } else {
            // Whatever is not a known name must be one character, so a misspelt key such as
            // "PgDown" fails here instead of being typed letter by letter into a cell.
            QCOMPARE(name.size(), 1);
            QTest::keyClicks(target, name);
        }
    }
}


// The title row lies above y = 20, where the first data row starts, so y = 10 is inside the titles
// whatever x is.
QPoint TitlePoint(int x) { return QPoint(x, 10); }
// A point inside data row r (0-based visible row), with 17-pixel rows.
QPoint RowPoint(int x, int row) { return QPoint(x, 20 + row * 18 + 8); }

} // namespace

// Qt Test runs the private slots one by one and calls a slot named with _data first to supply the
// rows of its partner. Tests that need a bank build their own Fixture, so what one test writes to
// the file or does to the columns cannot reach another. The two tests on stored definitions use no
// bank and read a component tree from text instead.
class TestGrid : public QObject
{
    Q_OBJECT

private slots:
    void keyboardTable_data();
    void keyboardTable();
    void movingOffTypedNewRecordWritesIt();
    void typedChangeIsWrittenWhenTheRecordIsLeft();
    void enterWritesEditorTextIntoField();
    void escapeAfterTypingRestoresTheFieldValue();
    void letterInNumberFieldIsDropped();
    void blobCellEditorShowsKindAndRefusesTyping();
    void editorTakesAtMostTheFieldSize();
    void focusLossDiscardsUntouchedNewRecord();
    void focusLossWritesEditorText();
    void emptyTableTypingStartsNewRecord();

    void clickSelectsCellAndSecondClickOpensEditor();
    void clickOnIndicatorMakesRecordCurrent();
    void zeroWidthColumnCannotBeClicked();
    void resizeIsAppliedBeforeMouseUp();
    void resizeBelowTwoPixelsIsRefusedAndEventFires();
    void zeroWidthColumnCanBeWidenedAgain();
    void columnMoveIsAppliedBeforeMouseUp();
    void pressAndReleaseOnSameTitleMovesNothing();
    void releaseOutsideAfterLeftPressRaisesMouseUp();
    void rightReleaseOverGridRaisesMouseUp();
    void clickInsideCellEditorRaisesNoMouseUp();
    void cancelModeEndsDragWithoutApplying();

    void readOnlyTableIsNotChangedFromTheGrid();
    void deleteConfirmation_data();
    void deleteConfirmation();

    void missingFieldColumnShowsStoredName();
    void fieldNamesBindWhateverTheirLetterCase();
    void verticalScrollBarMovesCurrentRecord();
    void horizontalScrollBarWhenColumnsDoNotFit();
    void errorInMouseUpHandlerIsReported();
    void failedWriteOnFocusLossIsReportedAndFocusReturns();
    void columnDragPastTheRightEdgeScrollsSideways();
    void readsStoredDefinition();
    void storedDefinitionErrors_data();
    void storedDefinitionErrors();
};

// ------------------------------------------------------------- keyboard

void TestGrid::keyboardTable_data()
{
    // QFETCH finds these columns by name and type, and each row below must stream its values in
    // this order. The state travels as a plain int, hence the int() casts in the rows.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("row");      // the current record's view row
    QTest::addColumn<int>("state");    // TDataSetState
    QTest::addColumn<int>("column");   // selected column
    QTest::addColumn<int>("count");    // rows in the view
    QTest::addColumn<bool>("editor");  // cell editor open

    // 30 records; 11 whole rows visible; "#" is auto-increment (read-only).
    QTest::newRow("Down moves to the next record") << "Down" << 1 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Up on the first record stays") << "Up" << 0 << int(dsBrowse) << 0 << 30 << false;
    // The records occupy view rows 0 to 29, so the appended one is row 30 and the view counts 31
    // although nothing has been written yet.
    QTest::newRow("Down on the last record appends") << "C-End Down" << 30 << int(dsInsert) << 0 << 31 << false;
    // The second Down finds a new record with nothing typed in it. It neither writes that record
    // nor stacks another one after it, so the count stays at 31.
    QTest::newRow("Down on an untouched new last record does nothing") << "C-End Down Down" << 30 << int(dsInsert) << 0 << 31 << false;
    QTest::newRow("Up off an untouched new record discards it") << "C-End Down Up" << 29 << int(dsBrowse) << 0 << 30 << false;
    // A page is the 11 whole visible rows: 0 + 11 = 11.
    QTest::newRow("Page Down by the visible rows") << "PgDn" << 11 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Page Down twice") << "PgDn PgDn" << 22 << int(dsBrowse) << 0 << 30 << false;
    // Two pages reach row 22. A third would reach 33, which is past the end, so it stops at 29
    // and, unlike Down, appends nothing.
    QTest::newRow("Page Down stops at the last record") << "PgDn PgDn PgDn" << 29 << int(dsBrowse) << 0 << 30 << false;
    // One page back from the last record: 29 - 11 = 18.
    QTest::newRow("Page Up by the visible rows") << "C-End PgUp" << 18 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Ctrl+End last record") << "C-End" << 29 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Ctrl+Home first record") << "Down Down C-Home" << 0 << int(dsBrowse) << 0 << 30 << false;
    // With row 0 on top the visible rows are 0 to 10, so the bottom one is 10. Ctrl+Down moves
    // within the view and does not scroll.
    QTest::newRow("Ctrl+Down bottom visible row") << "C-Down" << 10 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Ctrl+Page Down bottom visible row") << "C-PgDn" << 10 << int(dsBrowse) << 0 << 30 << false;
    // After Ctrl+End the last 11 rows, 19 to 29, are in view, so the top one is 19.
    QTest::newRow("Ctrl+Up topmost visible row") << "C-End C-Up" << 19 << int(dsBrowse) << 0 << 30 << false;
    // Two steps up go to row 27, which is still in view, so the view does not scroll and its top
    // row is still 19.
    QTest::newRow("Ctrl+Page Up topmost visible row") << "C-End Up Up C-PgUp" << 19 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Right next column") << "Right" << 0 << int(dsBrowse) << 1 << 30 << false;
    QTest::newRow("Left on the first column stays") << "Left" << 0 << int(dsBrowse) << 0 << 30 << false;
    // The picture column at position 7 has width 0, so the arrow keys, Home and End treat position
    // 6 as the last column. Tab differs, as the rows below show.
    QTest::newRow("End skips the width-0 column") << "End" << 0 << int(dsBrowse) << 6 << 30 << false;
    QTest::newRow("Right does not reach the width-0 column") << "End Right" << 0 << int(dsBrowse) << 6 << 30 << false;
    QTest::newRow("Home first column") << "End Home" << 0 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Ctrl+Right last shown column") << "C-Right" << 0 << int(dsBrowse) << 6 << 30 << false;
    QTest::newRow("Ctrl+Left first column") << "End C-Left" << 0 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Tab reaches the width-0 picture column") << "End Tab" << 0 << int(dsBrowse) << 7 << 30 << false;
    // End goes to column 6, the first Tab to 7 and the second to the next record. There column 0
    // is the read-only "#", so the first stop is column 1.
    QTest::newRow("Tab continues on the next record, skipping read-only #") << "End Tab Tab" << 1 << int(dsBrowse) << 1 << 30 << false;
    // Column 1 is the first Tab stop of record 1, so going back from it wraps to the last stop of
    // record 0, the picture column 7.
    QTest::newRow("Shift+Tab continues on the previous record") << "Down Right STab" << 0 << int(dsBrowse) << 7 << 30 << false;
    QTest::newRow("Shift+Tab on the first record's first stop stays") << "Right STab" << 0 << int(dsBrowse) << 1 << 30 << false;
    // The first Tab goes from column 6 to 7 on record 29. The second has no next record to go to,
    // so it appends row 30 and lands on column 1.
    QTest::newRow("Tab past the last record appends") << "C-End End Tab Tab" << 30 << int(dsInsert) << 1 << 31 << false;
    // The new record takes view row 1 and pushes the old row 1 down to 2.
    QTest::newRow("Insert puts a new record before the current") << "Down Ins" << 1 << int(dsInsert) << 0 << 31 << false;
    QTest::newRow("Up off an inserted untouched record") << "Down Ins Up" << 0 << int(dsBrowse) << 0 << 30 << false;
    // The new record sits at row 2 and the old row 2 at 3. Down moves to the old one, and
    // discarding the untouched record brings that back to row 2.
    QTest::newRow("Down off an inserted untouched record") << "Down Down Ins Down" << 2 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("Escape cancels a new record") << "Down Ins Esc" << 1 << int(dsBrowse) << 0 << 30 << false;
    QTest::newRow("F2 opens the cell editor") << "Right F2" << 0 << int(dsBrowse) << 1 << 30 << true;
    QTest::newRow("Enter opens the cell editor") << "Right Enter" << 0 << int(dsBrowse) << 1 << 30 << true;
    QTest::newRow("Enter again closes it") << "Right Enter Enter" << 0 << int(dsBrowse) << 1 << 30 << false;
    QTest::newRow("Typing opens the editor and starts editing") << "Right Right x" << 0 << int(dsEdit) << 2 << 30 << true;
    // The first Escape undoes the text and closes the editor, but the record itself stays in
    // dsEdit. A second Escape is needed to get back to dsBrowse, as the next row checks.
    QTest::newRow("Escape after typing restores and closes") << "Right Right x Esc" << 0 << int(dsEdit) << 2 << 30 << false;
    QTest::newRow("Escape again cancels the edit") << "Right Right x Esc Esc" << 0 << int(dsBrowse) << 2 << 30 << false;
    QTest::newRow("Backspace opens the editor and starts editing") << "Right Right Bksp" << 0 << int(dsEdit) << 2 << 30 << true;
    // The editor opens on a long-text or read-only cell too, but the character is refused and the
    // data set stays in dsBrowse. Editor open and record being edited are separate states.
    QTest::newRow("Typing on a long-text cell starts no edit") << "Right x" << 0 << int(dsBrowse) << 1 << 30 << true;
    QTest::newRow("Typing on the read-only # starts no edit") << "x" << 0 << int(dsBrowse) << 0 << 30 << true;
    QTest::newRow("Down after typing writes and moves") << "Right Right x Down" << 1 << int(dsBrowse) << 2 << 30 << false;
    // Down appends row 30 and x is typed into its column 2. The next Down therefore writes that
    // record and appends another: row 31, with 32 in the view.
    QTest::newRow("Typing into an appended record keeps it") << "C-End Down Right Right x Down" << 31 << int(dsInsert) << 2 << 32 << false;
    QTest::newRow("Left leaves the editor for the previous column") << "Right Right F2 Left" << 0 << int(dsBrowse) << 1 << 30 << false;
}

// Runs each row of the table on a fresh bank of 30 records. The starting point is always record 0,
// column 0, with the grid focused.
void TestGrid::keyboardTable()
{
    QFETCH(QString, keys);
    QFETCH(int, row);
    QFETCH(int, state);
    QFETCH(int, column);
    QFETCH(int, count);
    QFETCH(bool, editor);

    Fixture f(30);
    f.Open();
    // The page and Ctrl rows of the table depend on this number. Of the height 225, the frame
    // takes 4 and the titles 18, leaving 203, which holds 11 whole rows of 18 pixels.
    QCOMPARE(f.grid->VisibleRowCount(), 11);
    Keys(keys);
    QCOMPARE(f.table->ViewIndex(), row);
    QCOMPARE(int(f.table->State()), state);
    QCOMPARE(f.grid->SelectedIndex(), column);
    QCOMPARE(f.table->ViewCount(), count);
    // The grid's own flag and the line edit actually on screen are checked separately, so that one
    // cannot change without the other.
    QCOMPARE(f.grid->EditorMode(), editor);
    QCOMPARE(f.EditorVisible(), editor);
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join(u'\n')));
}

void TestGrid::movingOffTypedNewRecordWritesIt()
{
    Fixture f(3);
    f.Open();
    // Ctrl+End goes to row 2, Down appends row 3, and Right twice selects "А". The typed text
    // makes the record worth keeping, so Up writes it where an untouched one would be discarded.
    Keys("C-End Down Right Right n e w Up");
    QCOMPARE(f.table->State(), dsBrowse);
    // CountRows opens the file through a connection of its own, so the fourth row must really have
    // reached the database and not just the grid's view.
    QCOMPARE(CountRows(f.path), 4);
    QVERIFY(f.errors.isEmpty());
}

void TestGrid::typedChangeIsWrittenWhenTheRecordIsLeft()
{
    Fixture f(3);
    f.Open();
    // Typing on a selected cell replaces its content, so the field ends as "z" and not "a0z".
    // Leaving the record with Down is what writes it.
    Keys("Right Right z Down");
    f.table->First();
    QCOMPARE(f.table->FieldByName(QStringLiteral("А"))->AsString(), QStringLiteral("z"));
    // Reopened from the file: the change is in the database.
    f.table->Close();
    f.table->Open();
    QCOMPARE(f.table->FieldByName(QStringLiteral("А"))->AsString(), QStringLiteral("z"));
}

void TestGrid::enterWritesEditorTextIntoField()
{
    Fixture f(3);
    f.Open();
    // Typing right after F2 replaces the old text "a0". A test that wants to add to the text
    // presses End first.
    Keys("Right Right F2 q Enter");
    // Enter moves the text from the editor to the field but does not write the record, so the data
    // set is still in dsEdit with a pending change.
    QCOMPARE(f.table->State(), dsEdit);
    QVERIFY(f.table->Modified());
    QCOMPARE(f.table->FieldByName(QStringLiteral("А"))->AsString(), QStringLiteral("q"));
    QVERIFY(!f.grid->EditorMode());
}

void TestGrid::escapeAfterTypingRestoresTheFieldValue()
{
    Fixture f(3);
    f.Open();
    Keys("Right Right F2");
    QCOMPARE(f.Editor()->text(), QStringLiteral("a0"));
    // End puts the cursor behind "a0", so x and y are added to the text instead of replacing it.
    Keys("End x y");
    QCOMPARE(f.Editor()->text(), QStringLiteral("a0xy"));
    // The first Escape brings back the field's value. The second one ends the edit of the whole
    // record.
    Keys("Esc");
    QCOMPARE(f.table->FieldByName(QStringLiteral("А"))->AsString(), QStringLiteral("a0"));
    Keys("Esc");
    QCOMPARE(f.table->State(), dsBrowse);
}

void TestGrid::letterInNumberFieldIsDropped()
{
    // The INT column gives a number field next to a text field. With a single record, the Down
    // further on also acts as Down on the last record.
    Fixture f(QStringLiteral("CREATE TABLE \"Одна відповідь\" (\"#\" INTEGER PRIMARY KEY, \"Бал\" INT, \"Текст\" VARCHAR(10))"),
              QStringLiteral("INSERT INTO \"Одна відповідь\" (\"Бал\", \"Текст\") VALUES (5, 'x')"));
    f.Open({QStringLiteral("#"), QStringLiteral("Бал"), QStringLiteral("Текст")}, {20, 60, 60});
    Keys("Right a");
    QCOMPARE(f.table->State(), dsBrowse); // the letter started nothing
    QVERIFY(f.grid->EditorMode());
    QCOMPARE(f.Editor()->text(), QStringLiteral("5"));
    // The 7 replaces the 5. Down then writes the record and, since it was the last one, starts a
    // new one.
    Keys("7 Down");
    // The new record exists in the view alone, so the file still holds one row. First() then
    // leaves that untouched record and returns to the written one.
    QCOMPARE(CountRows(f.path), 1);
    f.table->First();
    QCOMPARE(f.table->FieldByName(QStringLiteral("Бал"))->AsInteger(), 7);
}

void TestGrid::blobCellEditorShowsKindAndRefusesTyping()
{
    Fixture f(2);
    f.Open();
    Keys("Right F2");
    QVERIFY(f.grid->EditorMode());
    // The question is a long-text field, and its editor shows the kind of field instead of the
    // content. Typing must change neither this text nor the data set's state.
    QCOMPARE(f.Editor()->text(), QStringLiteral("(MEMO)"));
    Keys("x");
    QCOMPARE(f.Editor()->text(), QStringLiteral("(MEMO)"));
    QCOMPARE(f.table->State(), dsBrowse);
}

void TestGrid::editorTakesAtMostTheFieldSize()
{
    Fixture f(QStringLiteral("CREATE TABLE \"Одна відповідь\" (\"#\" INTEGER PRIMARY KEY, \"Текст\" VARCHAR(4))"),
              QStringLiteral("INSERT INTO \"Одна відповідь\" (\"Текст\") VALUES ('ab')"));
    f.Open({QStringLiteral("#"), QStringLiteral("Текст")}, {20, 60});
    // "ab" has room for two more characters in a VARCHAR(4) field: c and d are taken, e and f are
    // dropped.
    Keys("Right F2 End c d e f");
    QCOMPARE(f.Editor()->text(), QStringLiteral("abcd"));
    QCOMPARE(f.Editor()->maxLength(), 4);
}

// Losing the focus counts as leaving a new record when nothing has been typed in it: the record
// vanishes from the view, and the file keeps its 3 rows.
void TestGrid::focusLossDiscardsUntouchedNewRecord()
{
    Fixture f(3);
    f.Open();
    Keys("Ins");
    QCOMPARE(f.table->State(), dsInsert);
    f.other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(f.other->hasFocus());
    QCOMPARE(f.table->State(), dsBrowse);
    QCOMPARE(f.table->ViewCount(), 3);
    QCOMPARE(CountRows(f.path), 3);
}

void TestGrid::focusLossWritesEditorText()
{
    Fixture f(3);
    f.Open();
    Keys("Right Right F2 End k");
    f.other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(f.other->hasFocus());
    // Losing the focus carries the text from the editor to the field, as Enter does, but does not
    // write the record. Leaving the record is still what stores it.
    QCOMPARE(f.table->State(), dsEdit);
    QCOMPARE(f.table->FieldByName(QStringLiteral("А"))->AsString(), QStringLiteral("a0k"));
    QVERIFY(f.errors.isEmpty());
}

void TestGrid::emptyTableTypingStartsNewRecord()
{
    Fixture f(0);
    f.Open();
    QCOMPARE(f.table->ViewCount(), 0);
    // One blank data row: its bottom line is drawn, nothing below it.
    const QImage img = f.W()->grab().toImage();
    // The grabbed image is measured in device pixels, so on a scaled screen the logical
    // coordinates must be multiplied by the ratio before a pixel is read.
    const qreal dpr = img.devicePixelRatio();
    const auto px = [&](int x, int y) { return img.pixelColor(int(x * dpr), int(y * dpr)); };
    // The first data row starts at y = 20 and is 17 pixels high, so its line is at 37. A second
    // row would have its line at 55, and there the plain background must show.
    QCOMPARE(px(100, 37), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(px(100, 55), SystemColor(clWindow));
    // There is no record to edit, so the first letter starts a new one in the selected column "А".
    // Down writes it, which gives the one row counted next.
    Keys("Right Right h i Down");
    QCOMPARE(CountRows(f.path), 1);
    QVERIFY(f.errors.isEmpty());
}

// ---------------------------------------------------------------- mouse

void TestGrid::clickSelectsCellAndSecondClickOpensEditor()
{
    Fixture f(20);
    f.Open();
    // The line after the question column is at x = 335, so this is x = 345, inside "А", which
    // spans 336 to 415.
    const int xA = LineX(WindowWidths(), 1) + 10; // inside column "А"
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, RowPoint(xA, 3));
    QCOMPARE(f.table->ViewIndex(), 3);
    QCOMPARE(f.grid->SelectedIndex(), 2);
    QVERIFY(!f.grid->EditorMode());
    // The cell is already the selected one, and that is what makes this click open the editor. The
    // first click had to move to the cell and opened nothing.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, RowPoint(xA, 3));
    QVERIFY(f.grid->EditorMode());
    QCOMPARE(f.Editor()->text(), QStringLiteral("a3"));
}

void TestGrid::clickOnIndicatorMakesRecordCurrent()
{
    Fixture f(20);
    f.Open();
    // x = 6 is inside the indicator strip, which lies left of the first column. The click changes
    // the record and leaves the selected column alone.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, RowPoint(6, 5));
    QCOMPARE(f.table->ViewIndex(), 5);
    QCOMPARE(f.grid->SelectedIndex(), 0);
}

void TestGrid::zeroWidthColumnCannotBeClicked()
{
    Fixture f(5);
    f.Open();
    // The picture column's only pixel is its grid line, right after the answer's.
    const int line = LineX(WindowWidths(), 7);
    // The line is at x = 711, one pixel after the answer's at 710. The record changes, but the
    // column chosen is 6, the last one shown, and not 7.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, RowPoint(line, 1));
    QCOMPARE(f.table->ViewIndex(), 1);
    QCOMPARE(f.grid->SelectedIndex(), 6);
}

void TestGrid::resizeIsAppliedBeforeMouseUp()
{
    Fixture f(5);
    f.Open();
    QList<int> seen;
    int calls = 0;
    // The handler notes the widths at the moment it is called. The new width must already be in
    // place then, because a handler may read the columns to lay out or save them.
    f.grid->OnMouseUp = [&](TComponent *sender, TMouseButton button, TShiftState, int, int) {
        QCOMPARE(sender, static_cast<TComponent *>(f.grid));
        QCOMPARE(button, mbLeft);
        ++calls;
        for (int i = 0; i < f.grid->Columns()->Count(); ++i)
            seen << f.grid->Columns()->Items(i)->Width();
    };
    // The right-hand line of "А" (position 2), dragged from 80 to 120.
    const int line = LineX(WindowWidths(), 2);
    // The line after "А" is at x = 416. The release is 40 pixels to the right, so the width
    // becomes 80 + 40 = 120. The release point counts, not the last move at 20.
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(line));
    QTest::mouseMove(f.W(), TitlePoint(line + 20));
    QCOMPARE(calls, 0);
    QCOMPARE(f.grid->Columns()->Items(2)->Width(), 80); // nothing applied while dragging
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(line + 40));
    QCOMPARE(calls, 1);
    QCOMPARE(seen, (QList<int>{20, 300, 120, 80, 80, 80, 50, 0}));
    QCOMPARE(f.grid->Width(), 730);
}

void TestGrid::resizeBelowTwoPixelsIsRefusedAndEventFires()
{
    Fixture f(5);
    f.Open();
    int calls = 0;
    int widthSeen = -1;
    f.grid->OnMouseUp = [&](TComponent *, TMouseButton, TShiftState, int, int) {
        ++calls;
        widthSeen = f.grid->Columns()->Items(3)->Width();
    };
    // The line is at x = 497. The presses at 499 and 494 show that it can be caught a few pixels
    // off, and the change is measured from the press point, not from the line.
    const int line = LineX(WindowWidths(), 3);
    // 79 pixels to the left leaves 1 pixel: refused.
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(line + 2));
    // From 499 to 420 is 79 pixels, and 80 - 79 = 1 is below the limit of 2. The old width stays,
    // yet the event still fires.
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(line + 2 - 79));
    QCOMPARE(calls, 1);
    QCOMPARE(widthSeen, 80);
    // 78 to the left leaves 2: taken.
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(line - 3));
    // From 494 to 416 is 78 pixels, and 80 - 78 = 2 is the smallest width a drag can give.
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(line - 3 - 78));
    QCOMPARE(calls, 2);
    QCOMPARE(widthSeen, 2);
}

void TestGrid::zeroWidthColumnCanBeWidenedAgain()
{
    Fixture f(5);
    f.Open();
    // The answer's line and the picture's (width 0) stand side by side; a
    // press takes the nearer one, the picture's on its own pixel.
    const int answerLine = LineX(WindowWidths(), 6);
    const int pictureLine = LineX(WindowWidths(), 7);
    QCOMPARE(pictureLine, answerLine + 1);
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(pictureLine));
    // The drag goes from 711 to 726, so the width grows from 0 to 15 while the answer column keeps
    // its 50.
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(pictureLine + 15));
    QCOMPARE(f.grid->Columns()->Items(7)->Width(), 15);
    QCOMPARE(f.grid->Columns()->Items(6)->Width(), 50);
    // The lines are now at 710 and 726, so a press at 709 takes the answer's. Ten pixels to the
    // left leave it 50 - 10 = 40.
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(answerLine - 1));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(answerLine - 11));
    QCOMPARE(f.grid->Columns()->Items(6)->Width(), 40);
    QCOMPARE(f.grid->Columns()->Items(7)->Width(), 15);
}

void TestGrid::columnMoveIsAppliedBeforeMouseUp()
{
    Fixture f(5);
    f.Open();
    QStringList order;
    f.grid->OnMouseUp = [&](TComponent *, TMouseButton, TShiftState, int, int) {
        order.clear();
        for (int i = 0; i < f.grid->Columns()->Count(); ++i)
            order << f.grid->Columns()->Items(i)->FieldName();
    };
    // "Відповідь" (position 6) dragged onto "Запитання" (position 1).
    const QList<int> w = WindowWidths();
    // The answer column spans 660 to 709, so this is x = 684. Pressing well away from both lines
    // makes it a column move and not a resize.
    const int answerMid = LineX(w, 5) + 25;
    // x = 184, inside the question column, which spans 35 to 334.
    const int questionMid = LineX(w, 0) + 150;
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(answerMid));
    QTest::mouseMove(f.W(), TitlePoint(answerMid - 100));
    QTest::mouseMove(f.W(), TitlePoint(questionMid));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(questionMid));
    const QStringList moved = {QStringLiteral("#"), QStringLiteral("Відповідь"), QStringLiteral("Запитання"), QStringLiteral("А"),
                               QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г"), QStringLiteral("Малюнок")};
    QCOMPARE(order, moved);
    // The width and the bound field travel with the column: position 1 now has the 50 pixels of
    // "Відповідь".
    QCOMPARE(f.grid->Columns()->Items(1)->Width(), 50);
    QCOMPARE(f.grid->Columns()->Items(1)->Field()->FieldName(), QStringLiteral("Відповідь"));

    // And back: "Відповідь", now 50 wide at position 1, onto "Г" (position 6).
    QList<int> w2 = {20, 50, 300, 80, 80, 80, 80, 0};
    // x = 59, inside the moved column, which now spans 35 to 84.
    const int from = LineX(w2, 0) + 25;
    // With the new order the line before "Г" is at 629, so this is x = 669. Dropped there, the
    // column takes position 6 and the others shift left, which restores the first order.
    const int to = LineX(w2, 5) + 40;
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(from));
    QTest::mouseMove(f.W(), TitlePoint(to));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(to));
    QCOMPARE(order, WindowColumns());
}

void TestGrid::pressAndReleaseOnSameTitleMovesNothing()
{
    Fixture f(5);
    f.Open();
    int calls = 0;
    f.grid->OnMouseUp = [&](TComponent *, TMouseButton, TShiftState, int, int) { ++calls; };
    // x = 365, and five pixels further is still the title of "А". The column is dropped on itself:
    // the order stays, but the event fires once all the same.
    const int x = LineX(WindowWidths(), 1) + 30;
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(x));
    QTest::mouseMove(f.W(), TitlePoint(x + 5));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(x + 5));
    QCOMPARE(calls, 1);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(f.grid->Columns()->Items(i)->FieldName(), WindowColumns()[i]);
}

void TestGrid::releaseOutsideAfterLeftPressRaisesMouseUp()
{
    Fixture f(5);
    f.Open();
    int calls = 0;
    f.grid->OnMouseUp = [&](TComponent *, TMouseButton b, TShiftState, int, int) {
        QCOMPARE(b, mbLeft);
        ++calls;
    };
    QTest::mousePress(f.W(), Qt::LeftButton, {}, RowPoint(100, 1));
    // The left press makes the grid the capture control, so the release belongs to it wherever the
    // pointer is. The release below is at y = 400, far under a grid 225 pixels high.
    QCOMPARE(TControl::CaptureControl(), static_cast<TControl *>(f.grid));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, QPoint(100, 400));
    QCOMPARE(calls, 1);
    // The release must also give the capture back, or later mouse events would still go to the
    // grid.
    QCOMPARE(TControl::CaptureControl(), nullptr);
}

void TestGrid::rightReleaseOverGridRaisesMouseUp()
{
    Fixture f(5);
    f.Open();
    QList<TMouseButton> buttons;
    f.grid->OnMouseUp = [&](TComponent *, TMouseButton b, TShiftState, int, int) { buttons << b; };
    QTest::mouseClick(f.W(), Qt::RightButton, {}, RowPoint(100, 1));
    QTest::mouseClick(f.W(), Qt::MiddleButton, {}, RowPoint(100, 2));
    // A right button released outside the grid is not the grid's.
    QTest::mousePress(f.W(), Qt::RightButton, {}, RowPoint(100, 1));
    // Unlike the left button, the right one leads to no event when it is released outside, so the
    // list below holds just the two clicks made inside.
    QTest::mouseRelease(f.W(), Qt::RightButton, {}, QPoint(100, 400));
    QCOMPARE(buttons, (QList<TMouseButton>{mbRight, mbMiddle}));
    QCOMPARE(f.table->ViewIndex(), 0); // other buttons select nothing
}

void TestGrid::clickInsideCellEditorRaisesNoMouseUp()
{
    Fixture f(5);
    f.Open();
    int calls = 0;
    // The editor is opened before the handler is set, so that the count covers the click in the
    // editor alone.
    Keys("Right Right F2");
    f.grid->OnMouseUp = [&](TComponent *, TMouseButton, TShiftState, int, int) { ++calls; };
    QVERIFY(f.EditorVisible());
    // The click goes to the line edit, which is a child window of the grid. It must not count as a
    // click on the grid, and it must leave the editor open.
    QTest::mouseClick(f.Editor(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(calls, 0);
    QVERIFY(f.grid->EditorMode());
}

void TestGrid::cancelModeEndsDragWithoutApplying()
{
    Fixture f(5);
    f.Open();
    const int line = LineX(WindowWidths(), 2);
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(line));
    QTest::mouseMove(f.W(), TitlePoint(line + 30));
    // CancelMode ends the drag and drops the capture. The release that follows would have made the
    // column 110 wide, but it finds no drag to finish, so the width stays at 80.
    TControl::CaptureControl()->CancelMode();
    QCOMPARE(TControl::CaptureControl(), nullptr);
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(line + 30));
    QCOMPARE(f.grid->Columns()->Items(2)->Width(), 80);
}

void TestGrid::readOnlyTableIsNotChangedFromTheGrid()
{
    Fixture f(5);
    f.Open();
    // Open() has already opened the table for writing, so it is closed, switched to read-only and
    // opened again.
    f.table->Close();
    f.table->SetReadOnly(true);
    f.table->Open();
    QVERIFY(!f.table->CanModify());
    qbtest::ModalAnswerer boxes;
    // On a writable table each part would change something: Down appends, Insert adds a record, x
    // starts an edit. Here the state must stay dsBrowse and the count 5.
    Keys("C-End Down Ins Right Right x");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
    // The short wait gives a box that opens late time to appear, so that the zero below means
    // something.
    QTest::qWait(60);
    QCOMPARE(boxes.Boxes(), 0);
    QCOMPARE(f.table->State(), dsBrowse);
    QCOMPARE(f.table->ViewCount(), 5);
    QCOMPARE(CountRows(f.path), 5);
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join(u'\n')));
}

// ---------------------------------------------------- delete confirmation

void TestGrid::deleteConfirmation_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("OK deletes") << "ok" << true;
    QTest::newRow("Enter deletes") << "enter" << true;
    QTest::newRow("Cancel keeps") << "cancel" << false;
    QTest::newRow("Escape keeps") << "escape" << false;
    QTest::newRow("closing the box keeps") << "close" << false;
}

void TestGrid::deleteConfirmation()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    Fixture f(4);
    f.Open();
    // Record 1 of 4 is made current, so there is a record on either side and the position after
    // the deletion can be checked.
    Keys("Down");
    qbtest::ModalAnswerer boxes;
    // The answer must be set before Ctrl+Delete is sent, because the box is modal and the key
    // press returns after it has been closed.
    boxes.OnBox([answer](QMessageBox *b) {
        if (answer == u"ok")
            b->button(QMessageBox::Ok)->click();
        else if (answer == u"cancel")
            b->button(QMessageBox::Cancel)->click();
        else if (answer == u"enter")
            QTest::keyClick(b, Qt::Key_Return);
        else if (answer == u"escape")
            QTest::keyClick(b, Qt::Key_Escape);
        else
            b->close();
    });
    QTest::keyClick(f.W(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes.Boxes(), 1);
    const qbtest::ModalAnswerer::Seen box = boxes.Last(qbtest::ModalAnswerer::Seen::Box);
    QCOMPARE(box.caption, QStringLiteral("Confirm"));
    QCOMPARE(box.text, QStringLiteral("Delete record?"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.defaultButton, QStringLiteral("OK"));
    QCOMPARE(box.escapeButton, QStringLiteral("Cancel"));
    QCOMPARE(box.buttons.size(), 2);
    // The box must be centred on the screen. Two pixels are allowed for rounding when sizes are
    // odd.
    QVERIFY((box.centre - box.screenCentre).manhattanLength() <= 2);
    QCOMPARE(CountRows(f.path), deleted ? 3 : 4);
    QCOMPARE(f.table->RecordCount(), deleted ? 3 : 4);
    // The row is 1 in both outcomes: if the record is kept it stays current, and if it is deleted
    // the old row 2 moves up into its place.
    QCOMPARE(f.table->ViewIndex(), 1);
    QVERIFY(f.errors.isEmpty());
}

// ------------------------------------------------------------- binding

void TestGrid::missingFieldColumnShowsStoredName()
{
    Fixture f(3);
    QStringList names = WindowColumns();
    // The name and its width go in at the same position, because Open() pairs the two lists by
    // index. The columns from "А" on move one to the right.
    names.insert(2, QStringLiteral("Немає"));
    QList<int> widths = WindowWidths();
    widths.insert(2, 40);
    f.Open(names, widths);
    TColumn *missing = f.grid->Columns()->Items(2);
    QCOMPARE(missing->Field(), nullptr);
    // Without a field the title falls back to the name stored in the column. A bound column shows
    // the table's own spelling, as the next test checks.
    QCOMPARE(missing->TitleCaption(), QStringLiteral("Немає"));
    QVERIFY(f.errors.isEmpty());
    // It cannot be edited nor reached with Tab.
    Keys("Right Right F2 x");
    QVERIFY(!f.grid->EditorMode());
    QCOMPARE(f.table->State(), dsBrowse);
    // Left goes to column 1, and Tab skips the unbound column 2 and stops at 3. The arrow keys do
    // stop on it, as the first key list relies on.
    Keys("Left Tab");
    QCOMPARE(f.grid->SelectedIndex(), 3);
}

void TestGrid::fieldNamesBindWhateverTheirLetterCase()
{
    // The names differ from the columns' in case and are Cyrillic. A comparison that folds Latin
    // letters alone, as SQLite's built-in one does, would leave these columns unbound.
    Fixture f(QStringLiteral("CREATE TABLE \"Одна відповідь\" (\"#\" INTEGER PRIMARY KEY, \"ЗАПИТАННЯ\" VARCHAR(50), \"а\" VARCHAR(50))"),
              QStringLiteral("INSERT INTO \"Одна відповідь\" (\"ЗАПИТАННЯ\", \"а\") VALUES ('q', 'x')"));
    f.Open({QStringLiteral("#"), QStringLiteral("Запитання"), QStringLiteral("А")}, {20, 100, 60});
    QVERIFY(f.grid->Columns()->Items(1)->Field());
    QVERIFY(f.grid->Columns()->Items(2)->Field());
    QCOMPARE(f.grid->Columns()->Items(1)->TitleCaption(), QStringLiteral("ЗАПИТАННЯ"));
    QCOMPARE(f.grid->Columns()->Items(2)->TitleCaption(), QStringLiteral("а"));
    Keys("Right F2");
    QCOMPARE(f.Editor()->text(), QStringLiteral("q"));
}

// ---------------------------------------------------------- scroll bars

void TestGrid::verticalScrollBarMovesCurrentRecord()
{
    Fixture f(30);
    f.Open();
    QScrollBar *bar = nullptr;
    for (QScrollBar *b : f.W()->findChildren<QScrollBar *>())
        if (b->orientation() == Qt::Vertical)
            bar = b;
    QVERIFY(bar && bar->isVisible());
    // Inside the 2-pixel frame the bar takes the right 16 pixels, from x = 712, and the full inner
    // height: 225 - 4 = 221.
    QCOMPARE(bar->geometry(), QRect(730 - 2 - 16, 2, 16, 221));
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(f.table->ViewIndex(), 1);
    // A page on the bar is the same 11 rows as Page Down: 1 + 11 = 12.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(f.table->ViewIndex(), 12);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(f.table->ViewIndex(), 11);
    // The thumb moves the record only when released.
    bar->setSliderDown(true);
    // While the thumb is held its position changes but the current record does not. Letting go
    // applies position 25.
    bar->setSliderPosition(25);
    QCOMPARE(f.table->ViewIndex(), 11);
    bar->setSliderDown(false);
    QCOMPARE(f.table->ViewIndex(), 25);
    QCOMPARE(bar->value(), 25);
    // The arrows never append.
    f.table->Last();
    // At row 29 the arrow does nothing, where the Down key would start a new record.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(f.table->State(), dsBrowse);
    QCOMPARE(f.table->ViewIndex(), 29);
}

void TestGrid::horizontalScrollBarWhenColumnsDoNotFit()
{
    Fixture f(5);
    f.Open();
    QScrollBar *bar = nullptr;
    for (QScrollBar *b : f.W()->findChildren<QScrollBar *>())
        if (b->orientation() == Qt::Horizontal)
            bar = b;
    QVERIFY(bar);
    QVERIFY(!bar->isVisible()); // 40 + 690: the columns just fit
    // The frame, indicator, lines and widths take 712 pixels, exactly up to the vertical bar. 51
    // makes it 713, so the horizontal bar appears.
    f.grid->Columns()->Items(6)->SetWidth(51); // one pixel too many
    QVERIFY(bar->isVisible());
    // The bar takes 16 pixels of height. Of the 203 for data 187 remain, which holds 10 whole
    // rows.
    QCOMPARE(f.grid->VisibleRowCount(), 10);
    // End to the last shown column scrolls it into view.
    f.grid->Columns()->Items(6)->SetWidth(100);
    Keys("End");
    QVERIFY(f.grid->LeftCol() > 0);
    bar->setValue(0);
    QCOMPARE(f.grid->LeftCol(), 0);
    f.grid->Columns()->Items(6)->SetWidth(50);
    QVERIFY(!bar->isVisible());
}

void TestGrid::errorInMouseUpHandlerIsReported()
{
    Fixture f(5);
    f.Open();
    f.grid->OnMouseUp = [](TComponent *, TMouseButton, TShiftState, int, int) {
        throw EInvalidOperation(QStringLiteral("handler failed"));
    };
    // The exception must not escape into Qt's event delivery. It ends in the error handler of the
    // root component, which the fixture uses to fill its error list.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, RowPoint(100, 2));
    QCOMPARE(f.errors, QStringList{QStringLiteral("handler failed")});
    // The click has already selected its record, and the failing handler does not undo that.
    QCOMPARE(f.table->ViewIndex(), 2);
}

void TestGrid::failedWriteOnFocusLossIsReportedAndFocusReturns()
{
    Fixture f(QStringLiteral("CREATE TABLE \"Одна відповідь\" (\"#\" INTEGER PRIMARY KEY, \"Бал\" INT)"),
              QStringLiteral("INSERT INTO \"Одна відповідь\" (\"Бал\") VALUES (5)"));
    f.Open({QStringLiteral("#"), QStringLiteral("Бал")}, {20, 60});
    Keys("Right F2 + -"); // accepted characters, but no number
    QCOMPARE(f.Editor()->text(), QStringLiteral("+-"));
    f.other->setFocus(Qt::TabFocusReason);
    // The failed write is reported once. The focus then goes back to the editor with the wrong
    // text still in it, so the user can correct it and nothing typed is lost.
    QTRY_COMPARE(f.errors.size(), 1);
    QCOMPARE(f.errors.first(), QStringLiteral("'+-' is not a valid integer value"));
    QTRY_VERIFY(f.Editor()->hasFocus());
    QVERIFY(f.grid->EditorMode());
    QCOMPARE(f.Editor()->text(), QStringLiteral("+-"));
    // Put right, the value goes in when the record is left.
    Keys("Bksp Bksp 9 Down");
    QCOMPARE(f.table->State(), dsInsert); // Down on the last record appended
    f.table->Cancel();
    f.table->First();
    QCOMPARE(f.table->FieldByName(QStringLiteral("Бал"))->AsInteger(), 9);
}

void TestGrid::columnDragPastTheRightEdgeScrollsSideways()
{
    Fixture f(5);
    // These widths add up to 930 pixels, more than the grid has room for, so there is something to
    // scroll to.
    f.Open(WindowColumns(), {20, 300, 200, 200, 80, 80, 50, 0});
    QCOMPARE(f.grid->LeftCol(), 0);
    // x = 64. The window's widths will do here, because the first column is 20 wide in both lists.
    const int x = LineX(WindowWidths(), 0) + 30; // inside the question title
    QTest::mousePress(f.W(), Qt::LeftButton, {}, TitlePoint(x));
    // x = 760 is past the right edge at 730. The move is repeated so that the grid gets several
    // chances to scroll while the pointer stays outside.
    for (int i = 0; i < 6; ++i)
        QTest::mouseMove(f.W(), TitlePoint(760));
    QVERIFY(f.grid->LeftCol() > 0);
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, TitlePoint(760));
    // Released past the edge: the column goes where the pointer last was over.
    QVERIFY(f.grid->Columns()->Items(1)->FieldName() != QStringLiteral("Запитання"));
}

namespace {

// A root component for reading definitions. The reader asks it to turn a handler name from the
// text into something that can be called.
class TestForm : public TComponent
{
public:
    using TComponent::TComponent;
    const char *ClassName() const override { return "TTestForm"; }
    // An unknown name gives an empty handler. The "unknown handler" row below relies on this and
    // expects reading to fail.
    TMouseEvent FindMouseHandler(const QString &name) override
    {
        if (name == u"DBGrid1MouseUp")
            return [this](TComponent *, TMouseButton, TShiftState, int x, int) { lastX = x; };
        return {};
    }
    // It starts at -1, a value the test never passes as x, so a change proves that the handler
    // ran.
    int lastX = -1;
};

// The grid refers to DataSource1 before that object appears, so the reference can be settled only
// after later objects are read. %1 is filled in by the tests. The error rows search for pieces of
// this text with its exact indents, so a change of layout here must be made there too.
const char *kDefinition = R"(object Form1: TTestForm
  object DBGrid1: TDBGrid
    Left = 16
    Top = 16
    Width = 777
    Height = 225
    DataSource = DataSource1
    TabOrder = 0
    TitleFont.Charset = DEFAULT_CHARSET
    TitleFont.Color = clWindowText
    TitleFont.Height = -11
    TitleFont.Name = 'MS Sans Serif'
    TitleFont.Style = []
    OnMouseUp = DBGrid1MouseUp
    Columns = <
      item
        Expanded = False
        FieldName = '#'
        Visible = True
      end
      item
        Expanded = False
        FieldName = '%1'
        Visible = True
      end>
  end
  object DataSource1: TDataSource
  end
end
)";

} // namespace

void TestGrid::readsStoredDefinition()
{
    // The reader creates objects from the class names in the text, so the grid and data classes
    // must be registered before reading starts.
    RegisterGridClasses();
    RegisterADOClasses();
    TestForm form(nullptr);
    TReader::ReadRootComponent(&form, QString::fromUtf8(kDefinition).arg(QStringLiteral("Запитання")));
    auto *grid = dynamic_cast<TDBGrid *>(form.FindComponent(QStringLiteral("DBGrid1")));
    QVERIFY(grid);
    QCOMPARE(QString::fromLatin1(grid->ClassName()), QStringLiteral("TDBGrid"));
    QCOMPARE(QRect(grid->Left(), grid->Top(), grid->Width(), grid->Height()), QRect(16, 16, 777, 225));
    // The Qt widget must have the same place and size as the component, not just the stored
    // properties.
    QCOMPARE(grid->Widget()->geometry(), QRect(16, 16, 777, 225));
    QCOMPARE(grid->TabOrder(), 0);
    QCOMPARE(static_cast<TComponent *>(grid->DataSource()), form.FindComponent(QStringLiteral("DataSource1")));
    QCOMPARE(grid->TitleFont().name, QStringLiteral("MS Sans Serif"));
    QCOMPARE(grid->TitleFont().height, -11);
    QCOMPARE(grid->Columns()->Count(), 2);
    QCOMPARE((*grid->Columns())[1]->FieldName(), QStringLiteral("Запитання"));
    QVERIFY((*grid->Columns())[1]->Visible());
    QVERIFY(!(*grid->Columns())[1]->Expanded());
    QVERIFY(grid->OnMouseUp);
    // Calling the event by hand shows that it is tied to this form's handler: the x of 42 arrives
    // in lastX.
    grid->OnMouseUp(grid, mbLeft, 0, 42, 7);
    QCOMPARE(form.lastX, 42);
}

void TestGrid::storedDefinitionErrors_data()
{
    // Each row replaces one piece of a valid definition with a bad one, so the error can come from
    // that piece alone.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("unknown handler") << "OnMouseUp = DBGrid1MouseUp" << "OnMouseUp = Nothing";
    // Both columns contain "Expanded = False". Taking in the line with '#' as well limits the
    // change to the first one.
    QTest::newRow("unknown column property") << "Expanded = False\n        FieldName = '#'" << "Colour = 1\n        FieldName = '#'";
    // DBGrid1 does exist, so the name is found. The error has to come from its class, which is no
    // data source.
    QTest::newRow("data source that is no data source") << "DataSource = DataSource1" << "DataSource = DBGrid1";
    QTest::newRow("unknown title font property") << "TitleFont.Style = []" << "TitleFont.Pitch = 1";
}

void TestGrid::storedDefinitionErrors()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    RegisterGridClasses();
    RegisterADOClasses();
    QString text = QString::fromUtf8(kDefinition).arg(QStringLiteral("А"));
    // Without this check a piece that no longer matches the definition would leave the text valid,
    // and the cause of the failure would be hard to see.
    QVERIFY(text.contains(from));
    text.replace(from, to);
    TestForm form(nullptr);
    // The base class Exception is named, so a test row does not depend on which derived error the
    // reader raises.
    QVERIFY_THROWS_EXCEPTION(Exception, TReader::ReadRootComponent(&form, text));
}

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
