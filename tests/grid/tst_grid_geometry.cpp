// The grid's pixel geometry, read from a grab of the real widget: frame,
// indicator column, title and row heights, grid lines at the x that the
// column widths give, their colours, text margins and alignment, the
// indicator glyph and the highlight. Built a second time for a screen of
// device pixel ratio 2, where the layout keeps its logical pixels.

#include "GridFixture.h"

#include <QFontMetrics>

using namespace gridtest;

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kBlack(0, 0, 0);

class Shot
{
public:
    explicit Shot(QWidget *w) : m_img(w->grab().toImage()), m_dpr(m_img.devicePixelRatio()) {}
    // The colour of logical pixel (x, y): every device pixel of it must agree.
    QColor At(int x, int y) const
    {
        const int n = int(m_dpr);
        const QColor c = m_img.pixelColor(int(x * m_dpr), int(y * m_dpr));
        for (int dx = 0; dx < n; ++dx)
            for (int dy = 0; dy < n; ++dy)
                if (m_img.pixelColor(int(x * m_dpr) + dx, int(y * m_dpr) + dy) != c)
                    return QColor(); // a pixel split between colours
        return c;
    }
    // Whether any device pixel of the logical rectangle is darker than mid-grey.
    bool Ink(const QRect &r) const { return InkSpan(r).first >= 0; }
    // Leftmost and rightmost logical x holding dark pixels, -1 when none.
    QPair<int, int> InkSpan(const QRect &r) const
    {
        int lo = -1, hi = -1;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (m_img.pixelColor(int(x * m_dpr), int(y * m_dpr)).lightness() < 100) {
                    if (lo < 0)
                        lo = x;
                    hi = x;
                }
        return {lo, hi};
    }
    qreal Dpr() const { return m_dpr; }

private:
    QImage m_img;
    qreal m_dpr;
};

} // namespace

class TestGridGeometry : public QObject
{
    Q_OBJECT

private slots:
    void windowFontHasTextHeight13();
    void gridLinesStandWhereTheWidthsPutThem_data();
    void gridLinesStandWhereTheWidthsPutThem();
    void rowsAre17PixelsWithTheWindowFont();
    void frameAndIndicatorColumn();
    void textMarginsAndAlignment();
    void indicatorGlyphAndHighlightFollowTheCurrentRecord();
    void largerTitleFontMakesTheTitleRowHigher();
};

void TestGridGeometry::windowFontHasTextHeight13()
{
    QCOMPARE(QFontMetrics(TFontSpec().ToQFont()).height(), 13);
}

void TestGridGeometry::gridLinesStandWhereTheWidthsPutThem_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("the window's widths") << WindowWidths();
    QTest::newRow("А widened to 120") << QList<int>{20, 300, 120, 80, 80, 80, 50, 0};
    QTest::newRow("two width-0 columns in the middle") << QList<int>{20, 0, 0, 80, 80, 80, 50, 30};
}

void TestGridGeometry::gridLinesStandWhereTheWidthsPutThem()
{
    QFETCH(QList<int>, widths);
    Fixture f(5);
    f.Open(WindowColumns(), widths);
    const Shot shot(f.W());
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(shot.Dpr(), 2.0);
    const int titleY = 10;    // inside the title row
    const int rowY = 20 + 18; // first pixel row of data row 1 (not current)
    const int right = 2 + 710; // data area ends before the vertical scroll bar
    QCOMPARE(shot.At(13, titleY), kBlack); // the indicator column's line
    QCOMPARE(shot.At(13, rowY + 5), kBlack);
    for (int i = 0; i < widths.size(); ++i) {
        const int line = LineX(widths, i);
        if (line >= right)
            break;
        QCOMPARE(shot.At(line, titleY), kBlack);
        QCOMPARE(shot.At(line, rowY), kSilver);
        QCOMPARE(shot.At(line, rowY + 16), kSilver);
        if (widths[i] > 0) {
            // The cells on both sides of the line are not line.
            QCOMPARE(shot.At(line - 1, rowY), SystemColor(clWindow));
            QCOMPARE(shot.At(line - widths[i], rowY), SystemColor(clWindow));
        }
    }
}

void TestGridGeometry::rowsAre17PixelsWithTheWindowFont()
{
    Fixture f(5);
    f.Open();
    const Shot shot(f.W());
    const int x = LineX(WindowWidths(), 1) + 40;
    // Title row: pixel rows 2..18, its line at 19; data rows 17 high, each
    // followed by its line: 37, 55, 73, ...
    QCOMPARE(shot.At(x, 19), kBlack);
    for (int row = 0; row < 5; ++row) {
        const int line = 20 + 17 + row * 18;
        QCOMPARE(shot.At(x, line), kSilver);
        QCOMPARE(shot.At(x, line - 1), SystemColor(clWindow));
        QCOMPARE(shot.At(x, line + 1), SystemColor(clWindow));
    }
    // No sixth record: no line after it.
    QCOMPARE(shot.At(x, 20 + 17 + 5 * 18), SystemColor(clWindow));
    QCOMPARE(f.grid->VisibleRowCount(), 11);
}

