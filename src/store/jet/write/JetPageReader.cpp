// Checked reads of a Jet 4 page and the little-endian stores beside them.

#include "store/jet/write/JetPageReader.h"

#include "base/Exception.h"

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);

} // namespace

void JetFailPage(const QString &file, quint32 page, const QString &what)
{
    throw EOleException(QStringLiteral("Page %1 of '%2' is damaged: %3").arg(page).arg(file, what), kProviderError);
}

// The page number is checked before the page is fetched, so a bad pointer is reported with the
// file's page count. The size check then lets later reads rely on a whole page.
JetPageReader::JetPageReader(const JetPages &pages, const QString &file, quint32 number)
    : m_file(file)
    , m_number(number)
{
    if (number >= pages.PageCount())
        JetFailPage(file, number, QStringLiteral("the file has only %1 pages").arg(pages.PageCount()));
    m_bytes = pages.Page(number);
    if (m_bytes.size() != kJetPageSize)
        Fail(QStringLiteral("it is not %1 bytes long").arg(kJetPageSize));
}

// The length is not checked here, since a row is shorter than a page; Need measures against the
// bytes actually held.
JetPageReader::JetPageReader(QByteArray bytes, const QString &file, quint32 number)
    : m_bytes(std::move(bytes))
    , m_file(file)
    , m_number(number)
{
}

void JetRefuse(const QString &message) { throw EOleException(message, kProviderError); }

void JetPageReader::Fail(const QString &what) const { JetFailPage(m_file, m_number, what); }

void JetPageReader::Need(int offset, int length) const
{
    // The sum is made in 64 bits because an offset near the top of int would overflow. In a page
    // of 4096 bytes, 2 bytes at 4094 pass and 2 at 4095 fail; a length of 0 at 4096 passes.
    if (offset < 0 || length < 0 || qint64(offset) + length > m_bytes.size())
        Fail(QStringLiteral("%1 bytes at offset %2 lie outside its %3 bytes").arg(length).arg(offset).arg(m_bytes.size()));
}

void JetPageReader::ExpectType(quint8 type, const char *what) const
{
    // Empty bytes raise here instead of being indexed.
    Need(0, 1);
    if (quint8(m_bytes.at(0)) != type)
        Fail(QStringLiteral("it is not %1 (type %2, not %3)").arg(QLatin1String(what)).arg(quint8(m_bytes.at(0))).arg(type));
}

quint8 JetPageReader::U8(int offset) const
{
    Need(offset, 1);
    return quint8(m_bytes.at(offset));
}

quint16 JetPageReader::U16(int offset) const
{
    Need(offset, 2);
    // Each char becomes quint8 first, as a signed char of 0x80 or more would spread its sign over
    // the higher bits. The bytes 34 12 read as 0x1234.
    return quint16(quint8(m_bytes.at(offset)) | quint8(m_bytes.at(offset + 1)) << 8);
}

quint32 JetPageReader::U24(int offset) const
{
    Need(offset, 3);
    return quint32(quint8(m_bytes.at(offset))) | quint32(quint8(m_bytes.at(offset + 1))) << 8
        | quint32(quint8(m_bytes.at(offset + 2))) << 16;
}

quint32 JetPageReader::U32(int offset) const
{
    // Checks all four bytes at once, because U24 covers only the first three.
    Need(offset, 4);
    return U24(offset) | quint32(quint8(m_bytes.at(offset + 3))) << 24;
}

QByteArray JetPageReader::Mid(int offset, int length) const
{
    // QByteArray::mid would quietly return fewer bytes when the range runs past the end.
    Need(offset, length);
    return m_bytes.mid(offset, length);
}

void JetPut16(QByteArray &bytes, int offset, quint16 value)
{
    Q_ASSERT(offset >= 0 && offset + 2 <= bytes.size());
    bytes[offset] = char(value & 0xff);
    bytes[offset + 1] = char(value >> 8);
}

void JetPut24(QByteArray &bytes, int offset, quint32 value)
{
    // A value over 24 bits is a caller's error, as its top byte would be dropped.
    Q_ASSERT(offset >= 0 && offset + 3 <= bytes.size() && value <= 0xffffffu);
    bytes[offset] = char(value & 0xff);
    bytes[offset + 1] = char((value >> 8) & 0xff);
    bytes[offset + 2] = char((value >> 16) & 0xff);
}

void JetPut32(QByteArray &bytes, int offset, quint32 value)
{
    Q_ASSERT(offset >= 0 && offset + 4 <= bytes.size());
    // The mask keeps the low three bytes within JetPut24's assertion; the top byte is stored after
    // them.
    JetPut24(bytes, offset, value & 0xffffffu);
    bytes[offset + 3] = char(value >> 24);
}

quint32 JetPackRowPointer(JetRowPointer row)
{
    Q_ASSERT(row.page <= 0xffffffu);
    // The page has 24 bits here, and a larger one would lose its top bits in the shift. Page 5,
    // row 2 packs to 0x502, which JetPut32 stores as 02 05 00 00.
    return row.page << 8 | row.row;
}

// The reverse of JetPackRowPointer: 0x502 gives page 5, row 2.
JetRowPointer JetUnpackRowPointer(quint32 packed) { return JetRowPointer{packed >> 8, quint8(packed & 0xff)}; }
