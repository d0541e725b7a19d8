// The application shell: the error box text and caption, silent errors, the
// title rule, the last-resort text, and the exit codes of a real run.

#include "app/Application.h"
#include "base/Exception.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>

// Checks the application shell in two ways. Text rules, title, icon and error reporting are tested
// inside this process, on the TApplication that main builds before the tests start. Exit codes
// need a whole run, so the last three tests start a child program, choose its behaviour by an
// argument and read its output. An error box blocks its caller, so a timer set beforehand has to
// look at it and press OK.
class tst_Application : public QObject
{
    Q_OBJECT

private slots:
    // The rows fit one rule on the last character: a full stop is added when its code is above
    // that of '.'. Letters, digits, ':' and '?' are above it; '!', ')', the apostrophe, the space
    // and the line break are below. An empty message stays empty.
    void errorBoxFullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << QStringLiteral("Record not found") << QStringLiteral("Record not found.");
        QTest::newRow("question mark") << QStringLiteral("Why?") << QStringLiteral("Why?.");
        QTest::newRow("digit") << QStringLiteral("Code 5") << QStringLiteral("Code 5.");
        QTest::newRow("colon") << QStringLiteral("Reason:") << QStringLiteral("Reason:.");
        QTest::newRow("cyrillic") << QStringLiteral("Помилка") << QStringLiteral("Помилка.");
        QTest::newRow("full stop") << QStringLiteral("Done.") << QStringLiteral("Done.");
        QTest::newRow("exclamation") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
        QTest::newRow("parenthesis") << QStringLiteral("(Memo)") << QStringLiteral("(Memo)");
        QTest::newRow("apostrophe") << QStringLiteral("Field 'X'") << QStringLiteral("Field 'X'");
        QTest::newRow("space") << QStringLiteral("trailing ") << QStringLiteral("trailing ");
        QTest::newRow("line break") << QStringLiteral("line\n") << QStringLiteral("line\n");
        QTest::newRow("empty") << QString() << QString();
    }
    void errorBoxFullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TApplication::ErrorBoxText(message), shown);
    }

    // The folder is cut at either kind of slash, the name ends at its first dot, and all but the
    // first character become lower case. So QUIZ.EXE gives "Quiz", while quizBANK keeps its small
    // q.
    void titleFromFileName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("upper case") << QStringLiteral("C:\\Apps\\QUIZ.EXE") << QStringLiteral("Quiz");
        QTest::newRow("mixed") << QStringLiteral("Editor.exe") << QStringLiteral("Editor");
        QTest::newRow("first dot cuts") << QStringLiteral("/opt/my.questions.exe") << QStringLiteral("my");
        QTest::newRow("posix") << QStringLiteral("/usr/bin/Quizbank") << QStringLiteral("Quizbank");
        QTest::newRow("first keeps case") << QStringLiteral("quizBANK") << QStringLiteral("quizbank");
    }
    void titleFromFileName()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QCOMPARE(TApplication::TitleFromFileName(file), title);
    }

    void titleComesFromTheRunningProgram()
    {
        // The first character keeps its case.
        QCOMPARE(Application->Title(), QStringLiteral("tst_application"));
    }

    void applicationIconIsTheMainIconInEverySize()
    {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        QList<QSize> sizes = icon.availableSizes();
        // Sorted by width so that the comparison does not depend on the order in which the icon
        // lists its sizes.
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        const QList<QSize> expected = {QSize(16, 16), QSize(24, 24),   QSize(32, 32),  QSize(48, 48),
                                       QSize(64, 64), QSize(128, 128), QSize(256, 256)};
        QCOMPARE(sizes, expected);
        for (const QSize &size : expected)
            QCOMPARE(icon.pixmap(size).size(), size);

        // At 32 by 32 pixels the window shows the resource MAINICON itself.
        const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        // Both sides are converted to the same pixel format, because QImages of different formats
        // compare as unequal.
        QCOMPARE(image, QImage(QStringLiteral(":/MAINICON.xpm")).convertToFormat(QImage::Format_ARGB32));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        // More than one colour means the image is not blank. The upper limit of 16 counts
        // transparent pixels as a colour too, since each value includes alpha.
        QVERIFY(colours.size() > 1);
        QVERIFY(colours.size() <= 16);
    }

    void lastResortText()
    {
        const EDatabaseError e(QStringLiteral("Field 'X' not found"));
        const QString text = TApplication::LastResortText(e);
        // The module name may contain no slash, so a full path would not match. The address must
        // be exactly eight upper-case hexadecimal digits.
        static const QRegularExpression re(QStringLiteral(
            "^Exception EDatabaseError in module ([^/\\r\\n]+) at ([0-9A-F]{8})\\.\\r\\nField 'X' not found\\.\\r\\n$"));
        const auto m = re.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        // The error was made in this test program, so its module is named.
        QCOMPARE(m.captured(1), QStringLiteral("tst_application"));
        // Here the full stop follows every message not ending in one.
        QVERIFY(TApplication::LastResortText(Exception(QStringLiteral("Why?"))).contains(u"Why?.\r\n"_qs));
        QVERIFY(TApplication::LastResortText(Exception(QStringLiteral("Done."))).endsWith(u"\r\nDone.\r\n"_qs));
        // An empty message gets no full stop of its own: the one matched here ends the address
        // line, and an empty line follows.
        QVERIFY(TApplication::LastResortText(Exception(QString())).endsWith(u".\r\n\r\n"_qs));
    }

    void reportedErrorShowsBoxWithTitle()
    {
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::WindowModality modality = Qt::NonModal;
        // ReportError returns only when the box is closed, so the timer is set first and fires
        // inside the box's own event loop. The captured locals are still alive at that point.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            modality = box->windowModality();
            QCOMPARE(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        });
        Application->ReportError(EDatabaseError(QStringLiteral("ADOTable1: Dataset not in edit or insert mode")));
        QCOMPARE(caption, Application->Title());
        QCOMPARE(text, QStringLiteral("ADOTable1: Dataset not in edit or insert mode."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(modality, Qt::ApplicationModal);
    }

    void abortIsSilent()
    {
        bool boxSeen = false;
        // If a box did appear, it is closed here, so the test fails instead of hanging.
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxSeen = true;
                box->button(QMessageBox::Ok)->click();
            }
        });
        // A derived class shows that silence covers the descendants of EAbort as well, not just
        // the exact type.
        class EMyAbort : public EAbort { public: using EAbort::EAbort; };
        Application->ReportError(EAbort(QStringLiteral("Operation aborted")));
        Application->ReportError(EMyAbort(QStringLiteral("derived")));
        // Gives the zero timer its turn before the check, and before boxSeen, which it refers to,
        // goes out of scope.
        QTest::qWait(20);
        QVERIFY(!boxSeen);
    }

    void failedBuildEndsWithExitCode1AfterTheLastResortBox()
    {
        QProcess child;
        child.start(QStringLiteral(APPSHELL_CHILD), {QStringLiteral("broken")});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        // Exactly one line is expected: the box, with no SHOWN, as the window never came up.
        const QStringList boxes = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith(u"BOX[Application Error][Exception EPropertyError in module "_qs), qPrintable(out));
        // The child percent-encodes the box text but leaves spaces alone, so "\r\n" arrives as
        // %0D%0A and the whole box stays on one line.
        QVERIFY2(boxes[0].contains(u"Property Colour does not exist.%0D%0A]"_qs), qPrintable(out));
    }

    void closingTheWindowEndsWithExitCode0()
    {
        QProcess child;
        child.start(QStringLiteral(APPSHELL_CHILD), {QStringLiteral("close")});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        // The child prints SHOWN once the window is visible and only then closes it, so a run that
        // ended early would not pass.
        QVERIFY2(out.startsWith(u"SHOWN"_qs), qPrintable(out));
        QVERIFY2(!out.contains(u"BOX["_qs), qPrintable(out));
    }

    void terminationSignalEndsWithExitCode0()
    {
        QProcess child;
        // The child has no special case for this word: it builds the valid window and leaves it
        // open until the signal arrives.
        child.start(QStringLiteral(APPSHELL_CHILD), {QStringLiteral("idle")});
        QVERIFY(child.waitForStarted());
        // Time for the child to start up and reach its message loop; waitForStarted only tells
        // that the process exists.
        QTest::qWait(1500);
        child.terminate(); // the session ends: the window consents
        QVERIFY(child.waitForFinished(30000));
        // A process killed by the signal itself would be reported as CrashExit, so this shows that
        // the child ended through its own code.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    // Built here because a standard QtTest main would create a plain QApplication, and the tests
    // need the title and icon of this one.
    TApplication application(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
