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
    // The same with another file as the data source.
    static QString DefinitionFor(const QString &path);
    // Builds Form1 from the definition as the application does (the object
    // is in Form1 while it is built; FormCreate runs). Returns Form1.
    TForm1 *Build(const QString &definition);
    TForm1 *Build() { return Build(Definition()); }
    // Builds Form1 and shows it as the message loop's start does. Returns
    // Form1 once its window is exposed; nullptr when it never is.
    TForm1 *BuildShown(const QString &definition);
    TForm1 *BuildShown() { return BuildShown(Definition()); }
    // The same, once the window is active and the grid, first in the tab
    // order, has the focus; nullptr when that never comes.
    TForm1 *BuildActive();
    void Destroy();

    // Reads one column of the bank directly, in "#" order.
    QStringList Column(const QString &name) const;
    QByteArray Picture(int number) const;

    // Login dialogs without a queued answer take the default account.
    qbtest::ModalAnswerer answers{qbtest::ModalAnswerer::DefaultAccount};
    QTemporaryDir dir;
};
