#pragma once

// A picture between the bank and the outside: the field's content as the
// image the editor's bitmap reader shows; an image file (PNG, JPEG, GIF,
// WebP, BMP, ...) as the 24-bit bitmap the window reads and writes (no
// graphic header in front), transparent parts on white.

#include "Graphics.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// The picture shown for the field's content; a null image for none.
// Raises the reader's Exception for content it cannot read.
QImage FieldPictureImage(const QByteArray &content);

// An image file's bytes decoded by Qt's image readers. `formats` limits the
// accepted kinds by Qt's names (png, jpeg, gif, ...; empty: any Qt reads).
// On failure returns a null image and sets `problem`.
QImage ReadImageBytes(const QByteArray &bytes, const QStringList &formats, QString &problem);

// The field content for an image file's bytes, limited to `formats` as
// above; a bitmap (BMP) is read by the editor's own reader. On failure
// returns empty and sets `problem`.
QByteArray ImageToFieldPicture(const QByteArray &bytes, const QStringList &formats, QString &problem);
