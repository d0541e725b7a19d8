#include "Application.h"
#include "AppIcon.h"
#include "QtTranslations.h"

#include "base/Exception.h"
#include "store/db/DbLayer.h"
#include "store/providers/StoreProviders.h"
#include "ui/controls/Controls.h"
#include "ui/controls/Forms.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

TApplication *Application = nullptr;

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here: wake the GUI thread.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Qt's application object; the loop's own net for an error that a window's
// message handling did not catch.
class QbQtApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const Exception &e) {
            if (Application)
                Application->ReportError(e);
        } catch (const std::exception &e) {
            if (Application)
                Application->ReportError(ToException(e));
        }
        return false;
    }
};

} // namespace

// The application icon, compiled into this library as the resource MAINICON,
// and its other sizes.
static void InitAppResource() { Q_INIT_RESOURCE(app); }

struct TApplication::Private
{
    std::unique_ptr<QbQtApplication> qt;
    TForm *mainForm = nullptr;
    bool terminated = false;
    bool running = false; // the message loop has started
    bool ending = false;  // the session ends: errors go to standard error, never a box
    bool endSaid = false; // an error of start-up was written after the session ended
    bool dbInitialized = false;
    bool cleanedUp = false;
    int exitCode = 0;
    QSocketNotifier *signalNotifier = nullptr;
};

TApplication::TApplication(int &argc, char **argv)
    : TComponent(nullptr)
    , d(std::make_unique<Private>())
{
    Application = this;
    d->qt = std::make_unique<QbQtApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InitAppResource();
    QApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(QB_APP_ID));
    InstallQtTranslations(*d->qt);
    SetErrorHandler([this](const Exception &e, TComponent *sender) { ReportError(e, sender); });
}

TApplication::~TApplication()
{
    Cleanup();
    if (Application == this)
        Application = nullptr;
}

