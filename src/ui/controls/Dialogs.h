#pragma once

// The file-open dialog component. Execute shows the toolkit's own file
// dialog, modal: every file listed, one file at a time, and a typed name is
// taken whether or not the file or its folder exists.

#include "base/Component.h"

#include <QString>
#include <memory>

class TReader;

class TOpenDialog : public TComponent
{
public:
    explicit TOpenDialog(TComponent *owner);
    ~TOpenDialog() override;
    const char *ClassName() const override { return "TOpenDialog"; }

    // The dialog's name box starts with it; a confirmed choice sets it to
    // the chosen file's full path; a cancel leaves it.
    const QString &FileName() const;
    void SetFileName(const QString &fileName);
    // Empty: the dialog's own title and starting folder.
    const QString &Title() const;
    void SetTitle(const QString &title);
    const QString &InitialDir() const;
    void SetInitialDir(const QString &dir);

    // Shows the dialog; true when the user confirmed a non-empty name.
    bool Execute();

    // Reads FileName, Title, InitialDir; Left and Top are design positions.
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
