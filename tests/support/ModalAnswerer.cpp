/*
 * Watches for the active modal widget from a 10 ms timer, which keeps firing inside the modal loop
 * that blocks the test, and answers it from queues filled beforehand. Poll sorts what it finds
 * into message box, file dialog or login dialog and hands it on. The method for that kind first
 * records what was shown, then takes the front of its queue or falls back to a default. The three
 * queues are independent, so order matters only within one kind. The counting and lookup methods
 * only read the records.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace qbtest {

namespace {

// Name of a dynamic property set on a widget once it is answered. It stays visible to later ticks
// for a while and must not be answered twice.
const char *const kAnswered = "qbtestAnswered";

// Drops the shortcut marker, so "&OK" compares equal to "OK". A null button gives an empty string.
QString ButtonText(const QAbstractButton *b) { return b ? b->text().remove(u'&') : QString(); }

} // namespace

ModalAnswerer::ModalAnswerer(UnqueuedLogin unqueued)
    : m_unqueued(unqueued)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::Poll);
    m_timer.start(10);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::Login(const QString &user, const QString &password) { m_logins.push_back({true, user, password}); }
void ModalAnswerer::CancelLogin() { m_logins.push_back({false, {}, {}}); }

void ModalAnswerer::Answer(const QString &buttonText)
{
    // The text is captured by value because the answer runs later, when the caller's string may be
    // gone. If no button has this text, the default button is clicked.
    OnBox([buttonText](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            if (ButtonText(b) == buttonText) {
                b->click();
                // Stops here so that the default button below isn't clicked as well.
                return;
            }
        if (QAbstractButton *b = box->defaultButton())
            b->click();
    });
}

void ModalAnswerer::OnBox(std::function<void(QMessageBox *)> answer) { m_boxes.push_back(std::move(answer)); }

void ModalAnswerer::ChooseFile(const QString &name)
{
    OnFile([name](QFileDialog *dialog) {
        // The name box is found by the object name it has in Qt's own file dialog. Without one
        // nothing is done here, and AnswerFile rejects the dialog.
        if (auto *nameBox = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            nameBox->setText(name);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog narrows its access
        }
    });
}

void ModalAnswerer::CancelFile()
{
    OnFile([](QFileDialog *dialog) { dialog->reject(); });
}

void ModalAnswerer::OnFile(std::function<void(QFileDialog *)> answer) { m_files.push_back(std::move(answer)); }

int ModalAnswerer::Logins() const
{
    return int(std::count_if(records.begin(), records.end(), [](const Seen &s) { return s.kind == Seen::Login; }));
}

int ModalAnswerer::Boxes() const { return BoxTexts().size(); }

int ModalAnswerer::Files() const
{
    return int(std::count_if(records.begin(), records.end(), [](const Seen &s) { return s.kind == Seen::File; }));
}

QStringList ModalAnswerer::BoxTexts() const
{
    QStringList out;
    for (const Seen &s : records)
        if (s.kind == Seen::Box)
            out << s.text;
    return out;
}

ModalAnswerer::Seen ModalAnswerer::Last(Seen::Kind kind) const
{
    // Searches from the newest record backwards, so the first match is the latest of its kind.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->kind == kind)
            return *it;
    return Seen{};
}

void ModalAnswerer::Poll()
{
    QWidget *w = QApplication::activeModalWidget();
    // Skips ticks with no modal widget, with one not yet shown, and with one already answered.
    if (!w || !w->isVisible() || w->property(kAnswered).toBool())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        // The mark is set before answering: if the answer runs an event loop of its own, the timer
        // fires there and would otherwise answer this box again.
        w->setProperty(kAnswered, true);
        AnswerBox(box);
    } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
        w->setProperty(kAnswered, true);
        AnswerFile(files);
    } else if (w->windowTitle() == u"Database Login") {
        w->setProperty(kAnswered, true);
        AnswerLogin(w);
    }
}

void ModalAnswerer::AnswerBox(QMessageBox *box)
{
    // Everything is copied before the answer runs, because the answer usually closes the box.
    Seen s;
    s.kind = Seen::Box;
    s.caption = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        s.buttons << ButtonText(b);
    s.defaultButton = ButtonText(box->defaultButton());
    s.escapeButton = ButtonText(box->escapeButton());
    s.centre = box->frameGeometry().center();
    s.screenCentre = box->screen()->geometry().center();
    records << s;
    seen << QStringLiteral("box:%1|%2").arg(s.caption, s.text);
    if (!m_boxes.empty()) {
        // The answer is taken off the queue before it is called, so a further box that comes up
        // during the call gets the next one.
        const auto answer = std::move(m_boxes.front());
        m_boxes.pop_front();
        answer(box);
    } else if (QAbstractButton *b = box->defaultButton() ? box->defaultButton()
                                    : box->buttons().isEmpty() ? nullptr : box->buttons().first()) {
        b->click();
    }
    // Never leave a box open: a test that did not close it fails.
    if (box->isVisible())
        QTimer::singleShot(0, box, &QDialog::reject);
}

void ModalAnswerer::AnswerFile(QFileDialog *dialog)
{
    Seen s;
    s.kind = Seen::File;
    if (auto *nameBox = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        s.fileName = nameBox->text();
    records << s;
    seen << QStringLiteral("file:%1").arg(s.fileName);
    // With nothing queued the dialog is still visible below and is rejected, which makes Cancel
    // the default. The rejection is posted with the dialog as its context, so it is dropped if the
    // dialog is destroyed first.
    if (!m_files.empty()) {
        const auto answer = std::move(m_files.front());
        m_files.pop_front();
        answer(dialog);
    }
    if (dialog->isVisible())
        QTimer::singleShot(0, dialog, &QDialog::reject);
}

void ModalAnswerer::AnswerLogin(QWidget *w)
{
    auto *dialog = qobject_cast<QDialog *>(w);
    auto *user = w->findChild<QLineEdit *>(QStringLiteral("UserName"));
    auto *password = w->findChild<QLineEdit *>(QStringLiteral("Password"));
    auto *name = w->findChild<QLabel *>(QStringLiteral("DatabaseName"));
    Seen s;
    s.kind = Seen::Login;
    s.databaseName = name ? name->text() : QString();
    s.userName = user ? user->text() : QString();
    QWidget *focus = w->focusWidget();
    s.focus = focus ? focus->objectName() : QString();
    records << s;
    seen << QStringLiteral("login:%1|%2").arg(s.databaseName, s.userName);
    // The step starts as a Cancel, which is what remains when the queue is empty and
    // CancelUnqueued is set.
    LoginStep step{false, {}, {}};
    if (!m_logins.empty()) {
        step = m_logins.front();
        m_logins.pop_front();
    } else {
        // Counts under both settings, so Unexpected also reports logins that were answered with
        // the default account.
        ++m_unexpected;
        if (m_unqueued == DefaultAccount)
            step = {true, QStringLiteral("Admin"), QString()};
    }
    if (!dialog)
        return;
    if (!step.accept) {
        dialog->reject();
        return;
    }
    if (user)
        user->setText(step.user);
    if (password)
        password->setText(step.password);
    // Clicking the button runs whatever the dialog connected to it, just as for a user. Accepting
    // directly is only for a dialog without that button.
    if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("OKButton")))
        ok->click();
    else
        dialog->accept();
}

} // namespace qbtest
