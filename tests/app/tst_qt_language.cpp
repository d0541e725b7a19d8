// Qt's own texts follow the user's language (Ukrainian here, from LANG, with
// Qt's translations installed), while the system's own messages and captions
// keep their exact wording.

#include "app/Application.h"
#include "base/Exception.h"
#include "ui/controls/LoginDialog.h"
#include "ui/controls/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

// The texts of every button and label of the modal dialog that opens while
// `run` runs; the dialog is then closed with Escape.
QStringList TextsOfModal(const std::function<void()> &run)
{
    QStringList texts;
    QTimer poll;
    poll.setInterval(20);
    // The dialog blocks inside run(), so its texts are gathered from a timer tick within the
    // dialog's own event loop. Ticks that find no visible modal window do nothing and leave the
    // timer running, which catches a dialog that is slow to appear.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before the texts are read and Escape is sent, so the result holds the texts of
        // one dialog, once.
        poll.stop();
        texts << modal->windowTitle();
        for (const QAbstractButton *b : modal->findChildren<QAbstractButton *>())
            if (b->isVisible())
                texts << b->text();
        for (const QLabel *l : modal->findChildren<QLabel *>())
            if (l->isVisible())
                texts << l->text();
        // Escape ends the dialog's loop, and run() then returns with the refused result that the
        // file and login tests check.
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    // The timer has to be running before run() blocks. If run() opens no dialog, the returned list
    // is empty and the checks on it fail.
    poll.start();
    run();
    return texts;
}

} // namespace

class tst_QtLanguage : public QObject
{
    Q_OBJECT

private slots:
    // Checks the precondition of the file dialog test: without a Ukrainian locale its expected
    // texts could not appear.
    void theUsersLanguageIsUkrainian() { QCOMPARE(QLocale().language(), QLocale::Ukrainian); }

    void fileDialogSpeaksTheUsersLanguage()
    {
        TOpenDialog dialog(nullptr);
        const QStringList texts = TextsOfModal([&] { QVERIFY(!dialog.Execute()); });
        QVERIFY2(texts.contains(QStringLiteral("Скасувати")), qPrintable(texts.join(u'|')));
        // text() returns the raw caption with its shortcut mark, so the expected string keeps the
        // ampersand. The joined list serves as the failure message.
        QVERIFY2(texts.contains(QStringLiteral("&Відкрити")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("&Ім'я файлу:")), qPrintable(texts.join(u'|')));
        QVERIFY2(!texts.contains(QStringLiteral("Cancel")), qPrintable(texts.join(u'|')));
    }

    void loginDialogKeepsItsWording()
    {
        QString user, password;
        const QStringList texts = TextsOfModal([&] { QVERIFY(!LoginDialogEx(QStringLiteral("bank"), user, password, false)); });
        // "Cancel" is wanted here although the file dialog must not show it, which proves that
        // Qt's translation leaves this dialog's captions alone.
        for (const char *own : {"Database Login", "&OK", "Cancel", "&User Name:", "&Password:", "Database:"})
            QVERIFY2(texts.contains(QString::fromUtf8(own)), qPrintable(QString::fromUtf8(own) + QStringLiteral(" in ") + texts.join(u'|')));
    }

    void errorBoxKeepsItsMessage()
    {
        const QStringList texts =
            TextsOfModal([&] { Application->ShowErrorBox(Exception(QStringLiteral("Cannot open file"))); });
        QVERIFY2(texts.contains(QStringLiteral("tst_qt_language")), qPrintable(texts.join(u'|')));
        // The message goes in without a full stop and is shown with one: "Cannot open file"
        // becomes "Cannot open file."
        QVERIFY2(texts.contains(QStringLiteral("Cannot open file.")), qPrintable(texts.join(u'|')));
    }
};

int main(int argc, char *argv[])
{
    // The tests need this application class, which QTEST_MAIN would not create. It is built before
    // the test object and outlives the run.
    TApplication application(argc, argv);
    tst_QtLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qt_language.moc"
