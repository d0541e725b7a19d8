// The grid's geometry without a widget: column edges, the column and the
// resize zone under a point, the rows that fit, the scroll bar, and where
// the grid scrolls to bring a column or the current row into view, for the
// window's column widths and a few others.

#include "ui/controls/DBGridLayout.h"

#include <QtTest>
#include <climits>

namespace {

// These widths fill the data area exactly: 14 for frame and indicator, 690 of cells and 8 lines
// end at x 712, where the area ends too. One more pixel brings the scroll bar.
const QList<int> kWindow = {20, 300, 80, 80, 80, 80, 50, 0};
const QList<int> kWide = {20, 300, 200, 200, 80, 80, 50, 0};

// A grid of the window's size (730 by 225) with the window font's text
// height 13, unless told otherwise; hidden lists the columns not visible.
GridLayout Make(const QList<int> &widths, int leftCol = 0, QSize size = QSize(730, 225), const QList<int> &hidden = {},
                int titleTextHeight = 13)
{
    std::vector<GridColumnExtent> columns;
    // Hidden columns stay in the list, marked not visible, so column numbers remain the indexes
    // into widths.
    for (int i = 0; i < widths.size(); ++i)
        columns.push_back({widths[i], !hidden.contains(i)});
    // The 13 here is the text height of the data rows. It stays fixed while titleTextHeight
    // varies, so a case can raise the title row alone.
    return GridLayout(std::move(columns), leftCol, titleTextHeight, 13, size);
}

} // namespace

class TestGridLayout : public QObject
{
    Q_OBJECT

private slots:
    void columnX_data();
    void columnX();
    void columnAt_data();
    void columnAt();
    void sizingColumnAt_data();
    void sizingColumnAt();
    void rowsAndScrollBar_data();
    void rowsAndScrollBar();
    void leftColShowing_data();
    void leftColShowing();
    void topRowShowing_data();
    void topRowShowing();
};

void TestGridLayout::columnX_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("leftCol");
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("x");

    // Frame 2 + indicator 11 + its line 1: the first column's cells at 14.
    QTest::newRow("first column") << kWindow << 0 << QList<int>{} << 0 << 14;
    // Each column starts after the cells and the line of the one before: 14 + 20 + 1 = 35, then 35
    // + 300 + 1 = 336.
    QTest::newRow("question after # and its line") << kWindow << 0 << QList<int>{} << 1 << 35;
    QTest::newRow("А after the question") << kWindow << 0 << QList<int>{} << 2 << 336;
    // Four 80-wide columns with their lines lead from 336 to 660, the 50-wide one to 711. A column
    // of width 0 still has a place, and its line is drawn there.
    QTest::newRow("the width-0 picture column") << kWindow << 0 << QList<int>{} << 7 << 711;
    QTest::newRow("scrolled by one: the question first") << kWindow << 1 << QList<int>{} << 1 << 14;
    // INT_MIN is the answer for a column without a place, whether scrolled away or hidden; no real
    // x can be mistaken for it.
    QTest::newRow("scrolled away to the left") << kWindow << 1 << QList<int>{} << 0 << INT_MIN;
    // With the question hidden neither its cells nor its line count, so column 2 moves up to 14 +
    // 21 = 35. A width of 0 would have kept the line's pixel.
    QTest::newRow("a hidden column takes no room") << kWindow << 0 << QList<int>{1} << 2 << 35;
    QTest::newRow("a hidden column has no place") << kWindow << 0 << QList<int>{1} << 1 << INT_MIN;
}

void TestGridLayout::columnX()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, leftCol);
    QFETCH(QList<int>, hidden);
    QFETCH(int, column);
    QFETCH(int, x);
    QCOMPARE(Make(widths, leftCol, QSize(730, 225), hidden).ColumnX(column), x);
}

