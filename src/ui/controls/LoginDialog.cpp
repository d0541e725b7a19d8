// The login dialog and its installation as the connections' login prompt.

#include "LoginDialog.h"

#include "store/ado/ADODB.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shows every character of a password as "*".
class StarPasswordStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    // Answers the two password hints itself and hands every other hint to the base style, so the
    // edit otherwise looks like the rest of the dialog.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return int(u'*');
        // With no delay the typed character is masked at once, even where the platform style would
        // show it briefly.
        if (hint == QStyle::SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Applied twice to each edit: left() cuts the starting text and setMaxLength bounds typing, so a
// longer name passed in comes back cut to 31 characters after OK.
constexpr int kMaxLength = 31;

} // namespace

// Builds the dialog on the stack, runs it modally and writes back only after OK; on any other end
// userName and password keep the caller's values.
bool LoginDialogEx(const QString &databaseName, QString &userName, QString &password, bool nameReadOnly)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Database Login"));
    dialog.setModal(true);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *databaseCaption = new QLabel(QStringLiteral("Database:"), &dialog);
    auto *databaseLabel = new QLabel(databaseName, &dialog);
    databaseLabel->setObjectName(QStringLiteral("DatabaseName"));
    // A label guesses its text format by default; plain text shows a name such as "<b>x</b>"
    // literally.
    databaseLabel->setTextFormat(Qt::PlainText);

    auto *userEdit = new QLineEdit(userName.left(kMaxLength), &dialog);
    userEdit->setObjectName(QStringLiteral("UserName"));
    userEdit->setMaxLength(kMaxLength);
    userEdit->setReadOnly(nameReadOnly);
    auto *userLabel = new QLabel(QStringLiteral("&User Name:"), &dialog);
    userLabel->setBuddy(userEdit);

    auto *passwordEdit = new QLineEdit(password.left(kMaxLength), &dialog);
    passwordEdit->setObjectName(QStringLiteral("Password"));
    passwordEdit->setMaxLength(kMaxLength);
    auto *starStyle = new StarPasswordStyle();
    // setStyle takes no ownership, so the dialog as parent is what deletes the style.
    starStyle->setParent(&dialog);
    passwordEdit->setStyle(starStyle);
    passwordEdit->setEchoMode(QLineEdit::Password);
    auto *passwordLabel = new QLabel(QStringLiteral("&Password:"), &dialog);
    passwordLabel->setBuddy(passwordEdit);

    auto *ok = new QPushButton(QStringLiteral("&OK"), &dialog);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Without this, focus on Cancel would make it the default button and Enter would reject.
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    auto *dbBox = new QGroupBox(&dialog);
    auto *dbLayout = new QHBoxLayout(dbBox);
    dbLayout->addWidget(databaseCaption);
    // Adding the labels to this layout moves them from the dialog into the group box.
    dbLayout->addWidget(databaseLabel, 1);

    auto *fields = new QGridLayout();
    fields->addWidget(userLabel, 0, 0);
    fields->addWidget(userEdit, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(passwordEdit, 1, 1);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(dbBox);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // The dialog keeps the size its layout asks for, so a long database name widens it and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QWidget::setTabOrder(userEdit, passwordEdit);
    QWidget::setTabOrder(passwordEdit, ok);
    QWidget::setTabOrder(ok, cancel);
    // Focus goes to the first thing still to be typed: the name when it is empty, otherwise the
    // password.
    if (userEdit->text().isEmpty())
        userEdit->setFocus(Qt::OtherFocusReason);
    else
        passwordEdit->setFocus(Qt::OtherFocusReason);

    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted) {
        userName = userEdit->text();
        password = passwordEdit->text();
    }
    // The typed password does not linger in the dialog's widgets.
    passwordEdit->clear();
    return accepted;
}

void InstallLoginDialog()
{
    // The connection's name is shown as the database name, and the user name stays editable.
    InstallLoginPrompt([](const QString &connectionName, QString &userName, QString &password) {
        return LoginDialogEx(connectionName, userName, password, false);
    });
}
