// Jet 4's two forms of text.

#include "store/jet/write/JetText.h"

namespace {

// Converts between QString and the two stored byte forms, telling them apart on reading by the two
// marker bytes. The decoder follows switches between one-byte and two-byte runs, while the encoder
// never writes a switch: it compresses the whole text or none of it.
constexpr char kMarker0 = char(0xff);
constexpr char kMarker1 = char(0xfe);

} // namespace

bool JetDecodeText(const QByteArray &bytes, QString *text)
{
    text->clear();
    if (bytes.size() >= 2 && bytes.at(0) == kMarker0 && bytes.at(1) == kMarker1) {
        bool compressed = true;
        qsizetype i = 2;
        while (i < bytes.size()) {
            // FF FE 41 00 16 04 00 42 reads as A, a switch, U+0416, a switch, B. In a two-byte run
            // only the low byte's place is tested, so a zero high byte does not switch.
            if (bytes.at(i) == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                text->append(QChar(char16_t(quint8(bytes.at(i)))));
                ++i;
            } else {
                if (i + 1 >= bytes.size())
                    return false;
                text->append(QChar(char16_t(quint8(bytes.at(i)) | quint8(bytes.at(i + 1)) << 8)));
                i += 2;
            }
        }
        return true;
    }
    if (bytes.size() % 2 != 0)
        return false;
    text->reserve(bytes.size() / 2);
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        text->append(QChar(char16_t(quint8(bytes.at(i)) | quint8(bytes.at(i + 1)) << 8)));
    return true;
}

bool JetTextCompresses(const QString &text)
{
    // Three characters take 5 bytes against 6; two take 4 either way.
    if (text.size() <= 2)
        return false; // the marker would make it no shorter
    // A zero character is refused because the decoder would take its byte for a switch.
    for (QChar c : text)
        if (c.unicode() == 0 || c.unicode() > 0xff)
            return false;
    return true;
}

QByteArray JetEncodeText(const QString &text, bool compressible)
{
    QByteArray out;
    if (compressible && JetTextCompresses(text)) {
        out.reserve(text.size() + 2);
        out.append(kMarker0).append(kMarker1);
        for (QChar c : text)
            out.append(char(c.unicode()));
        return out;
    }
    out.resize(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        out[2 * i] = char(u & 0xff);
        out[2 * i + 1] = char(u >> 8);
    }
    return out;
}