void TestGridLayout::columnAt_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("leftCol");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("column");

    // 13 is the indicator's own line, the last pixel before the first column.
    QTest::newRow("on the indicator") << kWindow << 0 << 13 << -1;
    QTest::newRow("first pixel of #") << kWindow << 0 << 14 << 0;
    QTest::newRow("the line after # belongs to #") << kWindow << 0 << 34 << 0;
    QTest::newRow("first pixel of the question") << kWindow << 0 << 35 << 1;
    QTest::newRow("the answer's line") << kWindow << 0 << 710 << 6;
    QTest::newRow("the picture's only pixel: the answer's") << kWindow << 0 << 711 << 6;
    QTest::newRow("past the last line") << kWindow << 0 << 712 << -1;
    // "#" ends with its line at 34, the two empty columns have only their lines at 35 and 36, and
    // the cells of column 3 start at 37. A line without cells counts for the nearest column to the
    // left that has some.
    QTest::newRow("two width-0 columns after #: the next one's cells") << QList<int>{20, 0, 0, 80} << 0 << 37 << 3;
    QTest::newRow("their lines belong to #") << QList<int>{20, 0, 0, 80} << 0 << 35 << 0;
    QTest::newRow("the second one's line too") << QList<int>{20, 0, 0, 80} << 0 << 36 << 0;
    QTest::newRow("scrolled: the question at the left") << kWindow << 1 << 14 << 1;
}

void TestGridLayout::columnAt()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, leftCol);
    QFETCH(int, x);
    QFETCH(int, column);
    QCOMPARE(Make(widths, leftCol).ColumnAt(x), column);
}

void TestGridLayout::sizingColumnAt_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("column");

    // The line after "А" stands at 416; its zone runs from 3 left to 4 right.
    QTest::newRow("on the line") << kWindow << 416 << 10 << 2;
    // The four cases around the line pin both ends of the zone: 413 and 420 still belong to it,
    // 412 and 421 no longer do.
    QTest::newRow("3 pixels left of it") << kWindow << 413 << 10 << 2;
    QTest::newRow("4 pixels left of it") << kWindow << 412 << 10 << -1;
    QTest::newRow("4 pixels right of it") << kWindow << 420 << 10 << 2;
    QTest::newRow("5 pixels right of it") << kWindow << 421 << 10 << -1;
    QTest::newRow("the title row's last pixel row") << kWindow << 416 << 19 << 2;
    QTest::newRow("below the title row") << kWindow << 416 << 20 << -1;
    QTest::newRow("on the frame") << kWindow << 416 << 1 << -1;
    // The answer's line at 710 and the width-0 picture's at 711: the nearer,
    // the later on a tie.
    QTest::newRow("the answer's own line") << kWindow << 710 << 10 << 6;
    // The zones of 710 and 711 overlap, so distance decides: 708 is 2 from the answer's line and 3
    // from the picture's, 713 the other way round.
    QTest::newRow("the picture's own line") << kWindow << 711 << 10 << 7;
    QTest::newRow("left of both: the answer") << kWindow << 708 << 10 << 6;
    QTest::newRow("right of both: the picture") << kWindow << 713 << 10 << 7;
    // Column 1 starts at 35 and its line falls at 835, beyond the last data pixel at 711, so there
    // is nothing to grab.
    QTest::newRow("a line past the data area") << QList<int>{20, 800} << 835 << 10 << -1;
    QTest::newRow("on the indicator") << kWindow << 12 << 10 << -1;
}

void TestGridLayout::sizingColumnAt()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, column);
    QCOMPARE(Make(widths).SizingColumnAt(x, y), column);
}

void TestGridLayout::rowsAndScrollBar_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("titleTextHeight");
    QTest::addColumn<bool>("hbar");
    QTest::addColumn<int>("fullRows");
    QTest::addColumn<int>("rowsTop");

    // Title 17 + its line, rows of 17 + a line: 221 pixels inside the frame.
    QTest::newRow("the window's grid") << kWindow << 225 << 13 << false << 11 << 20;
    // The widths add up to 691, one more than fits. The bar takes 16 of the 221 pixels; less 18
    // for the title, 187 are left, enough for 10 rows (179) but not for 11 (197).
    QTest::newRow("one pixel too wide: the scroll bar takes a row") << QList<int>{20, 300, 80, 80, 80, 80, 51, 0} << 225 << 13
                                                                   << true << 10 << 20;
    // The last row's line may fall outside: 12 rows take 12 * 18 - 1 pixels.
    QTest::newRow("exactly room for one more row") << kWindow << 225 + 12 << 13 << false << 12 << 20;
    QTest::newRow("one pixel short of it") << kWindow << 225 + 11 << 13 << false << 11 << 20;
    // Inside the frame 6 pixels remain, fewer than the title needs. The row count must still not
    // drop below 1.
    QTest::newRow("no room: still one") << kWindow << 10 << 13 << false << 1 << 20;
    // The title row is its text height plus 4: 25 + 4 and the line make 30, so rows start at 2 +
    // 30 = 32. Of the 221 pixels 191 remain, too few for 11 rows.
    QTest::newRow("a higher title font") << kWindow << 225 << 25 << false << 10 << 32;
}

