/*
 * Plays the user for modal windows. A test queues its answers first and then does something that
 * blocks in a dialog's own event loop; the timer still fires there, and Poll answers the active
 * window, one per tick. Message boxes, file dialogs and logins each have their own queue, so order
 * counts only within one kind. Poll notes the window in seen, and the counting methods work from
 * the prefixes of those notes alone.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

ModalAnswerer::ModalAnswerer()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::Poll);
    m_timer.start(20);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::Login(const QString &user, const QString &password) { m_logins.push_back({true, true, user, password, {}}); }
void ModalAnswerer::CancelLogin() { m_logins.push_back({true, false, {}, {}, {}}); }
void ModalAnswerer::Answer(const QString &buttonText) { m_boxes.push_back({false, true, {}, {}, buttonText}); }

// The file name travels in the step's user field, which Poll types into the name box.
void ModalAnswerer::ChooseFile(const QString &name) { m_files.push_back({false, true, name, {}, {}}); }
void ModalAnswerer::CancelFile() { m_files.push_back({false, false, {}, {}, {}}); }

int ModalAnswerer::Logins() const
{
    return int(std::count_if(seen.begin(), seen.end(), [](const QString &s) { return s.startsWith(u"login:"); }));
}

int ModalAnswerer::Boxes() const { return BoxTexts().size(); }

QStringList ModalAnswerer::BoxTexts() const
{
    QStringList out;
    // The cut is at the first bar, so box:Error|a|b gives a|b.
    for (const QString &s : seen)
        if (s.startsWith(u"box:"))
            out << s.mid(s.indexOf(u'|') + 1);
    return out;
}

void ModalAnswerer::Poll()
{
    // A modal widget can be active before it is on screen; it is then left for a later tick.
    QWidget *w = QApplication::activeModalWidget();
    if (!w || !w->isVisible())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        seen << QStringLiteral("box:%1|%2").arg(box->windowTitle(), box->text());
        // With nothing queued the name stays empty and matches no button.
        QString button = m_boxes.empty() ? QString() : m_boxes.front().button;
        if (!m_boxes.empty())
            m_boxes.pop_front();
        // A named button wins over the default, and the default over the first one. Ampersands are
        // dropped from the label, so a queued OK matches &OK; a name that matches nothing also
        // ends at the default.
        QAbstractButton *target = box->defaultButton();
        for (QAbstractButton *b : box->buttons())
            if (!button.isEmpty() && b->text().remove(u'&') == button)
                target = b;
        if (!target && !box->buttons().isEmpty())
            target = box->buttons().first();
        if (target)
            target->click();
        return;
    }
    if (auto *files = qobject_cast<QFileDialog *>(w)) {
        auto *nameBox = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        seen << QStringLiteral("file:%1").arg(nameBox ? nameBox->text() : QString());
        Step step = m_files.empty() ? Step{false, false, {}, {}, {}} : m_files.front();
        if (!m_files.empty())
            m_files.pop_front();
        // Without a name box there is nowhere to type, so even an accepting step ends in a reject.
        if (step.accept && nameBox) {
            nameBox->setText(step.user);
            static_cast<QDialog *>(files)->accept(); // QFileDialog narrows its access
        } else {
            files->reject();
        }
        return;
    }
    if (w->windowTitle() == u"Database Login") {
        auto *dialog = qobject_cast<QDialog *>(w);
        auto *user = w->findChild<QLineEdit *>(QStringLiteral("UserName"));
        auto *password = w->findChild<QLineEdit *>(QStringLiteral("Password"));
        auto *dbName = w->findChild<QLabel *>(QStringLiteral("DatabaseName"));
        // Noted before the boxes are filled, so the entry has the user name the dialog offered,
        // not the queued one.
        seen << QStringLiteral("login:%1|%2").arg(dbName ? dbName->text() : QString(), user ? user->text() : QString());
        Step step = m_logins.empty() ? Step{true, true, QStringLiteral("Admin"), {}, {}} : m_logins.front();
        if (!m_logins.empty())
            m_logins.pop_front();
        if (!dialog)
            return;
        if (step.accept) {
            if (user)
                user->setText(step.user);
            if (password)
                password->setText(step.password);
            dialog->accept();
        } else {
            dialog->reject();
        }
    }
}
