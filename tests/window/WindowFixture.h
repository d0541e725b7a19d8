#pragma once

// The question editor window over a temporary bank: the stored definition
// with its data source pointed at the bank (an absolute path), or a variant
// of it.

#include "ModalAnswerer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TForm1;
class QWidget;

// Types text into a widget as key presses, Cyrillic included.
void TypeText(QWidget *w, const QString &text);

struct WindowFixture
{
    // A bank with `questions` demo-like records (every third with a picture).
    explicit WindowFixture(int questions = 5);
    ~WindowFixture();

    QString BankPath() const;
    // The stored definition, its data source replaced by the bank's path.
    QString Definition() const;
    // Builds Form1 from the definition as the application does (the object
    // is in Form1 while it is built; FormCreate runs). Returns Form1.
    TForm1 *Build(const QString &definition);
    TForm1 *Build() { return Build(Definition()); }
    void Destroy();

    // Reads one column of the bank directly, in "#" order.
    QStringList Column(const QString &name) const;
    QByteArray Picture(int number) const;

    // Login dialogs without a queued answer take the default account.
    qbtest::ModalAnswerer answers{qbtest::ModalAnswerer::DefaultAccount};
    QTemporaryDir dir;
};
