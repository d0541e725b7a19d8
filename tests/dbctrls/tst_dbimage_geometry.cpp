// The picture box's geometry without a widget: the area inside the frame,
// where the picture stands (stretched, centred or at the top left), and the
// frame's edges snapped to whole device pixels at fractional scales.

#include "ui/controls/DBImageGeometry.h"

#include <QtTest>
#include <cmath>

class TestDBImageGeometry : public QObject
{
    Q_OBJECT

private slots:
    void clientArea_data();
    void clientArea();
    void pictureTarget_data();
    void pictureTarget();
    void edgeLine_data();
    void edgeLine();
    void snappedOnDevicePixels_data();
    void snappedOnDevicePixels();
};

void TestDBImageGeometry::clientArea_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QRect>("client");
    QTest::addColumn<bool>("frameFits");

    // The window's picture box: 105 by 105.
    QTest::newRow("window's box") << QRect(0, 0, 105, 105) << QRect(2, 2, 101, 101) << true;
    QTest::newRow("just the frame") << QRect(0, 0, 4, 4) << QRect(2, 2, 0, 0) << true;
    QTest::newRow("too narrow") << QRect(0, 0, 3, 50) << QRect(2, 2, -1, 46) << false;
    QTest::newRow("too low") << QRect(0, 0, 50, 3) << QRect(2, 2, 46, -1) << false;
}

void TestDBImageGeometry::clientArea()
{
    QFETCH(QRect, bounds);
    QFETCH(QRect, client);
    QFETCH(bool, frameFits);
    QCOMPARE(ImageClientArea(bounds), client);
    QCOMPARE(ImageFrameFits(bounds), frameFits);
}

void TestDBImageGeometry::pictureTarget_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<bool>("center");
    QTest::addColumn<QRect>("target");

    QTest::newRow("stretched fills") << QSize(10, 20) << true << true << QRect(2, 2, 101, 101);
    QTest::newRow("stretched ignores centre") << QSize(10, 20) << true << false << QRect(2, 2, 101, 101);
    QTest::newRow("top left at own size") << QSize(10, 20) << false << false << QRect(2, 2, 10, 20);
    // The area's centre pixel is (52, 52); an even size has one pixel more
    // left of it than right of it.
    QTest::newRow("centred odd") << QSize(11, 21) << false << true << QRect(47, 42, 11, 21);
    QTest::newRow("centred even") << QSize(10, 20) << false << true << QRect(48, 43, 10, 20);
    QTest::newRow("centred larger") << QSize(201, 301) << false << true << QRect(-48, -98, 201, 301);
    QTest::newRow("larger at top left") << QSize(201, 301) << false << false << QRect(2, 2, 201, 301);
}

void TestDBImageGeometry::pictureTarget()
{
    QFETCH(QSize, picture);
    QFETCH(bool, stretch);
    QFETCH(bool, center);
    QFETCH(QRect, target);
    QCOMPARE(PictureTarget(QRect(2, 2, 101, 101), picture, stretch, center), target);
}

void TestDBImageGeometry::edgeLine_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QRectF>("left");
    QTest::addColumn<QRectF>("top");
    QTest::addColumn<QRectF>("bottom");
    QTest::addColumn<QRectF>("right");

    // A 10 by 8 rectangle at (0, 0).
    QTest::newRow("scale 1") << 1.0 << QRectF(0, 0, 1, 7) << QRectF(0, 0, 9, 1) << QRectF(0, 7, 10, 1)
                             << QRectF(9, 0, 1, 8);
    QTest::newRow("scale 2") << 2.0 << QRectF(0, 0, 1, 7) << QRectF(0, 0, 9, 1) << QRectF(0, 7, 10, 1)
                             << QRectF(9, 0, 1, 8);
    // At 1.5, logical 1 is device 1.5, rounded to 2 (4/3 logical); logical 7
    // is 10.5, rounded to 11 (22/3); logical 9 is 13.5, rounded to 14 (28/3).
    QTest::newRow("scale 1.5") << 1.5 << QRectF(QPointF(0, 0), QPointF(4.0 / 3, 22.0 / 3))
                               << QRectF(QPointF(0, 0), QPointF(28.0 / 3, 4.0 / 3))
                               << QRectF(QPointF(0, 22.0 / 3), QPointF(10, 8)) << QRectF(QPointF(28.0 / 3, 0), QPointF(10, 8));
}

void TestDBImageGeometry::edgeLine()
{
    QFETCH(qreal, scale);
    QFETCH(QRectF, left);
    QFETCH(QRectF, top);
    QFETCH(QRectF, bottom);
    QFETCH(QRectF, right);
    const TEdgeLine line = EdgeLine(QRect(0, 0, 10, 8), scale);
    QCOMPARE(line.left, left);
    QCOMPARE(line.top, top);
    QCOMPARE(line.bottom, bottom);
    QCOMPARE(line.right, right);
}

void TestDBImageGeometry::snappedOnDevicePixels_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.25") << 1.25;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("1.75") << 1.75;
    QTest::newRow("2") << 2.0;
}

void TestDBImageGeometry::snappedOnDevicePixels()
{
    // Every edge lands on a whole device pixel, and two rectangles that
    // meet in logical pixels meet on the device too.
    QFETCH(qreal, scale);
    const auto whole = [scale](qreal v) { return std::abs(v * scale - std::round(v * scale)) < 1e-9; };
    for (int x = 0; x < 12; ++x) {
        const QRectF a = SnappedRect(QRect(x, 3, 5, 7), scale);
        const QRectF b = SnappedRect(QRect(x + 5, 3, 4, 7), scale);
        QVERIFY(whole(a.left()) && whole(a.right()) && whole(a.top()) && whole(a.bottom()));
        QCOMPARE(a.right(), b.left());
        QVERIFY(std::abs(a.left() - x) <= 0.5 / scale + 1e-9);
    }
}

QTEST_APPLESS_MAIN(TestDBImageGeometry)
#include "tst_dbimage_geometry.moc"
