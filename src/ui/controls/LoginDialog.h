#pragma once

// The database login dialog: a modal dialog captioned "Database Login" that
// asks for a user name and a password. Returns whether the user confirmed
// with OK; userName and password are in-out.
//
// Child widgets carry object names so that automation (and tests answering
// the dialog through QApplication::activeModalWidget()) can find them:
// "DatabaseName" (label), "UserName", "Password" (line edits), "OKButton",
// "CancelButton".

#include <QString>

bool LoginDialogEx(const QString &databaseName, QString &userName, QString &password, bool nameReadOnly);

// Makes this dialog the login prompt of every TADOConnection.
void InstallLoginDialog();
