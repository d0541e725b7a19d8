// The data-aware controls' registration with the definition reader.

#include "DBCtrls.h"

#include "Dialogs.h"

#include "base/Reader.h"

// The definition reader can build these classes only after this has run.
void RegisterDBCtrlsClasses()
{
    // A parent that is null or no TWinControl leaves the control without one.
    auto placed = [](TControl *control, TComponent *parent) {
        if (auto *p = dynamic_cast<TWinControl *>(parent))
            control->SetParent(p);
        return control;
    };
    // The helper is captured by value, as the registered function outlives this call.
    TReader::RegisterClass(QStringLiteral("TDBMemo"), [placed](TComponent *owner, TComponent *parent) -> TComponent * {
        return placed(new TDBMemo(owner), parent);
    });
    TReader::RegisterClass(QStringLiteral("TDBImage"), [placed](TComponent *owner, TComponent *parent) -> TComponent * {
        return placed(new TDBImage(owner), parent);
    });
    // The dialog is not placed in a parent; it gets just its owner.
    TReader::RegisterClass(QStringLiteral("TOpenDialog"), [](TComponent *owner, TComponent *) -> TComponent * {
        return new TOpenDialog(owner);
    });
}

