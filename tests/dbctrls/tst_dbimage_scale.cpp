// The picture box's frame on screens of another scale (QT_SCALE_FACTOR, set
// by the test's registration): the 2-pixel frame is drawn whole, and the
// picture fills the area inside it and never paints over it, whatever the
// box's size.

#include "BankWindow.h"

#include "store/picture/Graphics.h"

#include <QImage>

using bankwindow::BankWindow;
using bankwindow::Question;

namespace {

// 4 x 2 pixels: the left half red, the right half blue.
QByteArray RedBlue()
{
    return MakeBitmap24(4, 2, [](int x, int) { return x < 2 ? 0xff0000u : 0x0000ffu; });
}


} // namespace

class TestDBImageScale : public QObject
{
    Q_OBJECT

private slots:
    void frameIsNeverPaintedOver_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("focused");
        QTest::newRow("100 x 60") << QSize(100, 60) << false;
        QTest::newRow("the window's 697 x 161") << QSize(697, 161) << false;
        QTest::newRow("odd 101 x 61") << QSize(101, 61) << false;
        QTest::newRow("odd 101 x 61, focused") << QSize(101, 61) << true;
    }
    void frameIsNeverPaintedOver()
    {
        QFETCH(QSize, size);
        QFETCH(bool, focused);
        BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
        w.image->SetBounds(24, 136, size.width(), size.height());
        if (focused) {
            QVERIFY(w.Show());
            w.image->Widget()->setFocus();
            QVERIFY(w.image->Widget()->hasFocus());
        }
        w.table->Open();
        QVERIFY(w.image->Picture()->Bitmap());
        const QImage g = w.image->Widget()->grab().toImage();
        const qreal scale = g.devicePixelRatio();
        QCOMPARE(scale, qgetenv("QT_SCALE_FACTOR").isEmpty() ? 1.0 : qgetenv("QT_SCALE_FACTOR").toDouble());
        // The frame: the outer 2 logical pixels on each side, its edges at
        // the nearest device pixel.
        const int wd = g.width(), ht = g.height();
        auto inBand = [scale](int device, int logicalSize) {
            return device < qFloor(2 * scale + 0.5) || device >= qFloor((logicalSize - 2) * scale + 0.5);
        };
        // Every pixel of it shows one of the sunken frame's four colours.
        const QPalette pal = w.image->Widget()->palette();
        const QList<QRgb> frameColours{pal.dark().color().rgba(), pal.shadow().color().rgba(), pal.light().color().rgba(),
                                       pal.midlight().color().rgba()};
        int covered = 0;
        QString first;
        for (int y = 0; y < ht; ++y) {
            for (int x = 0; x < wd; ++x) {
                const bool inFrame = inBand(x, size.width()) || inBand(y, size.height());
                if (inFrame && !frameColours.contains(g.pixel(x, y))) {
                    if (!covered++)
                        first = QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(g.pixel(x, y), 8, 16, QLatin1Char('0'));
                }
            }
        }
        QVERIFY2(covered == 0, qPrintable(QStringLiteral("%1 frame pixels not of the frame, first %2").arg(covered).arg(first)));
        // Inside the frame the picture is there: red on the left, blue on the right.
        const int inner = qCeil((focused ? 4 : 3) * scale);
        QCOMPARE(g.pixel(inner, ht / 2) & 0xffffff, 0xff0000u);
        QCOMPARE(g.pixel(qFloor((size.width() - (focused ? 4 : 3)) * scale), ht / 2) & 0xffffff, 0x0000ffu);
    }
};

QTEST_MAIN(TestDBImageScale)
#include "tst_dbimage_scale.moc"
