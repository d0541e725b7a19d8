/*
 * Turns the bytes of a device into checked lines of text. Next looks for a line feed in the buffer
 * and calls Fill for another block while there is none; m_pos marks the first byte not yet taken.
 * Each line found is counted, measured and passed to DecodeText, whose non-empty answer becomes a
 * FormatError naming the line.
 */
#include "TextLines.h"

#include "Question.h"

#include <QIODevice>

#include <cstring>

namespace {

constexpr qsizetype kBlockBytes = qsizetype(1) << 20;

} // namespace

QString DecodeText(QByteArrayView bytes, QString &text)
{
    // NUL is valid UTF-8, so the decoder would let it through.
    if (!bytes.isEmpty() && std::memchr(bytes.data(), 0, size_t(bytes.size())))
        return QStringLiteral("the text holds a NUL byte (U+0000)");
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a later
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    text = decoder.decode(bytes);
    if (decoder.hasError()) {
        text.clear();
        return QStringLiteral("the text is not UTF-8");
    }
    return QString();
}

TextLines::TextLines(QIODevice &in, const QString &where, qsizetype maxLineBytes)
    : m_in(in), m_where(where), m_max(maxLineBytes)
{
}

QString TextLines::Place(int line) const
{
    return QStringLiteral("%1line %2").arg(m_where.isEmpty() ? QString() : m_where + u' ').arg(line);
}

// Reads on into the buffer, keeping what is not yet taken; false when
// nothing more comes.
bool TextLines::Fill()
{
    if (m_end)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kBlockBytes);
    const qint64 got = m_in.read(m_buffer.data() + had, kBlockBytes);
    // Gives back the part of the block that read did not fill, all of it when read returns -1.
    m_buffer.resize(had + std::max<qint64>(got, 0));
    if (got <= 0) {
        m_end = true;
        return false;
    }
    if (m_first && m_buffer.size() >= 3) {
        m_first = false;
        if (m_buffer.startsWith("\xEF\xBB\xBF"))
            m_pos = 3;
    }
    return true;
}

bool TextLines::Next(QString &line)
{
    qsizetype searched = m_pos;
    while (true) {
        const char *start = m_buffer.constData() + searched;
        const void *newline = std::memchr(start, '\n', size_t(m_buffer.size() - searched));
        qsizetype end = newline ? static_cast<const char *>(newline) - m_buffer.constData() : -1;
        if (end < 0) {
            searched = m_buffer.size() - m_pos; // as an offset from m_pos, which Fill moves to 0
            // Checked before reading on, so the unfinished line kept in the buffer stays within
            // m_max plus one block. This line is not counted yet, hence m_number + 1.
            if (searched > m_max)
                throw FormatError{QStringLiteral("%1: a line longer than %2 MiB").arg(Place(m_number + 1)).arg(m_max >> 20)};
            if (Fill()) {
                searched += m_pos;
                continue;
            }
            if (m_pos >= m_buffer.size())
                return false;
            // Taken anew from the size, since Fill may have moved the bytes to the front even
            // though it returned false.
            end = m_buffer.size(); // the last line, without an end
        }
        ++m_number;
        qsizetype length = end - m_pos;
        if (length > m_max)
            throw FormatError{QStringLiteral("%1: a line longer than %2 MiB").arg(Place(m_number)).arg(m_max >> 20)};
        const QByteArrayView bytes(m_buffer.constData() + m_pos, length);
        // A last line without a line feed has end equal to the size; the clamp keeps m_pos there,
        // so the next call returns false.
        m_pos = std::min(end + 1, m_buffer.size());
        const QByteArrayView text = bytes.endsWith('\r') ? bytes.chopped(1) : bytes;
        const QString problem = DecodeText(text, line);
        if (!problem.isEmpty())
            throw FormatError{QStringLiteral("%1: %2").arg(Place(m_number), problem)};
        return true;
    }
}