void TestGridGeometry::frameAndIndicatorColumn()
{
    Fixture f(5);
    f.Open();
    const Shot shot(f.W());
    // Two frame pixels, darker than the face, then the first cell.
    QVERIFY(shot.At(0, 50).lightness() < SystemColor(clBtnFace).lightness());
    QCOMPARE(shot.At(1, 50), kBlack);
    QVERIFY(shot.At(2, 50) != kBlack);
    QVERIFY(shot.At(50, 1) == kBlack);
    QVERIFY(shot.At(50, 2) != kBlack);
    // Indicator cells are face-coloured (raised), 11 pixels wide.
    QCOMPARE(shot.At(6, 20 + 18 + 3), SystemColor(clBtnFace));
    QCOMPARE(shot.At(12, 20 + 18 + 3).lightness() <= SystemColor(clBtnFace).lightness(), true);
    QCOMPARE(shot.At(13, 20 + 18 + 3), kBlack);
    // Lines between indicator cells are black.
    QCOMPARE(shot.At(6, 37), kBlack);
    // The title cells are face-coloured too.
    QCOMPARE(shot.At(LineX(WindowWidths(), 1) - 3, 15), SystemColor(clBtnFace));
}

void TestGridGeometry::textMarginsAndAlignment()
{
    Fixture f(QStringLiteral("CREATE TABLE \"Одна відповідь\" (\"#\" INTEGER PRIMARY KEY, \"Текст\" VARCHAR(20))"),
              QStringLiteral("INSERT INTO \"Одна відповідь\" (\"Текст\") VALUES ('W'), ('W'), ('WWWWWWWWWWWWWWWWWWWW')"));
    const QList<int> widths = {40, 40};
    f.Open({QStringLiteral("#"), QStringLiteral("Текст")}, widths);
    f.other->setFocus();
    QTRY_VERIFY(f.other->hasFocus());
    const Shot shot(f.W());
    const int numLeft = LineX(widths, -1) + 1, numRight = LineX(widths, 0) - 1;
    const int txtLeft = LineX(widths, 0) + 1, txtRight = LineX(widths, 1) - 1;
    // Row 1: the number 2 right-aligned against a 2-pixel margin, the text
    // left-aligned after one.
    const QRect num(numLeft, 38, numRight - numLeft + 1, 17);
    const auto n = shot.InkSpan(num);
    QVERIFY(n.first > numLeft + 20);
    QVERIFY2(n.second <= numRight - 2 && n.second >= numRight - 4, qPrintable(QString::number(n.second)));
    const auto t = shot.InkSpan(QRect(txtLeft, 38, txtRight - txtLeft + 1, 17));
    QVERIFY2(t.first >= txtLeft + 2 && t.first <= txtLeft + 3, qPrintable(QString::number(t.first)));
    // Row 2: a long text is clipped to its cell: nothing past its line.
    const auto clipped = shot.InkSpan(QRect(txtLeft, 56, 60, 17));
    QVERIFY(clipped.second < txtRight + 1);
    QVERIFY(clipped.second >= txtRight - 1);
    // Title: left-aligned with the 2-pixel margin.
    const auto title = shot.InkSpan(QRect(txtLeft, 3, txtRight - txtLeft, 15));
    QVERIFY2(title.first >= txtLeft + 2 && title.first <= txtLeft + 3, qPrintable(QString::number(title.first)));
}

void TestGridGeometry::indicatorGlyphAndHighlightFollowTheCurrentRecord()
{
    Fixture f(5);
    f.Open();
    const QRect row0(3, 21, 9, 15), row2(3, 21 + 36, 9, 15);
    {
        const Shot shot(f.W());
        QVERIFY(shot.Ink(row0));
        QVERIFY(!shot.Ink(row2));
        QCOMPARE(shot.At(15, 21), SystemColor(clHighlight)); // focused: the selected cell
    }
    f.table->MoveBy(2);
    f.other->setFocus();
    QTRY_VERIFY(f.other->hasFocus());
    {
        const Shot shot(f.W());
        QVERIFY(!shot.Ink(row0));
        QVERIFY(shot.Ink(row2));
        QCOMPARE(shot.At(15, 21 + 36), SystemColor(clWindow)); // unfocused: no highlight
    }
}

void TestGridGeometry::largerTitleFontMakesTheTitleRowHigher()
{
    Fixture f(5);
    f.Open();
    TFontSpec big;
    big.height = -16;
    f.grid->SetTitleFont(big);
    const int th = QFontMetrics(big.ToQFont()).height() + 4;
    const Shot shot(f.W());
    const int x = LineX(WindowWidths(), 1) + 40;
    QCOMPARE(shot.At(x, 2 + th), kBlack);
    QCOMPARE(shot.At(x, 2 + th + 1 + 17), kSilver);
}

int main(int argc, char **argv)
{
#ifdef QB_GRID_SCALE
    qputenv("QT_SCALE_FACTOR", QB_GRID_SCALE);
#endif
    QApplication app(argc, argv);
    TestGridGeometry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_grid_geometry.moc"
