#include "Dialogs.h"

#include "base/Reader.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

struct TOpenDialog::Private
{
    QString fileName;
    QString title;
    QString initialDir;
};

TOpenDialog::TOpenDialog(TComponent *owner)
    : TComponent(owner)
    , d(std::make_unique<Private>())
{
}

TOpenDialog::~TOpenDialog() = default;

const QString &TOpenDialog::FileName() const { return d->fileName; }
void TOpenDialog::SetFileName(const QString &fileName) { d->fileName = fileName; }
const QString &TOpenDialog::Title() const { return d->title; }
void TOpenDialog::SetTitle(const QString &title) { d->title = title; }
const QString &TOpenDialog::InitialDir() const { return d->initialDir; }
void TOpenDialog::SetInitialDir(const QString &dir) { d->initialDir = dir; }

bool TOpenDialog::Execute()
{
    // The toolkit's own dialog rather than the desktop's: it behaves the same
    // everywhere. AnyFile with the open mode takes a typed name of a file
    // that does not exist (in a folder that may not exist either).
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!d->title.isEmpty())
        dialog.setWindowTitle(d->title);
    if (!d->initialDir.isEmpty())
        dialog.setDirectory(d->initialDir);
    if (!d->fileName.isEmpty()) {
        // The name box shows the name alone, in its folder; the folder is
        // set first so that the name box never gets a path relative to it.
        const QFileInfo info(d->fileName);
        if (info.isAbsolute()) {
            dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        } else {
            dialog.selectFile(d->fileName);
        }
    }

    // The window that was active gets the focus back when the dialog closes.
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<QWidget> active = QApplication::activeWindow();
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    if (active && active->isVisible())
        active->activateWindow();
    if (focus && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    if (!confirmed)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return false;
    d->fileName = files.first();
    return true;
}

void TOpenDialog::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    if (name == u"FileName")
        SetFileName(value.AsString());
    else if (name == u"Title")
        SetTitle(value.AsString());
    else if (name == u"InitialDir")
        SetInitialDir(value.AsString());
    else if (name == u"Left" || name == u"Top")
        (void)value.AsInt(); // design positions only
    else
        TComponent::ReadProperty(name, value, reader);
}
