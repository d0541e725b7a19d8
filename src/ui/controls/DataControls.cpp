// What the data-aware controls share: the DataSource reference and the
// focus's real moves.

#include "DataControls.h"

#include "base/Exception.h"
#include "base/Reader.h"
#include "store/dataset/DB.h"

void BindDataSource(const TPropValue &value, TReader &reader, const std::function<void(TDataSource *)> &apply)
{
    if (value.kind != TPropValue::Ident)
        throw EPropertyError(QStringLiteral("Invalid property value"));
    reader.Fixup(value.text, [apply](TComponent *c) {
        auto *source = dynamic_cast<TDataSource *>(c);
        if (!source)
            throw EPropertyError(QStringLiteral("Invalid property value"));
        apply(source);
    });
}

bool FocusReallyMoved(Qt::FocusReason reason)
{
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}
