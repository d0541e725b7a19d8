// Runs InitializeApplication, CreateMainWindow and RunMessageLoop on a small
// window. argv[1] picks the case:
//   broken  - the window's definition names a property that does not exist,
//             so building fails and the last-resort box comes up;
//   close   - the window builds, shows, and is closed by its close box.
// Every box is answered from a timer; its caption and text go to stdout.

#include "app/Application.h"
#include "base/Exception.h"
#include "base/Reader.h"
#include "ui/controls/Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace {

QString g_case;

class TChildForm : public TForm
{
public:
    explicit TChildForm(TComponent *owner)
        : TForm(owner)
    {
        const QString definition = g_case == u"broken"
            ? QStringLiteral("object Form1: TChildForm\n  Caption = 'Child'\n  Colour = clBtnFace\nend\n")
            : QStringLiteral("object Form1: TChildForm\n  Left = 10\n  Top = 10\n  Width = 200\n  Height = 100\n  Caption = 'Child'\nend\n");
        TReader::ReadRootComponent(this, definition);
    }
    const char *ClassName() const override { return "TChildForm"; }
};

TChildForm *Form1 = nullptr;

void AnswerBoxes()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::printf("BOX[%s][%s]\n", qPrintable(box->windowTitle()), box->text().toUtf8().toPercentEncoding(" ").constData());
            std::fflush(stdout);
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (g_case == u"close" && Form1 && Form1->Widget()->isVisible()) {
            std::printf("SHOWN\n");
            std::fflush(stdout);
            Form1->Close();
        }
    });
    timer->start(50);
}

} // namespace

int main(int argc, char *argv[])
{
    g_case = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    TApplication application(argc, argv);
    TReader::RegisterClass(QStringLiteral("TChildForm"), [](TComponent *owner, TComponent *) { return new TChildForm(owner); });
    AnswerBoxes();
    InitializeApplication();
    CreateMainWindow(Form1);
    RunMessageLoop();
    return application.ExitCode();
}
