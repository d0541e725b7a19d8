// The title row's gestures without a grid: a fake grid with the window's
// column widths hears "column resized" and "column moved" only when the
// button comes up, and only for a real change.

#include "ui/controls/DBGridTitle.h"

#include <QtTest>
#include <stdexcept>

namespace {

// Answers GridTitle from plain members: widths and leftCol feed a new layout on each request, and
// the callbacks write back into them, so the effect of a gesture shows both in heard and in
// widths.
class FakeGrid : public GridTitle::Host
{
public:
    QList<int> widths = {20, 300, 80, 80, 80, 80, 50, 0};
    int leftCol = 0;
    bool refuseResize = false;
    // The calls that change the grid, as text and in order. A scroll is written here too, so an
    // unexpected one fails the checks for an empty list.
    QStringList heard;

    GridLayout TitleLayout() const override
    {
        std::vector<GridColumnExtent> columns;
        for (int w : widths)
            columns.push_back({w, true});
        return GridLayout(std::move(columns), leftCol, 13, 13, QSize(730, 225));
    }
    void ResizeBeginning() override
    {
        if (refuseResize)
            throw std::runtime_error("the cell editor's text is no number");
    }
    void ColumnResized(int column, int width) override
    {
        heard << QStringLiteral("resized %1 to %2").arg(column).arg(width);
        widths[column] = width;
    }
    void ColumnMoved(int from, int to) override
    {
        heard << QStringLiteral("moved %1 to %2").arg(from).arg(to);
        // The width travels with its column: a move from 6 to 1 puts the 50 at position 1 and
        // shifts the 300 and the four 80s one place right.
        widths.move(from, to);
    }
    void ScrollColumns(int step) override
    {
        heard << QStringLiteral("scrolled %1").arg(step);
        leftCol += step;
    }
    void TitleChanged() override {}
};

// x of the grid line after column i of the window's widths.
int LineX(int column)
{
    // Must equal the starting widths of FakeGrid, or the presses below land on other lines and
    // titles.
    const QList<int> widths = {20, 300, 80, 80, 80, 80, 50, 0};
    // The first column begins at x 14 and a line one pixel wide follows each column: LineX(0) is
    // 14 + 21 - 1 = 34, LineX(2) is 416.
    int x = 2 + 11 + 1;
    for (int i = 0; i <= column; ++i)
        x += widths[i] + 1;
    return x - 1;
}

} // namespace

class TestGridTitle : public QObject
{
    Q_OBJECT

private slots:
    void gestures_data();
    void gestures();
    void resizeLineFollowsThePointerButNotLeftOfTheColumn();
    void cancelEndsTheGestureUnapplied();
    void refusedResizeBeginsNothing();
};

void TestGridTitle::gestures_data()
{
    QTest::addColumn<int>("press");
    QTest::addColumn<QList<int>>("drags");
    QTest::addColumn<int>("release");
    QTest::addColumn<QStringList>("heard");

    QTest::newRow("А widened from 80 to 120") << LineX(2) << QList<int>{LineX(2) + 20} << LineX(2) + 40
                                              << QStringList{"resized 2 to 120"};
    QTest::newRow("narrowed to 2 is taken") << LineX(3) - 3 << QList<int>{} << LineX(3) - 3 - 78 << QStringList{"resized 3 to 2"};
    QTest::newRow("narrowed to 1 is refused") << LineX(3) + 2 << QList<int>{} << LineX(3) + 2 - 79 << QStringList{};
    QTest::newRow("released where pressed changes nothing") << LineX(2) << QList<int>{LineX(2) + 30} << LineX(2) << QStringList{};
    QTest::newRow("the width-0 picture column widened") << LineX(7) << QList<int>{} << LineX(7) + 15 << QStringList{"resized 7 to 15"};
    // The press at 684 is inside column 6 (660 to 709); the release at 184 is inside column 1 (35
    // to 334).
    QTest::newRow("the answer onto the question") << LineX(5) + 25 << QList<int>{LineX(5) - 75, LineX(0) + 150} << LineX(0) + 150
                                                  << QStringList{"moved 6 to 1"};
    QTest::newRow("the question onto Г") << LineX(0) + 100 << QList<int>{LineX(4) + 40} << LineX(4) + 40 << QStringList{"moved 1 to 5"};
    QTest::newRow("pressed and released on one title") << LineX(0) + 30 << QList<int>{LineX(0) + 35} << LineX(0) + 35 << QStringList{};
    // Without a Drag between them, a press and a release on different titles move nothing.
    QTest::newRow("a move that never dragged") << LineX(0) + 30 << QList<int>{} << LineX(4) + 40 << QStringList{};
    QTest::newRow("a press on the indicator's title") << 8 << QList<int>{LineX(3)} << LineX(3) << QStringList{};
}

void TestGridTitle::gestures()
{
    QFETCH(int, press);
    QFETCH(QList<int>, drags);
    QFETCH(int, release);
    QFETCH(QStringList, heard);
    FakeGrid grid;
    GridTitle title(grid);
    title.Press(press, 10);
    for (int x : drags) {
        title.Drag(x);
        QVERIFY(grid.heard.isEmpty()); // nothing changes while dragging
    }
    title.Release(release);
    QCOMPARE(grid.heard, heard);
    QCOMPARE(title.Current(), GridTitle::Gesture::None);
}

void TestGridTitle::resizeLineFollowsThePointerButNotLeftOfTheColumn()
{
    FakeGrid grid;
    GridTitle title(grid);
    title.Press(LineX(2) + 1, 10);
    QCOMPARE(title.Current(), GridTitle::Gesture::Resize);
    QCOMPARE(title.Column(), 2);
    // The press was one pixel right of the line, and that offset is kept: the drag to 447 below
    // puts the line at 446.
    QCOMPARE(title.SizingX(), LineX(2));
    title.Drag(LineX(2) + 31);
    QCOMPARE(title.SizingX(), LineX(2) + 30);
    title.Drag(0);
    QCOMPARE(title.SizingX(), LineX(1) + 1); // the column's own left edge
}

void TestGridTitle::cancelEndsTheGestureUnapplied()
{
    FakeGrid grid;
    GridTitle title(grid);
    title.Press(LineX(2), 10);
    title.Drag(LineX(2) + 30);
    title.Cancel();
    QCOMPARE(title.Current(), GridTitle::Gesture::None);
    // The button still comes up after a cancel, and that late release must not apply the old drag.
    title.Release(LineX(2) + 30);
    QVERIFY(grid.heard.isEmpty());
    QCOMPARE(grid.widths[2], 80);
}

void TestGridTitle::refusedResizeBeginsNothing()
{
    FakeGrid grid;
    grid.refuseResize = true;
    GridTitle title(grid);
    // The exception passes out through Press, which must leave no gesture behind for the release
    // below to finish.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, title.Press(LineX(2), 10));
    QCOMPARE(title.Current(), GridTitle::Gesture::None);
    title.Release(LineX(2) + 30);
    QVERIFY(grid.heard.isEmpty());
}

QTEST_APPLESS_MAIN(TestGridTitle)
#include "tst_grid_title.moc"
