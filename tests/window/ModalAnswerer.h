#pragma once

// Answers the modal dialogs and boxes that come up while a test runs, from a
// timer, in the order of a script, and writes down what it saw.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>

class ModalAnswerer : public QObject
{
public:
    ModalAnswerer();
    ~ModalAnswerer() override;

    // The next login dialog is answered with these; a cancelled one with Cancel.
    void Login(const QString &user, const QString &password);
    void CancelLogin();
    // The next message box is answered with this button's text ("OK", "Cancel").
    void Answer(const QString &buttonText);

    // The next file dialog: the name typed into its name box, then Open; or Cancel.
    void ChooseFile(const QString &name);
    void CancelFile();

    // "login:<database name>|<user name box text>", "box:<caption>|<text>" or
    // "file:<name box text at start>", in order.
    QStringList seen;
    int Logins() const;
    int Boxes() const;
    QStringList BoxTexts() const;

private:
    void Poll();
    struct Step
    {
        bool login;
        bool accept;
        QString user, password, button;
    };
    std::deque<Step> m_logins, m_boxes, m_files;
    QTimer m_timer;
};
