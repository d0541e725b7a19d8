#pragma once

// A question's picture between the bank and the outside: the field's
// content decoded by the editor's bitmap reader and written as PNG; an
// image file read and stored as the 24-bit bitmap the window reads and
// writes (no graphic header in front).

#include <QByteArray>
#include <QImage>
#include <QString>

// The picture shown for the field's content; a null image for none.
// Raises the reader's Exception for content it cannot read.
QImage FieldPictureImage(const QByteArray &content);
class PngEncoder;
// The same as PNG bytes; empty for none.
QByteArray FieldPictureToPng(const QByteArray &content, PngEncoder &encoder);

// The field content for an image file's bytes. `formats` limits the
// accepted kinds (e.g. png, jpeg, gif, bmp; empty: any Qt reads); a bitmap
// (BMP) is read by the editor's own reader. On failure returns empty and
// sets `problem`.
QByteArray ImageToFieldPicture(const QByteArray &bytes, const QStringList &formats, QString &problem);