QString TApplication::TitleFromFileName(const QString &fileName)
{
    QString name = fileName;
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString TApplication::Title() const
{
    return TitleFromFileName(QCoreApplication::applicationFilePath());
}

TForm *TApplication::MainForm() const { return d->mainForm; }
bool TApplication::Terminated() const { return d->terminated; }
int TApplication::ExitCode() const { return d->exitCode; }

QString TApplication::ErrorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void TApplication::ReportError(const Exception &error, TComponent *sender)
{
    (void)sender; // only for an error event, which the system does not assign
    try {
        // A drag in progress ends before anything is shown.
        if (TControl *capture = TControl::CaptureControl())
            capture->CancelMode();
        if (QWidget *grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        if (dynamic_cast<const EAbort *>(&error))
            return;
        if (d->ending) {
            // During start-up the end cuts one step short (a login dialog);
            // the steps after it fail for the same reason and say nothing.
            if (!d->running && std::exchange(d->endSaid, true))
                return;
            WriteToStandardError(error.Message());
            return;
        }
        ShowErrorBox(error);
    } catch (...) {
        // Reporting never raises.
    }
}

void TApplication::WriteToStandardError(const QString &message) const
{
    const QByteArray line = (Title() + QStringLiteral(": ") + ErrorBoxText(message) + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void TApplication::ShowErrorBox(const Exception &error)
{
    QWidget *active = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, Title(), ErrorBoxText(error.Message()), QMessageBox::Ok, active);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    if (active)
        active->activateWindow();
}

QString TApplication::LastResortText(const Exception &error)
{
    QString module;
    quintptr offset = quintptr(error.RaiseAddress());
    Dl_info info{};
    if (error.RaiseAddress() && dladdr(error.RaiseAddress(), &info) && info.dli_fname) {
        // The module's own file, links resolved (the program is named Quizbank).
        const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
        module = file.canonicalFilePath().isEmpty() ? file.fileName() : QFileInfo(file.canonicalFilePath()).fileName();
        offset = quintptr(error.RaiseAddress()) - quintptr(info.dli_fbase);
    }
    if (module.isEmpty() || module == u"" || module.startsWith(u"linux-vdso"))
        module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString &msg = error.Message();
    const QString stop = (!msg.isEmpty() && msg.back() != u'.') ? QStringLiteral(".") : QString();
    return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
        .arg(QLatin1String(error.ClassName()), module,
             QStringLiteral("%1").arg(quint32(offset), 8, 16, QLatin1Char('0')).toUpper(), msg, stop);
}

void TApplication::ShowLastResortBox(const Exception &error)
{
    try {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), LastResortText(error), QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } catch (...) {
    }
    d->exitCode = 1;
}

void TApplication::HandleLastResort(const Exception &error)
{
    ShowLastResortBox(error);
    Cleanup();
    std::exit(1);
}

void TApplication::RequestTermination()
{
    QMetaObject::invokeMethod(d->qt.get(), [this] {
        d->terminated = true;
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
}

void TApplication::EndSession()
{
    if (d->ending)
        return;
    d->ending = true;
    if (d->running && d->mainForm) {
        // The same write as closing the window, without a box.
        try {
            d->mainForm->CloseQuery();
        } catch (const Exception &e) {
            WriteToStandardError(QStringLiteral("The current record was not written: %1").arg(e.Message()));
            KeepUnwritten();
        } catch (const std::exception &e) {
            WriteToStandardError(QStringLiteral("The current record was not written: %1").arg(ToException(e).Message()));
            KeepUnwritten();
        }
    }
    // Also a dialog or box of start-up, or one of the running window, ends
    // now: quitting stops every event loop, and the window is never shown
    // when the loop has not started yet.
    d->terminated = true;
    RequestTermination();
}

void TApplication::KeepUnwritten()
{
    // The typing is not lost, but the program did not do what it was asked.
    d->exitCode = 1;
    try {
        const QString file = d->mainForm->KeepUnwritten();
        if (!file.isEmpty())
            WriteToStandardError(QStringLiteral("The typed values were kept in \"%1\" and are offered again at the next start").arg(file));
    } catch (const Exception &e) {
        WriteToStandardError(QStringLiteral("The typed values could not be kept: %1").arg(e.Message()));
    } catch (const std::exception &e) {
        WriteToStandardError(QStringLiteral("The typed values could not be kept: %1").arg(ToException(e).Message()));
    }
}

void TApplication::Initialize()
{
    // The database layer's per-thread set-up; remembered so that the end
    // takes it down only when it succeeded.
    RegisterStoreProviders();
    d->dbInitialized = DbStartUp();

    // Log off, shutdown and SIGTERM end the session: the pending record is
    // written without a box, and the loop stops as after a quit request.
    QObject::connect(d->qt.get(), &QGuiApplication::commitDataRequest, d->qt.get(),
                     [this](QSessionManager &) { EndSession(); }, Qt::DirectConnection);
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        d->signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, d->qt.get());
        QObject::connect(d->signalNotifier, &QSocketNotifier::activated, d->qt.get(), [this] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
            EndSession();
        });
        struct sigaction sa{};
        sa.sa_handler = OnTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
}

void TApplication::AdoptMainForm(TForm *form)
{
    if (d->mainForm)
        return;
    d->mainForm = form;
    form->OnClosed = [this] { RequestTermination(); };
}

void TApplication::Run()
{
    // A termination request during start-up: the window is never shown.
    if (d->terminated)
        return;
    d->running = true;
    if (d->mainForm)
        d->mainForm->Show();
    d->qt->exec();
    d->terminated = true;
}

void TApplication::Cleanup()
{
    if (d->cleanedUp)
        return;
    d->cleanedUp = true;
    try {
        // The main window goes first: its controls, then its other
        // components, each the last created first.
        if (d->mainForm) {
            TForm *form = d->mainForm;
            d->mainForm = nullptr;
            form->DestroyComponents();
            delete form;
        }
        DestroyComponents();
    } catch (const Exception &e) {
        ShowLastResortBox(e);
    } catch (const std::exception &e) {
        ShowLastResortBox(ToException(e));
    }
    if (d->dbInitialized) {
        DbShutDown();
        d->dbInitialized = false;
    }
    if (d->signalNotifier) {
        delete d->signalNotifier;
        d->signalNotifier = nullptr;
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
    }
    d->qt.reset();
    if (d->exitCode != 0)
        std::exit(d->exitCode);
}

void InitializeApplication() { Application->Initialize(); }
void RunMessageLoop() { Application->Run(); }
