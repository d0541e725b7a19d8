#pragma once

// Running quizbank-admin and the independent programs the admin tests
// check its files with (Moodle's importer under php, xmllint, pdftotext,
// unzip), and reading the files they leave.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct Run
{
    int code = -1;
    QString out, err;
};

// Runs `program` with no input; -1 when it did not end normally within
// the time.
Run Program(const QString &program, const QStringList &args, int timeoutMs = 120000);
// Runs the quizbank-admin under test.
Run Admin(const QStringList &args);
QByteArray ReadAll(const QString &path);
