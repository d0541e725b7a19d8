// The window's controls as assistive tools see them, through Qt's own
// accessibility (QAccessible::queryAccessibleInterface) in the real window
// over a real bank: the grid's table (size, headers, cells as shown, row
// headers, the current cell), the events it sends on a move, an edit and a
// refresh, the editors' names, editable state and a tool's edit written on
// leaving the record, the picture box's name, description and import action,
// and the window's frame. Offscreen Qt has no accessibility to send events
// through: the events are heard on a virtual display with the accessibility
// bus (tst_accessible_x11).

#include "WindowFixture.h"

#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "store/sqlite/NewBank.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QTest>

namespace {

// One event an assistive tool would have heard.
struct Heard
{
    QAccessible::Event type = QAccessible::InvalidEvent;
    QAccessible::Role role = QAccessible::NoRole;
    int row = -1, column = -1; // of a table cell
    QString name;
};

// The list that Hear appends to. A plain function goes to installUpdateHandler and can't reach the
// test object, so init() points this at the object's own list and cleanup() sets it back to null.
QList<Heard> *g_heard = nullptr;

// Copies type, role, position and name out of the event at once: the interface may be gone by the
// time a test looks at the list, so no pointer to it is kept.
void Hear(QAccessibleEvent *event)
{
    if (!g_heard)
        return;
    // An event may come without an interface. It is still recorded, with NoRole, an empty name and
    // (-1, -1) as its cell.
    QAccessibleInterface *iface = event->accessibleInterface();
    Heard h;
    h.type = event->type();
    h.role = iface ? iface->role() : QAccessible::NoRole;
    if (iface && iface->tableCellInterface()) {
        h.row = iface->tableCellInterface()->rowIndex();
        h.column = iface->tableCellInterface()->columnIndex();
    }
    if (iface)
        h.name = iface->text(QAccessible::Name);
    g_heard->append(h);
}

// The question text the checks expect for record n. The one argument fills all three places: 2
// gives "Питання 2: скільки буде 2 + 2?".
QString Question(int n) { return QStringLiteral("Питання %1: скільки буде %1 + %1?").arg(n); }

} // namespace

