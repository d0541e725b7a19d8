#pragma once

// Text as Jet 4 stores it: UTF-16 little-endian, or the compressed form
// (0xFF 0xFE, then one byte a character; a 0x00 byte switches between one
// and two bytes a character). Access writes the compressed form for a
// column marked for it when every character is one byte (U+0001..U+00FF)
// and the form is shorter; otherwise UTF-16.

#include <QByteArray>
#include <QString>

// Decodes either form. Returns false for bytes that are neither (an odd
// UTF-16 length, a compressed run that stops inside a character).
bool JetDecodeText(const QByteArray &bytes, QString *text);

// Whether Access would write this text compressed in a compressed column.
bool JetTextCompresses(const QString &text);

// The stored form: compressed when `compressible` and the text compresses.
QByteArray JetEncodeText(const QString &text, bool compressible);
