#pragma once

// What the data-aware controls (the grid, the text editor, the picture box)
// share: reading a stored DataSource reference and telling a real move of
// the focus from a passing one.

#include <Qt>
#include <functional>

class TDataSource;
class TReader;
struct TPropValue;

// Resolves a stored DataSource reference once the whole definition is read
// and hands the data source to apply; a value that is no identifier, or names
// no data source, fails with "Invalid property value".
void BindDataSource(const TPropValue &value, TReader &reader, const std::function<void(TDataSource *)> &apply);

// Whether a focus change with this reason leaves the control: the window
// losing activation (a message box, another application) or a popup menu
// opening does not.
bool FocusReallyMoved(Qt::FocusReason reason);
