// The grid among the window's other controls, in the real window over a
// real bank: a new record survives the focus going to an editor bound to
// the same data source, a click inside the current record writes nothing,
// and Ctrl+Tab / Ctrl+Shift+Tab take the focus from control to control
// (the picture box then imports with Enter or Space as with a click).

#include "WindowFixture.h"

#include "app/Application.h"
#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// A point inside visible data row `row` of the grid at x (rows of 17 pixels
// and their lines below the 20-pixel title).
QPoint RowPoint(int x, int row) { return QPoint(x, 20 + row * 18 + 8); }

// x inside the grid column at position `column`, with the window's widths.
int ColumnMid(int column)
{
    int x = 2 + 11 + 1;
    for (int i = 0; i < column; ++i)
        x += TForm1::FixedColumnWidths[size_t(i)] + 1;
    return x + TForm1::FixedColumnWidths[size_t(column)] / 2;
}

// Clicks into an editor's text as the user does.
void ClickInto(QWidget *editor)
{
    auto *text = qobject_cast<QPlainTextEdit *>(editor);
    QWidget *target = text ? text->viewport() : editor;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, 10));
}

} // namespace

class tst_GridWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    TForm1 *form = nullptr;

    void Open(int questions = 3)
    {
        f = std::make_unique<WindowFixture>(questions);
        form = f->BuildActive();
        QVERIFY(form);
    }
    QWidget *Grid() const { return form->DBGrid1->Widget(); }
    TDataSet *Table() const { return form->ADOTable1; }

private slots:
    void cleanup()
    {
        f.reset();
        form = nullptr;
    }

    // -- a new record and the editors below the grid

    void newRecordStaysWhenTheQuestionEditorTakesTheFocus();
    void newRecordGoesWhenLeftUntouchedThroughAnEditor();
    void newRecordStaysForThePictureBox();
    void newRecordGoesWhenTheFocusLeavesTheWindowsEditors();
    void pictureImportedIntoANewRecordLandsInIt();

    // -- clicks inside the current record

    void clickInsideTheCurrentRecordWritesNothing_data();
    void clickInsideTheCurrentRecordWritesNothing();
    void clickOnAnotherRecordStillWrites();

    // -- the keyboard from control to control

    void ctrlTabGoesRoundEveryControl();
    void ctrlTabLeavesTheCellEditor();
    void enterOrSpaceOnThePictureBoxImports_data();
    void enterOrSpaceOnThePictureBoxImports();
};

