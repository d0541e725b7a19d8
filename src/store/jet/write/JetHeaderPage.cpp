// The first page of a new Jet 4 file, as Access 2000 to 2003 write it.

#include "store/jet/write/JetHeaderPage.h"

#include "store/jet/JetHeaderMask.h"
#include "store/jet/write/JetPageReader.h"

#include <QtEndian>
#include <cstring>

namespace {

// Offsets on the page.
constexpr int kSignature = 0x04;
constexpr int kVersion = 0x14;
constexpr int kCodePage = 0x3c;
constexpr int kDatabaseKey = 0x3e;
constexpr int kPasswordSize = 40;
constexpr int kFileFormatMark = 0x6a;
constexpr int kSortOrder = 0x6e;
constexpr int kMaskedSize = 128;
constexpr int kEngineVersion = 0x9c;

constexpr quint8 kJet4 = 0x01;
constexpr quint16 kCodePage1252 = 1252;
constexpr quint16 kSortGeneral = 1033;

} // namespace

QByteArray JetNewHeaderPage(double creationDate)
{
    QByteArray page(kJetPageSize, '\0');
    JetPut32(page, 0x00, 0x00000100);
    std::memcpy(page.data() + kSignature, "Standard Jet DB", 16);
    page[kVersion] = char(kJet4);

    // The masked part, written plain first. Its leading words are the ones
    // every Access-made Jet 4 file holds there.
    static const quint32 leading[6] = {0x00000100, 0x00000101, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i)
        JetPut32(page, kJetHeaderMaskedStart + 4 * i, leading[i]);
    JetPut16(page, kCodePage, kCodePage1252);
    JetPut32(page, kDatabaseKey, 0);
    // No password: its bytes are zero before the date's mask.
    unsigned char dateMask[4];
    JetPasswordDateMask(creationDate, dateMask);
    for (int i = 0; i < kPasswordSize; ++i)
        page[kJetHeaderPasswordOffset + i] = char(dateMask[i % 4]);
    JetPut32(page, kFileFormatMark, 0x000011a6);
    JetPut16(page, kSortOrder, kSortGeneral);
    qToLittleEndian(creationDate, page.data() + kJetHeaderCreationDateOffset);
    JetApplyHeaderMask(reinterpret_cast<unsigned char *>(page.data()) + kJetHeaderMaskedStart, kMaskedSize);

    // After the masked part: a word Access writes, then the engine's version.
    JetPut32(page, kJetHeaderMaskedStart + kMaskedSize, 0x00000654);
    std::memcpy(page.data() + kEngineVersion, "4.0", 4);
    return page;
}
