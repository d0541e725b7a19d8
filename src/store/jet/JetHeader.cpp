#include "store/jet/JetHeader.h"
#include "store/jet/JetHeaderMask.h"

#include "base/Exception.h"

#include <QtEndian>
#include <cstring>

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);
constexpr int kEncodingKeyOffset = 0x3e;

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
    std::memcpy(masked, p + kJetHeaderMaskedStart, size_t(maskedSize));
    JetApplyHeaderMask(masked, maskedSize);
    const auto at = [&](int offset) { return masked + (offset - kJetHeaderMaskedStart); };

    // A file whose pages are encoded carries the key they are encoded with;
    // a plain file carries zero.
    header.encrypted = qFromLittleEndian<quint32>(at(kEncodingKeyOffset)) != 0;

    const int passwordSize = header.version == 0 ? 20 : 40;
    unsigned char password[40];
    std::memcpy(password, at(kJetHeaderPasswordOffset), size_t(passwordSize));
    if (header.version >= 1) {
        // Later formats mask the password again with the creation date.
        unsigned char dateMask[4];
        JetPasswordDateMask(qFromLittleEndian<double>(at(kJetHeaderCreationDateOffset)), dateMask);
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
