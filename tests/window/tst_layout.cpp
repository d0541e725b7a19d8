// The text editors under their grid columns: the fixed widths and places at
// start, and the placement again after each mouse release on the grid (a
// column resize, a column move, plain clicks), measured on the pixels the
// grid draws as well as on the controls' values.

#include "WindowFixture.h"

#include "app/Application.h"
#include "base/Exception.h"
#include "store/dataset/DB.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

namespace {

constexpr int kTitleY = 10; // inside the title row, below the 2-pixel frame

// An editor's horizontal place as the tests compare it, in form pixels. Top and height play no
// part here.
struct Place
{
    int left, width;
    bool operator==(const Place &o) const { return left == o.left && width == o.width; }
};

// QCOMPARE finds this by argument-dependent lookup, so it has to stay in the namespace of Place. A
// failed comparison then prints a place as left/width, for example "351/80", and QTest frees the
// returned string.
char *toString(const Place &p) { return QTest::toString(QStringLiteral("%1/%2").arg(p.left).arg(p.width)); }

// Memos is read from index 1 to 5, so editor k lands at position k - 1 of the list, in the same
// order as kStart.
QList<Place> MemoPlaces()
{
    QList<Place> out;
    for (int k = 1; k <= 5; ++k)
        out << Place{Memos[k]->Left(), Memos[k]->Width()};
    return out;
}

// The names come by column position, so a moved column shows as a changed order.
QStringList ColumnFields()
{
    QStringList out;
    for (int i = 0; i < Form1->DBGrid1->Columns()->Count(); ++i)
        out << Form1->DBGrid1->Columns()->Items(i)->FieldName();
    return out;
}

// x of the grid line after column `column` (-1: after the indicator), in
// grid coordinates, from the widths alone, with the first column at the left.
int LineAfter(int column)
{
    // With the starting widths 20, 300 and 80 this gives 13 for column -1, 34 for 0, 335 for 1 and
    // 416 for 2. The 1 added per column is the grid line itself. The result fits the drawn grid
    // only while it is not scrolled sideways.
    int x = 2 + 11; // frame, indicator
    for (int i = 0; i <= column; ++i)
        x += 1 + Form1->DBGrid1->Columns()->Items(i)->Width();
    return x;
}

// The event goes straight to the widget and is handled before the call returns, so even a point
// outside the widget reaches it. `button` is the one that changed and `buttons` those held
// afterwards: a move passes NoButton with the held button, a release the button with nothing held.
void SendMouse(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button gesture on the grid: press, move in steps, release.
void Drag(QPoint from, QPoint to)
{
    QWidget *grid = Form1->DBGrid1->Widget();
    SendMouse(grid, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Quarter steps, the last exactly at `to`: a drag of 40 pixels moves to 10, 20, 30 and 40.
    for (int i = 1; i <= 4; ++i)
        SendMouse(grid, QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Uses the widths at the time of the call, so it has to be asked again after a column has moved or
// changed. At the start column 1 lies between 34 and 335, and its centre is 184.
QPoint TitleCentre(int column)
{
    return QPoint((LineAfter(column - 1) + LineAfter(column)) / 2, kTitleY);
}

// The first left is the grid's own left, 16, plus the line at 34. Each later one is the previous
// left plus its width plus 1 for the grid line: 50 + 300 + 1 = 351.
const QList<Place> kStart{{50, 300}, {351, 80}, {432, 80}, {513, 80}, {594, 80}};

} // namespace

class tst_Layout : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

private slots:
    // QTest runs this before each test function and each data row. A failure here skips the test
    // body, so the tests use Form1 and Memos without checking them.
    void init()
    {
        f = std::make_unique<WindowFixture>(30);
        QVERIFY(f->BuildShown());
    }
    // Without this, init would construct the next fixture while the old one is still alive, and
    // both would work on the same global Form1 and Memos.
    void cleanup() { f.reset(); }

    void startLayout()
    {
        QList<int> widths;
        for (int i = 0; i < 8; ++i)
            widths << Form1->DBGrid1->Columns()->Items(i)->Width();
        QCOMPARE(widths, (QList<int>{20, 300, 80, 80, 80, 80, 50, 0}));
        QCOMPARE(Form1->DBGrid1->Width(), 730);
        QCOMPARE(MemoPlaces(), kStart);
        for (int k = 1; k <= 5; ++k)
            QCOMPARE(Memos[k]->Widget()->geometry().left(), kStart[k - 1].left);
    }

    // The editors' edges meet the grid lines the grid actually draws.
    void editorsMeetTheDrawnGridLines()
    {
        QWidget *grid = Form1->DBGrid1->Widget();
        const QImage image = grid->grab().toImage();
        // The grabbed image counts device pixels, the layout logical ones: y is scaled up for
        // reading and x scaled back down.
        const qreal dpr = image.devicePixelRatio();
        // The middle of the second data row, where only data lines cross.
        const int y = int((2 + 17 + 1 + 18 + 8) * dpr);
        QList<int> lines; // logical x of every silver pixel column
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(0xC0, 0xC0, 0xC0)) {
                const int logical = int(x / dpr);
                // At a ratio of 2 the pixel columns 100 and 101 are both logical 50, which is kept
                // once.
                if (lines.isEmpty() || lines.last() != logical)
                    lines << logical;
            }
        // Neighbouring editors share the line between them, so five editors need six lines.
        QVERIFY2(lines.size() >= 6, qPrintable(QStringLiteral("%1 lines").arg(lines.size())));
        const int gridLeft = Form1->DBGrid1->Left();
        for (int k = 1; k <= 5; ++k) {
            // From form to grid coordinates: editor 1 gives 50 - 16 = 34 on its left and 50 + 300
            // + 1 - 16 = 335 on its right, which is also the left line of editor 2.
            const int before = Memos[k]->Left() - gridLeft;
            const int after = Memos[k]->Left() + Memos[k]->Width() + 1 - gridLeft;
            QVERIFY2(lines.contains(before), qPrintable(QStringLiteral("editor %1 left at grid x %2").arg(k).arg(before)));
            QVERIFY2(lines.contains(after), qPrintable(QStringLiteral("editor %1 right at grid x %2").arg(k).arg(after)));
            QCOMPARE(before, LineAfter(k - 1));
        }
    }

    void resizingAColumnMovesTheEditorsAfterIt()
    {
        const int line = LineAfter(2); // right-hand line of "А"
        Drag(QPoint(line, kTitleY), QPoint(line + 40, kTitleY));
        QCOMPARE(Form1->DBGrid1->Columns()->Items(2)->Width(), 120);
        QCOMPARE(MemoPlaces(), (QList<Place>{{50, 300}, {351, 120}, {472, 80}, {553, 80}, {634, 80}}));
        QCOMPARE(Form1->DBGrid1->Width(), 730);
        // A check failing in there returns from that function alone, so the call stands last.
        editorsMeetTheDrawnGridLines();
    }

    void resizeZoneReachesThreeLeftAndFourRightOfTheLine_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("width");
        QTest::newRow("3 left") << -3 << 100;
        QTest::newRow("4 right") << 4 << 100;
        QTest::newRow("5 right is a move, not a resize") << 5 << 80;
    }
    void resizeZoneReachesThreeLeftAndFourRightOfTheLine()
    {
        QFETCH(int, offset);
        QFETCH(int, width);
        const int line = LineAfter(2);
        // The width grows by the distance dragged, not up to the release point: from 413 to 433
        // gives 80 + 20 = 100. A press at 421 is already in the next title, and the release at 441
        // is still inside it, so the order stays too.
        Drag(QPoint(line + offset, kTitleY), QPoint(line + offset + 20, kTitleY));
        QCOMPARE(Form1->DBGrid1->Columns()->Items(2)->Width(), width);
    }

    void resizeBelowTwoPixelsIsRefusedAndTheEventStillFires()
    {
        Form1->DBGrid1->Columns()->Items(1)->SetWidth(200); // not placed yet
        QCOMPARE(MemoPlaces(), kStart);
        // Taken after SetWidth, because the line now stands at 316 instead of 416.
        const int line = LineAfter(2);
        Drag(QPoint(line, kTitleY), QPoint(line - 79, kTitleY)); // would leave 1 pixel
        QCOMPARE(Form1->DBGrid1->Columns()->Items(2)->Width(), 80);
        // The release still placed the editors, from the refused resize's widths.
        QCOMPARE(MemoPlaces(), (QList<Place>{{50, 200}, {251, 80}, {332, 80}, {413, 80}, {494, 80}}));
    }

    void movingTheAnswerColumnToPositionOneAndBack()
    {
        Drag(TitleCentre(6), TitleCentre(1));
        QCOMPARE(ColumnFields(), (QStringList{"#", "Відповідь", "Запитання", "А", "Б", "В", "Г", "Малюнок"}));
        QCOMPARE(MemoPlaces(), (QList<Place>{{50, 50}, {101, 300}, {402, 80}, {483, 80}, {564, 80}}));
        // DBMemo1 still shows the question text.
        QCOMPARE(Memos[1], Form1->DBMemo1);
        QVERIFY(Form1->DBMemo1->Text().startsWith(u"Питання 1"));
        // Both centres are measured anew: the moved column is 50 wide, between 34 and 85, so the
        // drag starts at 59.
        Drag(TitleCentre(1), TitleCentre(6));
        QCOMPARE(ColumnFields(), (QStringList{"#", "Запитання", "А", "Б", "В", "Г", "Відповідь", "Малюнок"}));
        QCOMPARE(MemoPlaces(), kStart);
    }

    void movingTheNumberColumnAwayFromPositionZero()
    {
        Drag(TitleCentre(0), TitleCentre(2));
        QCOMPARE(ColumnFields().mid(0, 3), (QStringList{"Запитання", "А", "#"}));
        // The first editor follows the new position-0 column's width.
        QCOMPARE(Memos[1]->Left(), 300 + 16 + 14);
        // Editors belong to column positions, not to fields: "А" at position 1 gives the first
        // editor 80 pixels, "#" at position 2 gives the second its 20. The 14 above is frame 2,
        // indicator 11 and one grid line.
        QCOMPARE(Memos[1]->Width(), 80);
        QCOMPARE(Memos[2]->Width(), 20);
    }

    void widthsOfColumnsSixAndSevenMoveNothing()
    {
        const int line = LineAfter(6);
        Drag(QPoint(line, kTitleY), QPoint(line + 30, kTitleY));
        QCOMPARE(Form1->DBGrid1->Columns()->Items(6)->Width(), 80);
        Form1->DBGrid1->Columns()->Items(7)->SetWidth(60);
        // SetWidth alone places nothing, so this click brings the release that makes the new width
        // of column 7 count.
        QTest::mouseClick(Form1->DBGrid1->Widget(), Qt::LeftButton, {}, QPoint(30, 50));
        QCOMPARE(MemoPlaces(), kStart);
    }

    void everyReleaseOnTheGridPlacesTheEditors_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::newRow("plain click on a cell") << int(Qt::LeftButton) << QPoint(100, 50) << QPoint(100, 50);
        QTest::newRow("click on a title") << int(Qt::LeftButton) << QPoint(100, kTitleY) << QPoint(100, kTitleY);
        QTest::newRow("right button") << int(Qt::RightButton) << QPoint(100, 50) << QPoint(100, 50);
        QTest::newRow("middle button") << int(Qt::MiddleButton) << QPoint(100, 50) << QPoint(100, 50);
        QTest::newRow("left press dragged out, released outside") << int(Qt::LeftButton) << QPoint(100, 50) << QPoint(900, 400);
    }
    void everyReleaseOnTheGridPlacesTheEditors()
    {
        QFETCH(int, button);
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        // A width set without a release moves nothing...
        Form1->DBGrid1->Columns()->Items(1)->SetWidth(250);
        QCOMPARE(MemoPlaces(), kStart);
        // ... until the grid reports a release.
        const auto b = Qt::MouseButton(button);
        QWidget *grid = Form1->DBGrid1->Widget();
        SendMouse(grid, QEvent::MouseButtonPress, press, b, b);
        SendMouse(grid, QEvent::MouseMove, release, Qt::NoButton, b);
        SendMouse(grid, QEvent::MouseButtonRelease, release, b, Qt::NoButton);
        QCOMPARE(MemoPlaces(), (QList<Place>{{50, 250}, {301, 80}, {382, 80}, {463, 80}, {544, 80}}));
    }

