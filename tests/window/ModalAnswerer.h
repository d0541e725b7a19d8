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

    // "login:<database name>|<user name box text>" or "box:<caption>|<text>", in order.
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
    std::deque<Step> m_logins, m_boxes;
    QTimer m_timer;
};
