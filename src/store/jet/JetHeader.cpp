#include "store/jet/JetHeader.h"

#include "base/Exception.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);
constexpr int kMaskedStart = 0x18;
constexpr int kPasswordOffset = 0x42;
constexpr int kEncodingKeyOffset = 0x3e;
constexpr int kCreationDateOffset = 0x72;

// The header's page bytes from kMaskedStart on are XORed with an RC4 key
// stream of a fixed key; this is that stream applied.
void Unmask(unsigned char *data, int size)
{
    static const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xff];
    }
}

} // namespace

JetFileHeader JetReadHeader(const QByteArray &firstPage, qint64 fileSize, const QString &filePath)
{
    const auto notJet = [&]() {
        return EOleException(QStringLiteral("Unrecognized database format '%1'").arg(filePath), kProviderError);
    };
    if (firstPage.size() < 2048)
        throw notJet();
    const char *p = firstPage.constData();
    const bool jet = std::memcmp(p + 4, "Standard Jet DB", 16) == 0;
    const bool ace = std::memcmp(p + 4, "Standard ACE DB", 16) == 0;
    if (!jet && !ace)
        throw notJet();

    JetFileHeader header;
    header.version = static_cast<unsigned char>(p[0x14]);
    if ((jet && header.version > 1) || (ace && (header.version < 2 || header.version > 6)))
        throw notJet();
    header.pageSize = header.version == 0 ? 2048 : 4096;
    if (fileSize < 2 * qint64(header.pageSize) || fileSize % header.pageSize != 0 || firstPage.size() < header.pageSize)
        throw notJet();

    const int maskedSize = header.version == 0 ? 126 : 128;
    unsigned char masked[128];
    std::memcpy(masked, p + kMaskedStart, size_t(maskedSize));
    Unmask(masked, maskedSize);
    const auto at = [&](int offset) { return masked + (offset - kMaskedStart); };

    // A file whose pages are encoded carries the key they are encoded with;
    // a plain file carries zero.
    header.encrypted = qFromLittleEndian<quint32>(at(kEncodingKeyOffset)) != 0;

    const int passwordSize = header.version == 0 ? 20 : 40;
    unsigned char password[40];
    std::memcpy(password, at(kPasswordOffset), size_t(passwordSize));
    if (header.version >= 1) {
        // Later formats mask the password again with the creation date.
        const double date = qFromLittleEndian<double>(at(kCreationDateOffset));
        const double whole = std::isfinite(date) ? std::trunc(date) : 0.0;
        const qint32 seed = whole >= 2147483647.0 ? 2147483647 : whole <= -2147483648.0 ? qint32(-2147483647 - 1) : qint32(whole);
        unsigned char dateMask[4];
        qToLittleEndian(seed, dateMask);
        for (int i = 0; i < passwordSize; ++i)
            password[i] ^= dateMask[i % 4];
    }
    for (int i = 0; i < passwordSize; ++i)
        header.hasPassword = header.hasPassword || password[i] != 0;
    if (!header.hasPassword)
        return header;

    if (header.version == 0) {
        int n = 0;
        while (n < passwordSize && password[n])
            ++n;
        header.password = QString::fromLatin1(reinterpret_cast<const char *>(password), n);
        header.passwordReadable = true;
    } else if (header.version == 1) {
        QString text;
        for (int i = 0; i + 1 < passwordSize; i += 2) {
            const char16_t unit = char16_t(password[i] | (password[i + 1] << 8));
            if (!unit)
                break;
            text.append(QChar(unit));
        }
        header.password = text;
        header.passwordReadable = true;
    }
    // ACE files keep a password with the file's encryption, not here.
    return header;
}