void tst_GridWindow::newRecordStaysWhenTheQuestionEditorTakesTheFocus()
{
    Open(3);
    QTest::keyClick(Grid(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(Grid(), Qt::Key_Down);
    QCOMPARE(Table()->State(), dsInsert);
    QCOMPARE(Table()->ViewCount(), 4);
    ClickInto(form->DBMemo1->Widget());
    QTRY_COMPARE(QApplication::focusWidget(), form->DBMemo1->Widget());
    // The new record is still the current one: the editors show it empty.
    QCOMPARE(Table()->State(), dsInsert);
    QCOMPARE(Table()->ViewCount(), 4);
    QCOMPARE(form->DBMemo1->Text(), QString());
    QCOMPARE(form->DBMemo2->Text(), QString());
    TypeText(form->DBMemo1->Widget(), QStringLiteral("Нове питання"));
    QCOMPARE(form->DBMemo1->Text(), QStringLiteral("Нове питання"));
    // Leaving the record (a click on the first row) writes it as a new record.
    QTest::mouseClick(Grid(), Qt::LeftButton, {}, RowPoint(ColumnMid(2), 0));
    QCOMPARE(Table()->State(), dsBrowse);
    QCOMPARE(Table()->RecNo(), 1);
    const QStringList questions = f->Column(QStringLiteral("Запитання"));
    QCOMPARE(questions.size(), 4);
    QCOMPARE(questions.last(), QStringLiteral("Нове питання"));
    QCOMPARE(questions[2], QStringLiteral("Питання 3: скільки буде 3 + 3?"));
    QCOMPARE(f->answers.Boxes(), 0);
}

void tst_GridWindow::newRecordGoesWhenLeftUntouchedThroughAnEditor()
{
    Open(3);
    QTest::keyClick(Grid(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(Grid(), Qt::Key_Down);
    ClickInto(form->DBMemo2->Widget());
    QTRY_COMPARE(QApplication::focusWidget(), form->DBMemo2->Widget());
    QCOMPARE(Table()->State(), dsInsert);
    // Back in the grid and up: nothing was typed, the new record goes.
    Grid()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(Grid(), Qt::Key_Up);
    QCOMPARE(Table()->State(), dsBrowse);
    QCOMPARE(Table()->ViewCount(), 3);
    QCOMPARE(Table()->RecNo(), 3);
    QCOMPARE(f->Column(QStringLiteral("Запитання")).size(), 3);
}

void tst_GridWindow::newRecordStaysForThePictureBox()
{
    Open(3);
    QTest::keyClick(Grid(), Qt::Key_Insert);
    QCOMPARE(Table()->State(), dsInsert);
    form->DBImage1->Widget()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), form->DBImage1->Widget());
    QCOMPARE(Table()->State(), dsInsert);
    QCOMPARE(Table()->ViewCount(), 4);
}

void tst_GridWindow::newRecordGoesWhenTheFocusLeavesTheWindowsEditors()
{
    Open(3);
    // A line edit of the window that is bound to nothing.
    auto *other = new QLineEdit(form->DBGrid1->Widget()->parentWidget());
    other->setGeometry(600, 250, 100, 20);
    other->show();
    QTest::keyClick(Grid(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(Grid(), Qt::Key_Down);
    QCOMPARE(Table()->State(), dsInsert);
    other->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), other);
    QCOMPARE(Table()->State(), dsBrowse);
    QCOMPARE(Table()->ViewCount(), 3);
    delete other;
}

void tst_GridWindow::pictureImportedIntoANewRecordLandsInIt()
{
    Open(3); // a picture in the first record only
    QTest::keyClick(Grid(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(Grid(), Qt::Key_Down);
    QCOMPARE(Table()->State(), dsInsert);
    const QString bitmap = f->dir.filePath(QStringLiteral("new.bmp"));
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(QColor(200, 10, 30));
    QVERIFY(image.save(bitmap, "BMP"));
    f->answers.ChooseFile(bitmap);
    QTest::mouseClick(form->DBImage1->Widget(), Qt::LeftButton, {}, QPoint(40, 50));
    QCOMPARE(f->answers.seen.last(), QStringLiteral("file:"));
    QCOMPARE(Table()->State(), dsBrowse);
    QCOMPARE(f->Column(QStringLiteral("Запитання")).size(), 4);
    QVERIFY(!f->Picture(4).isEmpty());
    QVERIFY(f->Picture(3).isEmpty());
    QCOMPARE(f->answers.Boxes(), 0);
}

void tst_GridWindow::clickInsideTheCurrentRecordWritesNothing_data()
{
    QTest::addColumn<int>("x");
    QTest::newRow("another cell of the record") << ColumnMid(4);
    QTest::newRow("the record's own cell") << ColumnMid(2);
    QTest::newRow("the record's indicator") << 6;
}

void tst_GridWindow::clickInsideTheCurrentRecordWritesNothing()
{
    QFETCH(int, x);
    Open(3);
    QTest::keyClick(Grid(), Qt::Key_Down);
    QCOMPARE(Table()->RecNo(), 2);
    ClickInto(form->DBMemo2->Widget());
    QTRY_COMPARE(QApplication::focusWidget(), form->DBMemo2->Widget());
    QTest::keyClick(form->DBMemo2->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeText(form->DBMemo2->Widget(), QStringLiteral("0"));
    QCOMPARE(Table()->State(), dsEdit);
    QTest::mouseClick(Grid(), Qt::LeftButton, {}, RowPoint(x, 1));
    QCOMPARE(QApplication::focusWidget(), Grid());
    // Still the pending edit of record 2: nothing in the bank yet.
    QCOMPARE(Table()->RecNo(), 2);
    QCOMPARE(Table()->State(), dsEdit);
    QCOMPARE(f->Column(QStringLiteral("А"))[1], QStringLiteral("4"));
    // Escape in the grid can still cancel it.
    QTest::keyClick(Grid(), Qt::Key_Escape);
    QCOMPARE(Table()->State(), dsBrowse);
    QCOMPARE(form->DBMemo2->Text(), QStringLiteral("4"));
    QCOMPARE(f->Column(QStringLiteral("А"))[1], QStringLiteral("4"));
    QCOMPARE(f->answers.Boxes(), 0);
}

void tst_GridWindow::clickOnAnotherRecordStillWrites()
{
    Open(3);
    ClickInto(form->DBMemo2->Widget());
    QTRY_COMPARE(QApplication::focusWidget(), form->DBMemo2->Widget());
    QTest::keyClick(form->DBMemo2->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeText(form->DBMemo2->Widget(), QStringLiteral("0"));
    QTest::mouseClick(Grid(), Qt::LeftButton, {}, QPoint(6, RowPoint(0, 2).y()));
    QCOMPARE(Table()->RecNo(), 3);
    QCOMPARE(Table()->State(), dsBrowse);
    QCOMPARE(f->Column(QStringLiteral("А"))[0], QStringLiteral("20"));
}

void tst_GridWindow::ctrlTabGoesRoundEveryControl()
{
    Open(3);
    // Tab order: the grid, the picture box, the five editors.
    const QList<QWidget *> order{Grid(), form->DBImage1->Widget(), form->DBMemo1->Widget(), form->DBMemo2->Widget(),
                                 form->DBMemo3->Widget(), form->DBMemo4->Widget(), form->DBMemo5->Widget()};
    for (int i = 1; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), order[i % order.size()]);
    }
    for (int i = order.size() - 1; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    // Ctrl+Shift+Tab as Tab with both modifiers, as some keyboards send it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), order.last());
    // Nothing was typed anywhere: the editors kept their text.
    QCOMPARE(form->DBMemo1->Text(), QStringLiteral("Питання 1: скільки буде 1 + 1?"));
    QCOMPARE(Table()->State(), dsBrowse);
}

void tst_GridWindow::ctrlTabLeavesTheCellEditor()
{
    Open(3);
    QTest::keyClick(Grid(), Qt::Key_Right);
    QTest::keyClick(Grid(), Qt::Key_Right);
    QTest::keyClick(Grid(), Qt::Key_F2);
    QVERIFY(form->DBGrid1->EditorMode());
    QWidget *cell = QApplication::focusWidget();
    QVERIFY(cell != Grid());
    QTest::keyClick(cell, Qt::Key_End);
    TypeText(cell, QStringLiteral("5"));
    QTest::keyClick(cell, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), form->DBImage1->Widget());
    // Leaving the grid wrote the cell's text into the field.
    QVERIFY(!form->DBGrid1->EditorMode());
    QCOMPARE(Table()->FieldByName(QStringLiteral("А"))->AsString(), QStringLiteral("25"));
    QCOMPARE(form->DBMemo2->Text(), QStringLiteral("25"));
    // And back the other way from a reopened cell editor.
    Grid()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Grid(), Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), form->DBMemo5->Widget());
}

void tst_GridWindow::enterOrSpaceOnThePictureBoxImports_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void tst_GridWindow::enterOrSpaceOnThePictureBoxImports()
{
    QFETCH(int, key);
    Open(3);
    form->DBImage1->Widget()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), form->DBImage1->Widget());
    const QString bitmap = f->dir.filePath(QStringLiteral("picture.bmp"));
    {
        QImage image(6, 3, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        QVERIFY(image.save(bitmap, "BMP"));
    }
    f->answers.ChooseFile(bitmap);
    const Qt::KeyboardModifiers mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(form->DBImage1->Widget(), Qt::Key(key), mods);
    QCOMPARE(f->answers.seen.last(), QStringLiteral("file:"));
    // The same import as a click: the picture is in the first record.
    QCOMPARE(Table()->State(), dsBrowse);
    QVERIFY(!f->Picture(1).isEmpty());
    QCOMPARE(f->Picture(1), form->ADOTable1->FieldByName(QStringLiteral("Малюнок"))->AsBytes());
    QCOMPARE(f->answers.Boxes(), 0);
    // A modified key does not import.
    f->answers.CancelFile();
    QTest::keyClick(form->DBImage1->Widget(), Qt::Key_Space, Qt::AltModifier);
    QCOMPARE(f->answers.seen.size(), 2); // the login and the one file dialog
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    tst_GridWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_grid_window.moc"