void TestGridLayout::rowsAndScrollBar()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, height);
    QFETCH(int, titleTextHeight);
    QFETCH(bool, hbar);
    QFETCH(int, fullRows);
    QFETCH(int, rowsTop);
    const GridLayout layout = Make(widths, 0, QSize(730, height), {}, titleTextHeight);
    QCOMPARE(layout.HBarNeeded(), hbar);
    QCOMPARE(layout.FullRows(), fullRows);
    QCOMPARE(layout.RowsTop(), rowsTop);
    QCOMPARE(layout.RowAt(rowsTop), 0);
    // With rows from 20, row 3 starts at 20 + 3 * 18 = 74, and 73 is the line under row 2.
    QCOMPARE(layout.RowAt(layout.RowY(3) - 1), 2); // a row's line is that row's
    // The frame takes 2 pixels on each side and the vertical scroll bar's 16 come off in every
    // case; the height loses 16 only when the horizontal bar is needed.
    QCOMPARE(layout.DataRect(), QRect(2, 2, 730 - 4 - 16, std::max(0, height - 4 - (hbar ? 16 : 0))));
}

void TestGridLayout::leftColShowing_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("leftCol");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("maxLeftCol");

    QTest::newRow("all fit: nothing scrolls") << kWindow << 0 << 6 << 0 << 0;
    // 200-wide "А" and "Б": the answer fits once "#" and the question are away.
    QTest::newRow("the answer of wide columns") << kWide << 0 << 6 << 2 << 2;
    QTest::newRow("a column left of the first shown") << kWide << 2 << 0 << 0 << 2;
    // From left column 1, "А" covers 315 to 514, wholly in view, so the left column stays.
    QTest::newRow("already in view") << kWide << 1 << 2 << 1 << 2;
}

void TestGridLayout::leftColShowing()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, leftCol);
    QFETCH(int, column);
    QFETCH(int, expected);
    QFETCH(int, maxLeftCol);
    const GridLayout layout = Make(widths, leftCol);
    QCOMPARE(layout.LeftColShowing(column), expected);
    QCOMPARE(layout.MaxLeftCol(), maxLeftCol);
}

void TestGridLayout::topRowShowing_data()
{
    QTest::addColumn<int>("topRow");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("expected");

    // 11 whole rows.
    QTest::newRow("current in view") << 0 << 10 << 30 << 0;
    // The smallest scroll that shows row 15 makes it the last of 11: 15 - 11 + 1 = 5.
    QTest::newRow("current below: it becomes the bottom row") << 0 << 15 << 30 << 5;
    QTest::newRow("current above: it becomes the top row") << 10 << 3 << 30 << 3;
    // The last full page starts at 30 - 11 = 19, and row 25 is still in view from there. With 5
    // rows that limit is 0, whatever the top row was.
    QTest::newRow("never past the last full page") << 25 << 25 << 30 << 19;
    QTest::newRow("fewer rows than fit") << 3 << 2 << 5 << 0;
    // With -1 there is no row to bring into view, and 4 is within the limit of 19, so the top row
    // is kept.
    QTest::newRow("no current record") << 4 << -1 << 30 << 4;
}

void TestGridLayout::topRowShowing()
{
    QFETCH(int, topRow);
    QFETCH(int, currentRow);
    QFETCH(int, rowCount);
    QFETCH(int, expected);
    QCOMPARE(Make(kWindow).TopRowShowing(topRow, currentRow, rowCount), expected);
}

// No application object is created: the layout is worked out from plain numbers, without fonts or
// a screen.
QTEST_APPLESS_MAIN(TestGridLayout)
#include "tst_grid_layout.moc"