    void nothingButAReleaseMovesThem()
    {
        // Any placement from here on would show: editor 2 would become 150 wide and those after it
        // would shift by 70.
        Form1->DBGrid1->Columns()->Items(2)->SetWidth(150);
        QWidget *grid = Form1->DBGrid1->Widget();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Right);
        Form1->SetBounds(199, 52, 600, 400);
        QCoreApplication::processEvents();
        QCOMPARE(MemoPlaces(), kStart);
    }

    void anErrorDuringAResizeEndsTheResizeBeforeTheBoxShows()
    {
        QWidget *grid = Form1->DBGrid1->Widget();
        const int line = LineAfter(2);
        SendMouse(grid, QEvent::MouseButtonPress, QPoint(line, kTitleY), Qt::LeftButton, Qt::LeftButton);
        SendMouse(grid, QEvent::MouseMove, QPoint(line + 20, kTitleY), Qt::NoButton, Qt::LeftButton);
        // Proves that the resize is under way; otherwise finding no capture after the error would
        // say nothing.
        QCOMPARE(TControl::CaptureControl(), static_cast<TControl *>(Form1->DBGrid1));
        Application->ReportError(EDatabaseError(QStringLiteral("boom")));
        QCOMPARE(f->answers.BoxTexts(), QStringList{QStringLiteral("boom.")});
        QCOMPARE(TControl::CaptureControl(), nullptr);
        // The drag is over: the release that follows resizes nothing.
        SendMouse(grid, QEvent::MouseMove, QPoint(line + 40, kTitleY), Qt::NoButton, Qt::LeftButton);
        SendMouse(grid, QEvent::MouseButtonRelease, QPoint(line + 40, kTitleY), Qt::LeftButton, Qt::NoButton);
        // Had the resize lived on, the width would be 80 + 40 = 120.
        QCOMPARE(Form1->DBGrid1->Columns()->Items(2)->Width(), 80);
    }

    void sidewaysScrollingLeavesTheEditorsAtTheirComputedPlaces()
    {
        for (int i = 1; i <= 5; ++i)
            Form1->DBGrid1->Columns()->Items(i)->SetWidth(200);
        QTest::mouseClick(Form1->DBGrid1->Widget(), Qt::LeftButton, {}, QPoint(30, 50));
        const QList<Place> computed = MemoPlaces();
        QCOMPARE(computed, (QList<Place>{{50, 200}, {251, 200}, {452, 200}, {653, 200}, {854, 200}}));
        // Editors may stand past the grid's right edge.
        QVERIFY(Memos[5]->Left() + Memos[5]->Width() > Form1->DBGrid1->Left() + Form1->DBGrid1->Width());
        QWidget *grid = Form1->DBGrid1->Widget();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End);
        // Makes sure that the grid did scroll, without which the comparison below would hold
        // trivially.
        QVERIFY(Form1->DBGrid1->LeftCol() > 0);
        QCOMPARE(MemoPlaces(), computed);
    }
};

int main(int argc, char *argv[])
{
    // Declared before the test object and so destroyed after it: a fixture still held by the test
    // goes while the application exists.
    TApplication application(argc, argv);
    tst_Layout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout.moc"
