// Runs the program's own three start steps on the question editor window
// (the real TForm1 over the bank in $XDG_DATA_HOME), with a timer that plays
// the user from the command line and writes what it sees to stdout:
//   login       answer every login dialog with the default account ("LOGIN")
//   hold-login  leave the first login dialog up ("LOGIN")
//   hold-box    leave the first message box up ("BOX[caption][text]");
//               without it every box is answered and written down: with
//               the button of the next answer:TEXT, else OK or its default
//   answer:TEXT the button (its text without "&") the next box gets
//   wait-edit   once the table is being edited or inserted into ("EDITING")
//   type:TEXT   once the window is active, type TEXT at the end of DBMemo1
//               ("TYPED" when done)
// The test that starts it ends it by a signal and checks the exit code and
// the bank.

#include "app/Application.h"
#include "ui/Unit1.h"
#include "store/ado/ADODB.h"
#include "ui/controls/DBCtrls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

void Say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void TypeInto(QWidget *w, const QString &text)
{
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

void PlayUser(const QStringList &script)
{
    const bool holdLogin = script.contains(u"hold-login"_qs);
    const bool holdBox = script.contains(u"hold-box"_qs);
    const bool waitEdit = script.contains(u"wait-edit"_qs);
    QString typed;
    QStringList answers;
    for (const QString &s : script) {
        if (s.startsWith(u"type:"))
            typed = s.mid(5);
        if (s.startsWith(u"answer:"))
            answers << s.mid(7);
    }
    bool editSaid = false;
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [=]() mutable {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->isVisible()) {
            if (box->property("seen").toBool())
                return;
            box->setProperty("seen", true);
            Say(QStringLiteral("BOX[%1][%2]").arg(box->windowTitle(), box->text()));
            if (holdBox)
                return;
            QAbstractButton *chosen = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok) : box->defaultButton();
            if (!answers.isEmpty()) {
                const QString wanted = answers.takeFirst();
                for (QAbstractButton *b : box->buttons())
                    if (b->text().remove(u'&') == wanted)
                        chosen = b;
            }
            if (chosen)
                chosen->click();
            return;
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible()
            && dialog->windowTitle() == u"Database Login") {
            if (dialog->property("seen").toBool())
                return;
            dialog->setProperty("seen", true);
            Say(QStringLiteral("LOGIN"));
            if (holdLogin)
                return;
            if (auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("UserName")))
                user->setText(QStringLiteral("Admin"));
            dialog->accept();
            return;
        }
        if (!Form1 || !Form1->Widget() || !Form1->Widget()->isVisible())
            return;
        if (waitEdit && !editSaid && Form1->ADOTable1 && Form1->ADOTable1->State() != dsBrowse
            && Form1->ADOTable1->State() != dsInactive) {
            editSaid = true;
            Say(QStringLiteral("EDITING"));
        }
        if (!typed.isEmpty() && Form1->Widget()->isActiveWindow()) {
            QWidget *editor = Form1->DBMemo1->Widget();
            editor->setFocus();
            QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(editor, &end);
            TypeInto(editor, typed);
            typed.clear();
            Say(QStringLiteral("TYPED"));
        }
    });
    timer->start(20);
}

} // namespace

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    QStringList script;
    for (int i = 1; i < argc; ++i)
        script << QString::fromLocal8Bit(argv[i]);
    PlayUser(script);
    InitializeApplication();
    CreateMainWindow(Form1);
    RunMessageLoop();
    return application.ExitCode();
}