class tst_Accessible : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    // Borrowed from f: it is good until f is reset, so cleanup() sets it to null as well.
    TForm1 *form = nullptr;
    // Filled by Hear through g_heard while a test has the handler installed. Tests that need a
    // clean start clear it.
    QList<Heard> heard;
    bool listening = false; // Qt's accessibility is active: a bus is there

    // Waits for the active window with the focus in the grid, not just for a visible one: the
    // checks of the focused cell and the keys sent to the grid start from that state.
    void Open(int questions = 5)
    {
        f = std::make_unique<WindowFixture>(questions);
        form = f->BuildActive();
        QVERIFY(form);
    }

    // Asked anew at each call. Qt keeps the interface in its own cache and owns it, so callers
    // must not delete it.
    QAccessibleInterface *Table() const { return QAccessible::queryAccessibleInterface(form->DBGrid1->Widget()); }
    QAccessibleTableInterface *Cells() const { return Table()->tableInterface(); }
    QAccessibleInterface *Of(TControl *control) const { return QAccessible::queryAccessibleInterface(control->Widget()); }

    // The one cell both focused and selected, as (row, column); (-1, -1) when none.
    QPair<int, int> FocusedCell() const
    {
        QAccessibleTableInterface *cells = Cells();
        QPair<int, int> found(-1, -1);
        for (int r = 0; r < cells->rowCount(); ++r)
            for (int c = 0; c < cells->columnCount(); ++c) {
                const QAccessible::State s = cells->cellAt(r, c)->state();
                if (s.focused && s.selected) {
                    // A second cell that is both focused and selected gives (-2, -2). No test
                    // expects that pair, so two current cells fail the comparison instead of
                    // passing as the first one found.
                    if (found.first >= 0)
                        return QPair<int, int>(-2, -2);
                    found = qMakePair(r, c);
                }
            }
        return found;
    }

    // True if at least one such event is in the list. Neither the order of events nor repeats are
    // looked at, so a test that cares about the cause must clear the list first.
    bool HeardOn(QAccessible::Event type, int row, int column) const
    {
        for (const Heard &h : heard)
            if (h.type == type && h.row == row && h.column == column)
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        // The platform is tested first, so an offscreen run doesn't spend the 5 seconds. Elsewhere
        // the accessibility bridge may become active some time after the start, hence the wait.
        listening = QGuiApplication::platformName() != u"offscreen"
            && QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
    }

    void init()
    {
        // Each test starts with an empty list. The handler itself is not installed here but in the
        // tests that listen, after their window is up.
        heard.clear();
        g_heard = &heard;
    }

    void cleanup()
    {
        // Listening ends before the window goes, so the events of its destruction reach neither
        // the list nor Hear. The form belongs to the fixture and its pointer is dropped after it.
        g_heard = nullptr;
        QAccessible::installUpdateHandler(nullptr);
        f.reset();
        form = nullptr;
    }

    void windowIsAFrameNamedByItsTitle()
    {
        Open();
        QAccessibleInterface *window = Of(form);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Form1"));
    }

    void gridIsATableOfTheRecords()
    {
        Open(5);
        QAccessibleInterface *table = Table();
        QCOMPARE(table->role(), QAccessible::Table);
        QAccessibleTableInterface *cells = Cells();
        QVERIFY(cells);
        QCOMPARE(cells->rowCount(), 5);
        QCOMPARE(cells->columnCount(), 8);
        const QStringList titles = {"#", "Запитання", "А", "Б", "В", "Г", "Відповідь", "Малюнок"};
        for (int c = 0; c < titles.size(); ++c) {
            // value(0) gives null for an empty header list, where indexing would be out of range,
            // and the next line then fails the test.
            QAccessibleInterface *header = cells->cellAt(0, c)->tableCellInterface()->columnHeaderCells().value(0);
            QVERIFY(header);
            QCOMPARE(header->role(), QAccessible::ColumnHeader);
            QCOMPARE(header->text(QAccessible::Name), titles[c]);
            QCOMPARE(cells->columnDescription(c), titles[c]);
        }
        for (int r = 0; r < 5; ++r) {
            QAccessibleInterface *header = cells->cellAt(r, 0)->tableCellInterface()->rowHeaderCells().value(0);
            QCOMPARE(header->role(), QAccessible::RowHeader);
            // Row indexes count from 0 and the header names from 1: row 0 is "1", row 4 is "5".
            QCOMPARE(header->text(QAccessible::Name), QString::number(r + 1));
        }
        // The third record as the grid shows it: the long-text question as "(MEMO)".
        const QStringList third = {"3", "(MEMO)", "6", "7", "3", "не знаю", "А"};
        // Seven names for eight columns: the picture column is left out here and looked at below.
        // The options of record n are 2n, 2n + 1 and n, so record 3 shows 6, 7 and 3.
        for (int c = 0; c < third.size(); ++c)
            QCOMPARE(cells->cellAt(2, c)->text(QAccessible::Name), third[c]);
        // The zero-width picture column is there, but not on show.
        QVERIFY(cells->cellAt(0, 7)->state().invisible);
        QVERIFY(!cells->cellAt(0, 2)->state().invisible);
        QVERIFY(!cells->cellAt(0, 2)->rect().isEmpty());
        // Row -1, row 5 and column 8 lie just outside the table of 5 by 8. A tool may ask for
        // them, and the answer must be null, not a cell of a record that doesn't exist.
        QVERIFY(!cells->cellAt(-1, 0) && !cells->cellAt(5, 0) && !cells->cellAt(0, 8));
    }

    void childrenAreTheHeadersAndCellsInRows()
    {
        Open(3);
        QAccessibleInterface *table = Table();
        // The corner, 8 column headers; then per row its header and 8 cells.
        QCOMPARE(table->childCount(), 4 * 9);
        QCOMPARE(table->child(0)->role(), QAccessible::Pane);
        QCOMPARE(table->child(2)->text(QAccessible::Name), QStringLiteral("Запитання"));
        QCOMPARE(table->child(9)->role(), QAccessible::RowHeader);
        QAccessibleInterface *cell = table->child(2 * 9 + 3);
        QCOMPARE(cell->tableCellInterface()->rowIndex(), 1);
        QCOMPARE(cell->tableCellInterface()->columnIndex(), 2);
        QCOMPARE(table->indexOfChild(cell), 2 * 9 + 3);
        QCOMPARE(cell->parent(), table);
        // The same cell each time it is asked for.
        QCOMPARE(Cells()->cellAt(1, 2), cell);
        // The way back from the screen: rect() and childAt() both use screen coordinates, so the
        // centre of the cell must lead to the cell itself.
        QCOMPARE(table->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    }

    void cellsOfRowsLeftBehindGo()
    {
        // A walk through many records, reading each one's row as a screen
        // reader does: the cells made for rows long left go, the current
        // row's stay.
        Open(600);
        QAccessibleInterface *first = Cells()->cellAt(0, 2);
        // The id outlives the object: accessibleInterface(id) gives null once the cell is deleted.
        // The pointer may dangle after the walk, so the check below goes by the id.
        const QAccessible::Id firstId = QAccessible::uniqueId(first);
        QVERIFY(QAccessible::accessibleInterface(firstId));
        for (int r = 1; r < 600; ++r) {
            QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Down);
            // Reading all eight cells of each row makes 4800 of them in the walk if none is let
            // go.
            for (int c = 0; c < Cells()->columnCount(); ++c)
                QVERIFY(Cells()->cellAt(r, c)->isValid());
        }
        // 600 shows that each of the 599 key presses moved one record, so the first row really was
        // left far behind.
        QCOMPARE(form->ADOTable1->RecNo(), 600);
        QVERIFY(!QAccessible::accessibleInterface(firstId));
        QAccessibleInterface *current = Cells()->cellAt(599, 2);
        const QAccessible::Id currentId = QAccessible::uniqueId(current);
        // Tab moves to another column of the same row. A tool that holds a cell of that row must
        // find the same object under the same id afterwards.
        QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Tab);
        QCOMPARE(QAccessible::accessibleInterface(currentId), current);
        // Column 2 is "А", twice the record number: 2 * 600.
        QCOMPARE(current->text(QAccessible::Name), QStringLiteral("1200"));
    }

    void currentCellIsFocusedAndSelected()
    {
        Open(5);
        QCOMPARE(FocusedCell(), qMakePair(0, 0));
        QCOMPARE(Cells()->selectedCellCount(), 1);
        QCOMPARE(Cells()->selectedCells().value(0), Cells()->cellAt(0, 0));
        QCOMPARE(Table()->focusChild(), Cells()->cellAt(0, 0));
        // The move is made in the table, not by a key in the grid: the accessible cell must follow
        // the record however it changes. The column stays 0.
        form->ADOTable1->MoveBy(3);
        QCOMPARE(FocusedCell(), qMakePair(3, 0));
        QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Tab);
        QCOMPARE(FocusedCell(), qMakePair(3, 1));
        // The focus elsewhere: the cell stays selected, no longer focused.
        form->DBMemo1->Widget()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form->DBMemo1->Widget());
        // FocusedCell wants both states at once, so a cell that is still selected but has lost the
        // focus counts as none.
        QCOMPARE(FocusedCell(), qMakePair(-1, -1));
        QVERIFY(Cells()->cellAt(3, 1)->state().selected);
    }

    void eventsOnMoveEditAndRefresh_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");

        QTest::newRow("Down selects") << "down" << int(QAccessible::Selection) << 1 << 0;
        QTest::newRow("Down focuses") << "down" << int(QAccessible::Focus) << 1 << 0;
        // Of five records the last is row 4. The column stays where it was, at 0.
        QTest::newRow("Ctrl+End focuses the last") << "ctrl+end" << int(QAccessible::Focus) << 4 << 0;
        QTest::newRow("Tab focuses the next column") << "tab" << int(QAccessible::Focus) << 0 << 1;
        // Column 2 is "А", the field the action changes.
        QTest::newRow("an edit renames its cell") << "edit" << int(QAccessible::NameChanged) << 0 << 2;
        QTest::newRow("Escape renames the edited cell") << "cancel" << int(QAccessible::NameChanged) << 0 << 2;
        QTest::newRow("a write focuses again") << "post" << int(QAccessible::Focus) << 0 << 0;
        // Column 6 is the answer, which the action does not touch: after a write the names of
        // unchanged cells in the row are announced too.
        QTest::newRow("a write renames the current cells") << "post" << int(QAccessible::NameChanged) << 0 << 6;
    }

    void eventsOnMoveEditAndRefresh()
    {
        QFETCH(QString, action);
        QFETCH(int, event);
        QFETCH(int, row);
        QFETCH(int, column);
        Open(5);
        // Qt's widgets and the grid send only while a tool listens: on a
        // display with the accessibility bus (the bridge then is active).
        if (!listening)
            QSKIP("no assistive tool's bus here: tst_accessible_x11 hears the events on a display");
        // Installed once the window is built and active, so the list holds nothing from its
        // opening.
        QAccessible::installUpdateHandler(Hear);
        QWidget *grid = form->DBGrid1->Widget();
        // These three actions begin with the same change to "А" of the first record. For "edit"
        // the change is itself the action, and its events are the ones looked for.
        if (action == u"edit" || action == u"cancel" || action == u"post") {
            form->ADOTable1->Edit();
            form->ADOTable1->FieldByName(QStringLiteral("А"))->SetAsString(QStringLiteral("нове"));
        }
        // The change has already renamed cell (0, 2). Without this, "cancel" would pass on that
        // earlier event even if Escape sent none.
        if (action == u"cancel" || action == u"post")
            heard.clear();
        if (action == u"down")
            QTest::keyClick(grid, Qt::Key_Down);
        else if (action == u"ctrl+end")
            QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        else if (action == u"tab")
            QTest::keyClick(grid, Qt::Key_Tab);
        else if (action == u"cancel")
            QTest::keyClick(grid, Qt::Key_Escape);
        else if (action == u"post")
            form->ADOTable1->Post();
        // The message gives the number of events heard: 0 means that nothing was sent, any other
        // number that the events were of another kind or on another cell.
        QVERIFY2(HeardOn(QAccessible::Event(event), row, column), qPrintable(QString::number(heard.size())));
        // The name itself must be back as well, not just announced: "А" of the first record is 2 *
        // 1.
        if (action == u"cancel")
            QCOMPARE(Cells()->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("2"));
    }

    void noEventsWhileNoToolListens()
    {
        Open(3);
        // The reverse of the condition above: the same Down key that is heard as a selection and a
        // focus on a display with the bus must leave the list empty here.
        if (listening)
            QSKIP("a tool listens here");
        QAccessible::installUpdateHandler(Hear);
        QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Down);
        QVERIFY(heard.isEmpty());
    }

    void editorsAreNamedByTheirFieldsAndEditable()
    {
        Open(3);
        // Paired with the names by position: memo i must carry the name at i.
        const QList<TDBMemo *> memos = {form->DBMemo1, form->DBMemo2, form->DBMemo3, form->DBMemo4, form->DBMemo5};
        const QStringList names = {"Запитання", "А", "Б", "В", "Г"};
        for (int i = 0; i < memos.size(); ++i) {
            QAccessibleInterface *editor = Of(memos[i]);
            QCOMPARE(editor->role(), QAccessible::EditableText);
            QCOMPARE(editor->text(QAccessible::Name), names[i]);
            // Editable in browse state, before any edit.
            QCOMPARE(form->ADOTable1->State(), dsBrowse);
            QVERIFY(editor->state().editable);
            QVERIFY(!editor->state().readOnly);
            // A tool meets the editor as one object: no inner part of the widget appears as a
            // child.
            QCOMPARE(editor->childCount(), 0);
        }
        form->ADOTable1->MoveBy(1);
        QAccessibleInterface *question = Of(form->DBMemo1);
        QCOMPARE(question->text(QAccessible::Value), Question(2));
        // An end offset of -1 stands for the end of the text.
        QCOMPARE(question->textInterface()->text(0, -1), Question(2));
        QCOMPARE(question->textInterface()->characterCount(), Question(2).size());
        // Offsets count characters from 0 and the end is not included: in "не знаю", 3 to 7 covers
        // the last four letters.
        QCOMPARE(Of(form->DBMemo5)->textInterface()->text(3, 7), QStringLiteral("знаю"));
    }

    void aToolsEditIsWrittenOnLeavingTheRecord_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("stored");

        // The second record's "А" is "4".
        QTest::newRow("replace") << "replace" << "сорок";
        QTest::newRow("insert") << "insert" << "4 (чотири)";
        // An emptied text is expected as "" in the editor but as null in the bank; the test
        // translates it for the last check.
        QTest::newRow("delete") << "delete" << "";
        // The tool inserts a bare "\n", while the editor's text and the stored value hold "\r\n".
        QTest::newRow("a line break") << "break" << "4\r\nрядок";
    }

    void aToolsEditIsWrittenOnLeavingTheRecord()
    {
        QFETCH(QString, how);
        QFETCH(QString, stored);
        Open(3);
        form->ADOTable1->MoveBy(1);
        QAccessibleEditableTextInterface *edit = Of(form->DBMemo2)->editableTextInterface();
        QVERIFY(edit);
        // The old text is the single character "4", so 0 to 1 covers all of it and offset 1 is its
        // end.
        if (how == u"replace")
            edit->replaceText(0, 1, QStringLiteral("сорок"));
        else if (how == u"insert")
            edit->insertText(1, QStringLiteral(" (чотири)"));
        else if (how == u"delete")
            edit->deleteText(0, 1);
        else
            edit->insertText(1, QStringLiteral("\nрядок"));
        // Nothing here calls Edit: the tool's change must put the table into editing by itself, as
        // typing does.
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        QCOMPARE(form->DBMemo2->Text(), stored);
        // Read from the bank, not from the window: until the record is left, the change is in the
        // editor alone. Index 1 is the second record.
        QCOMPARE(f->Column(QStringLiteral("А")).value(1), QStringLiteral("4"));
        // The move writes the pending change, which brings the table back to browsing.
        QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Down);
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(f->Column(QStringLiteral("А")).value(1), stored.isEmpty() ? QStringLiteral("<null>") : stored);
    }

    void pictureBoxSaysWhatItHolds()
    {
        Open(3);
        QAccessibleInterface *box = Of(form->DBImage1);
        QCOMPARE(box->role(), QAccessible::Graphic);
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Малюнок"));
        // The first record has an 8 by 4 picture, the second none.
        QCOMPARE(box->text(QAccessible::Description), QStringLiteral("Picture, 8 × 4 pixels"));
        QCOMPARE(box->imageInterface()->imageSize(), QSize(8, 4));
        form->ADOTable1->MoveBy(1);
        // The same interface is asked again after the move, so its description has to come from
        // the current record and not from when it was made.
        QCOMPARE(box->text(QAccessible::Description), QStringLiteral("No picture"));
        // No picture gives an invalid size, which differs from 0 by 0: QSize counts the latter as
        // valid.
        QVERIFY(!box->imageInterface()->imageSize().isValid());
    }

    void pictureBoxImportsThroughItsAction()
    {
        Open(3);
        // The second record has no picture, so one found there afterwards must come from this
        // import.
        form->ADOTable1->MoveBy(1);
        QVERIFY(f->Picture(2).isEmpty());
        const QString path = f->dir.filePath(QStringLiteral("p.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each pixel gets its own value from its place. The largest parts, 4 * 40 and 2 * 80, are
        // both 160 and fit in a byte, so they don't run into each other.
        file.write(MakeBitmap24(5, 3, [](int x, int y) { return quint32(x * 40 << 8 | y * 80); }));
        file.close();
        QAccessibleActionInterface *actions = Of(form->DBImage1)->actionInterface();
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QCOMPARE(actions->localizedActionDescription(QAccessibleActionInterface::pressAction()),
                 QStringLiteral("Import a picture from a file"));
        // The answer is queued before the action, to be there when the dialog opens.
        f->answers.ChooseFile(path);
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The dialog comes after the tool's call has returned.
        QCOMPARE(f->answers.Files(), 0);
        // The wait runs the event loop, in which the dialog opens and takes the queued answer. The
        // write follows it, so that is waited for too.
        QTRY_COMPARE(f->answers.Files(), 1);
        QTRY_VERIFY(!f->Picture(2).isEmpty());
        QCOMPARE(Of(form->DBImage1)->text(QAccessible::Description), QStringLiteral("Picture, 5 × 3 pixels"));
    }
};

QTEST_MAIN(tst_Accessible)
#include "tst_accessible.moc"
