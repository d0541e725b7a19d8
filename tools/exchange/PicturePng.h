#pragma once

// A question's picture as PNG: the field's content decoded by the editor's
// bitmap reader and written by the exchange's PNG encoder.

#include <QByteArray>

// The field's picture as PNG bytes; empty for none. Raises the reader's
// Exception for content it cannot read.
QByteArray FieldPictureToPng(const QByteArray &content);
