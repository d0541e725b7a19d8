#pragma once

// Small synthetic bitmap streams for the picture tests, assembled field by
// field so that each test states exactly the bytes it is about.

#include "base/Exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace fixture {

inline void Put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

inline void Put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

inline QByteArray Le32(quint32 v)
{
    QByteArray out;
    Put32(out, v);
    return out;
}

inline qint64 Stride(qint64 width, int bits) { return ((width * bits + 31) / 32) * 4; }

// A bitmap stream with a 40-byte or longer information header.
struct Bmp
{
    qint32 width = 2;
    qint32 height = 2;
    quint16 planes = 1;
    quint16 bitCount = 24;
    quint32 compression = 0;
    qint64 sizeImage = -1; // -1: stride x rows (uncompressed) or the data's length
    qint32 xRes = 0;
    qint32 yRes = 0;
    quint32 clrUsed = 0;
    quint32 clrImportant = 0;
    quint32 headerSize = 40;
    QList<quint32> masks;     // after a 40-byte header, or inside a longer one
    QList<quint32> colours;   // 4-byte entries
    QByteArray gap;           // between the colour table and the pixel data
    QByteArray pixels;        // as stored, rows in stream order
    QByteArray trailing;      // after the pixel data
    quint16 reserved1 = 0;
    quint16 reserved2 = 0;
    qint64 fileSize = -1;     // -1: the true size

    QByteArray Build() const
    {
        QByteArray header;
        Put32(header, headerSize);
        Put32(header, quint32(width));
        Put32(header, quint32(height));
        Put16(header, planes);
        Put16(header, bitCount);
        Put32(header, compression);
        qint64 image = sizeImage;
        if (image < 0)
            image = compression == 1 || compression == 2 ? pixels.size()
                                                         : Stride(width, bitCount) * (height < 0 ? -height : height);
        Put32(header, quint32(image));
        Put32(header, quint32(xRes));
        Put32(header, quint32(yRes));
        Put32(header, clrUsed);
        Put32(header, clrImportant);
        QByteArray afterHeader;
        if (headerSize > 40) {
            for (quint32 m : masks)
                Put32(header, m);
            header = header.left(int(headerSize));
            header.append(QByteArray(qsizetype(headerSize) - header.size(), '\0'));
        } else {
            for (quint32 m : masks)
                Put32(afterHeader, m);
        }
        for (quint32 c : colours)
            Put32(afterHeader, c);
        const quint32 offBits = quint32(14 + header.size() + afterHeader.size() + gap.size());
        QByteArray out("BM");
        const qint64 total = offBits + pixels.size() + trailing.size();
        Put32(out, quint32(fileSize < 0 ? total : fileSize));
        Put16(out, reserved1);
        Put16(out, reserved2);
        Put32(out, offBits);
        out += header + afterHeader + gap + pixels + trailing;
        return out;
    }
};

// A stream with the 12-byte core header and 3-byte colour entries.
inline QByteArray CoreBmp(quint16 width, quint16 height, quint16 bits, const QList<quint32> &colours,
                          const QByteArray &pixels)
{
    const quint32 offBits = quint32(14 + 12 + 3 * colours.size());
    QByteArray out("BM");
    Put32(out, quint32(offBits + pixels.size()));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offBits);
    Put32(out, 12);
    Put16(out, width);
    Put16(out, height);
    Put16(out, 1);
    Put16(out, bits);
    for (quint32 c : colours) {
        out.append(char(c & 0xff));
        out.append(char((c >> 8) & 0xff));
        out.append(char((c >> 16) & 0xff));
    }
    return out + pixels;
}

// "Class: message" of what the call raised, or an empty string.
inline QString ErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return QString::fromLatin1(e.ClassName()) + QStringLiteral(": ") + e.Message();
    }
    return QString();
}

inline const QString kReadError = QStringLiteral("EReadError: Stream read error");
inline const QString kInvalidBitmap = QStringLiteral("EInvalidGraphic: Bitmap image is not valid");

} // namespace fixture
