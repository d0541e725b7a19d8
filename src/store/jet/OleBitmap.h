#pragma once

// Pictures that Access inserted itself are OLE objects: an Access header
// (it begins with the bytes 15 1C and states its own length), then an OLE 1.0
// stream whose native data, for a bitmap, is the bitmap stream ("BM...").

#include <QByteArray>

enum class OlePictureKind {
    Plain,          // no Access OLE header: the bytes are the picture
    WrappedBitmap,  // an Access OLE object holding a bitmap stream
    WrappedOther,   // an Access OLE object without a readable bitmap stream
};

struct OlePicture
{
    OlePictureKind kind = OlePictureKind::Plain;
    QByteArray bitmap; // the bitmap stream, for WrappedBitmap
};

// Finds the bitmap stream in an Access OLE object: the first "BM" after the
// Access header whose file header and information header size are sound and
// whose stated size fits in what follows.
OlePicture UnwrapOleBitmap(const QByteArray &content);
