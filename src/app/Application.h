#pragma once

// The application object: one per process, created before the first start
// step and destroyed at the very end, after the main window. It owns the main
// window, shows every error that reaches it, and ends the program.

#include "base/Component.h"
#include "base/Exception.h"

#include <QString>
#include <memory>
#include <utility>

class TForm;

class TApplication : public TComponent
{
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;
    const char *ClassName() const override { return "TApplication"; }

    // The default title: the program's file name without its folder, cut at
    // its first full stop, every character after the first in lower case.
    QString Title() const;
    static QString TitleFromFileName(const QString &fileName);

    TForm *MainForm() const;
    bool Terminated() const;
    int ExitCode() const;

    // Shows the error unless it is silent (EAbort); never raises.
    void ReportError(const Exception &error, TComponent *sender = nullptr);
    void ShowErrorBox(const Exception &error);
    // The text of the error box: the message, with a full stop appended when
    // its last character is above ".".
    static QString ErrorBoxText(const QString &message);
    // The last-resort text "Exception %s in module %s at %p.\r\n%s%s\r\n".
    static QString LastResortText(const Exception &error);
    // The last-resort box "Application Error"; the program then ends with
    // exit code 1 after cleaning up.
    [[noreturn]] void HandleLastResort(const Exception &error);

    // Posts the quit request; nothing can veto it.
    void RequestTermination();
    // A termination request of the session (log off, shutdown) or SIGTERM.
    // While the window runs, it leaves the record as closing the window does,
    // without any box: what could not be written goes to standard error, the
    // main window keeps its typed values in a file named there
    // (TForm::KeepUnwritten), and the program ends with exit code 1. During
    // start-up nothing is written, no box is shown, the window is never
    // shown, and only the first error (of the step the end cut short) goes
    // to standard error. Otherwise the program ends with exit code 0.
    void EndSession();

    // The start steps.
    void Initialize();
    // Builds the main window of class T, constructed as T(this, args...).
    template<class T, class... Args> void CreateForm(T *&reference, Args &&...args);
    // The building half of CreateForm: the object is allocated and stored in
    // reference before it is constructed with these arguments (emptied again
    // when construction fails), then its creation handler runs.
    template<class T, class... Args> static void BuildForm(T *&reference, Args &&...args);
    void Run();

private:
    void AdoptMainForm(TForm *form);
    // After a write the session's end could not make: the main window keeps
    // the typed values, and the exit code becomes 1.
    void KeepUnwritten();
    void ShowLastResortBox(const Exception &error);
    // "<title>: <message>." on standard error.
    void WriteToStandardError(const QString &message) const;
    void Cleanup();
    struct Private;
    std::unique_ptr<Private> d;
};

extern TApplication *Application;

// Builds a form of class T: the object is allocated and stored in reference
// before it is constructed, so that code running during construction finds
// it there; reference is emptied again when construction fails. The error
// then passes on.
template<class T, class... Args> void TApplication::BuildForm(T *&reference, Args &&...args)
{
    void *memory = ::operator new(sizeof(T));
    reference = static_cast<T *>(memory);
    try {
        new (memory) T(std::forward<Args>(args)...);
    } catch (...) {
        reference = nullptr;
        ::operator delete(memory);
        throw;
    }
    reference->DoCreate();
}

template<class T, class... Args> void TApplication::CreateForm(T *&reference, Args &&...args)
{
    BuildForm(reference, this, std::forward<Args>(args)...);
    AdoptMainForm(reference);
}

// The three start steps of the main routine.
void InitializeApplication();
template<class T, class... Args> void CreateMainWindow(T *&reference, Args &&...args);
void RunMessageLoop();

template<class T, class... Args> void CreateMainWindow(T *&reference, Args &&...args)
{
    try {
        Application->CreateForm(reference, std::forward<Args>(args)...);
    } catch (const Exception &e) {
        Application->HandleLastResort(e);
    } catch (const std::exception &e) {
        Application->HandleLastResort(ToException(e));
    }
}
