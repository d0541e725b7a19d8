/*
 * Recognises the wrapper by its first two bytes, then scans byte by byte behind the stated header
 * for a bitmap whose sizes agree.
 */
#include "store/jet/OleBitmap.h"

#include <QtEndian>

OlePicture UnwrapOleBitmap(const QByteArray &content)
{
    OlePicture result;
    const qsizetype size = content.size();
    const auto *p = reinterpret_cast<const uchar *>(content.constData());
    if (size < 4 || p[0] != 0x15 || p[1] != 0x1c)
        return result;
    result.kind = OlePictureKind::WrappedOther;
    const qsizetype headerSize = qFromLittleEndian<quint16>(p + 2);
    // 18 bytes are the 14-byte file header and the 4-byte size after it, so the reads below stay
    // inside content.
    for (qsizetype at = headerSize; at + 18 <= size; ++at) {
        if (p[at] != 'B' || p[at + 1] != 'M')
            continue;
        const quint32 fileSize = qFromLittleEndian<quint32>(p + at + 2);
        const quint32 dataOffset = qFromLittleEndian<quint32>(p + at + 10);
        const quint32 infoSize = qFromLittleEndian<quint32>(p + at + 14);
        const bool knownInfo = infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56
                               || infoSize == 64 || infoSize == 108 || infoSize == 124;
        // A chance "BM" fails here and the scan goes on. With infoSize 40, fileSize and dataOffset
        // must both be at least 54.
        if (!knownInfo || fileSize < 14 + infoSize || qsizetype(fileSize) > size - at
            || dataOffset < 14 + infoSize || dataOffset > fileSize)
            continue;
        result.kind = OlePictureKind::WrappedBitmap;
        result.bitmap = content.mid(at, qsizetype(fileSize));
        return result;
    }
    return result;
}
