#pragma once

// Reading the bytes of one page of a Jet 4 file with every offset and length
// checked against the page before use. A read outside the page, or a page
// that is not what the caller expects, raises EOleException naming the file
// and the page: a damaged file is an error to report, never a crash.
// Also the little-endian stores the writer's pieces use on pages they build.

#include "store/jet/write/JetPages.h"

#include <QByteArray>
#include <QString>

class JetPageReader
{
public:
    // Reads page `number` of `pages`; `file` names the file in messages.
    JetPageReader(const JetPages &pages, const QString &file, quint32 number);
    // Reads bytes already at hand (a page, or a row taken from one).
    JetPageReader(QByteArray bytes, const QString &file, quint32 number);

    const QByteArray &Bytes() const { return m_bytes; }
    int Size() const { return int(m_bytes.size()); }
    quint32 Number() const { return m_number; }
    const QString &File() const { return m_file; }

    quint8 U8(int offset) const;
    quint16 U16(int offset) const;
    quint32 U24(int offset) const;
    quint32 U32(int offset) const;
    QByteArray Mid(int offset, int length) const;
    // Raises unless [offset, offset + length) lies inside the bytes.
    void Need(int offset, int length) const;
    // Raises unless the page's type byte is `type`.
    void ExpectType(quint8 type, const char *what) const;

    [[noreturn]] void Fail(const QString &what) const;

private:
    QByteArray m_bytes;
    QString m_file;
    quint32 m_number = 0;
};

// Raises EOleException: `what` is wrong with page `page` of `file`.
[[noreturn]] void JetFailPage(const QString &file, quint32 page, const QString &what);
// Raises EOleException with a sentence for the user (a value that does not
// fit, a row too long): the writer's refusals that are not damage.
[[noreturn]] void JetRefuse(const QString &message);

// Little-endian stores into bytes the caller has sized (asserted).
void JetPut16(QByteArray &bytes, int offset, quint16 value);
void JetPut24(QByteArray &bytes, int offset, quint32 value);
void JetPut32(QByteArray &bytes, int offset, quint32 value);

// A row's place as Jet 4 stores it in four bytes: the row, then the page.
quint32 JetPackRowPointer(JetRowPointer row);
JetRowPointer JetUnpackRowPointer(quint32 packed);

// Page type bytes.
inline constexpr quint8 kJetDataPage = 0x01;
inline constexpr quint8 kJetTableDefPage = 0x02;
inline constexpr quint8 kJetUsageMapPage = 0x05;
