#pragma once

// Answers the modal dialogs and boxes that come up while a test runs, from a
// timer (they are modal), in the order of a script, and writes down what it
// saw: "Database Login" dialogs, message boxes and file dialogs.
//
//   qbtest::ModalAnswerer answers;
//   answers.Login("Admin", "");  answers.CancelLogin();
//   answers.Answer("Cancel");                      // the next message box
//   answers.ChooseFile("/tmp/a.bmp");              // the next file dialog
//   answers.OnBox([](QMessageBox *b) { ... });     // or any answer of one's own
//   ... something modal ...
//   QCOMPARE(answers.Logins(), 2);  QCOMPARE(answers.BoxTexts(), {...});

#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class QFileDialog;

namespace qbtest {

class ModalAnswerer : public QObject
{
public:
    // What a login dialog gets when no answer is queued for it: Cancel (and
    // it counts as unexpected), or OK with the default account (user name
    // "Admin", empty password).
    enum UnqueuedLogin { CancelUnqueued, DefaultAccount };
    explicit ModalAnswerer(UnqueuedLogin unqueued = CancelUnqueued);
    ~ModalAnswerer() override;

    // The next login dialog: OK with these, or Cancel.
    void Login(const QString &user, const QString &password);
    void CancelLogin();
    // The next message box: the button with this text ("OK", "Cancel"); an
    // unqueued box gets its default button.
    void Answer(const QString &buttonText);
    void OnBox(std::function<void(QMessageBox *)> answer);
    // The next file dialog: the name typed into its name box, then Open; or
    // Cancel (also for an unqueued one); or an answer of one's own, after
    // which a dialog still open is cancelled.
    void ChooseFile(const QString &name);
    void CancelFile();
    void OnFile(std::function<void(QFileDialog *)> answer);

    // What one dialog or box showed when it was answered.
    struct Seen
    {
        enum Kind { Login, Box, File } kind = Box;
        QString caption, text;         // box
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;           // box, as shown
        QString defaultButton, escapeButton;
        QPoint centre, screenCentre;   // box frame and its screen
        QString databaseName, userName, focus; // login: the user name box's text; "UserName" or "Password"
        QString fileName;              // file: the name box's text at start
    };
    QList<Seen> records;
    // "login:<database name>|<user name box text>", "box:<caption>|<text>" or
    // "file:<name box text at start>", in order.
    QStringList seen;

    int Logins() const;
    int Boxes() const;
    int Files() const;
    // Login dialogs that came with no answer queued.
    int Unexpected() const { return m_unexpected; }
    QStringList BoxTexts() const;
    // The last one of its kind; a default Seen when none came.
    Seen Last(Seen::Kind kind) const;

private:
    void Poll();
    void AnswerLogin(QWidget *dialog);
    void AnswerBox(QMessageBox *box);
    void AnswerFile(QFileDialog *dialog);
    struct LoginStep
    {
        bool accept;
        QString user, password;
    };
    UnqueuedLogin m_unqueued;
    std::deque<LoginStep> m_logins;
    std::deque<std::function<void(QMessageBox *)>> m_boxes;
    std::deque<std::function<void(QFileDialog *)>> m_files;
    int m_unexpected = 0;
    QTimer m_timer;
};

} // namespace qbtest
