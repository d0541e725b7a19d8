// The window under a real window manager (run by with-window-manager.sh on a
// virtual X display): it is shown once, at its stored outer place and size,
// and is not resized after it appeared.

#include "WindowFixture.h"

#include "app/Application.h"
#include "ui/Unit1.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QTest>

namespace {

// The client sizes the window had from its first show on.
class SizeLog : public QObject
{
public:
    QList<QSize> sizes;
    bool shown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        auto *w = static_cast<QWidget *>(watched);
        if (e->type() == QEvent::Show && !shown) {
            shown = true;
            sizes << w->size();
        } else if (e->type() == QEvent::Resize && shown) {
            const QSize s = static_cast<QResizeEvent *>(e)->size();
            if (sizes.isEmpty() || sizes.last() != s)
                sizes << s;
        }
        return false;
    }
};

} // namespace

class tst_FirstShow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X display with a window manager (with-window-manager.sh)");
    }

    void shownOnceAtItsStoredOuterGeometry()
    {
        WindowFixture f;
        TForm1 *form = f.Build();
        SizeLog log;
        form->Widget()->installEventFilter(&log);
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form->Widget()));
        QTest::qWait(600); // past any late correction
        const QRect frame = form->Widget()->frameGeometry();
        const QRect client = form->Widget()->geometry();
        QVERIFY2(frame != client, "the window manager framed the window");
        QCOMPARE(frame.size(), QSize(837, 567));
        QCOMPARE(frame.topLeft(), QPoint(199, 52));
        // One size from the first show on: the client area inside the frame.
        QStringList seen;
        for (const QSize &size : log.sizes)
            seen << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QVERIFY2(log.sizes == QList<QSize>{client.size()}, qPrintable(seen.join(u", ")));
    }
};

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    tst_FirstShow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firstshow.moc"
