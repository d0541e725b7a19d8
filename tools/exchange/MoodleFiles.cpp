#include "MoodleFiles.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype kDecodeBytes = qsizetype(64) << 10;

bool IsBase64(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

MoodleFiles::MoodleFiles(QIODevice &document, qint64 maxFileBytes) : m_document(document), m_max(maxFileBytes)
{
    open(QIODevice::ReadOnly);
}

QByteArray MoodleFiles::Take(int number)
{
    const auto it = m_files.find(number);
    if (it == m_files.end())
        return QByteArray();
    QByteArray bytes = std::move(it->second.bytes);
    m_files.erase(it);
    return bytes;
}

void MoodleFiles::DropBefore(qint64 characterOffset)
{
    // A character is at least one byte: a file whose place in the bytes
    // lies before the offset lies before it in the characters too.
    while (!m_files.empty() && m_files.begin()->second.offset < characterOffset)
        m_files.erase(m_files.begin());
}

void MoodleFiles::Fail(qint64 line, const QString &reason)
{
    m_failure = reason;
    m_failureLine = line;
}

void MoodleFiles::Emit(char c)
{
    m_out += c;
    ++m_emitted;
}

int MoodleFiles::NumberIn(const QString &elementText)
{
    static const QRegularExpression placeholder(QStringLiteral("^\\s*#([0-9]{1,9})\\s*$"));
    const QRegularExpressionMatch m = placeholder.match(elementText);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

qint64 MoodleFiles::readData(char *data, qint64 maxSize)
{
    // What the XML reader took is let go first: the buffer holds only what
    // one read of the document gives beyond what was asked.
    if (m_outPos > 0) {
        m_out.remove(0, m_outPos);
        m_outPos = 0;
    }
    char in[16384];
    while (m_out.size() < maxSize && m_failure.isEmpty()) {
        const qint64 got = m_document.read(in, sizeof in);
        if (got <= 0)
            break;
        Process(in, got);
    }
    const qint64 n = std::min<qint64>(maxSize, m_out.size());
    std::memcpy(data, m_out.constData(), size_t(n));
    m_outPos = n;
    return n;
}

void MoodleFiles::Process(const char *in, qint64 size)
{
    qint64 i = 0;
    while (i < size && m_failure.isEmpty()) {
        if (m_state == State::Text || ((m_state == State::CData || m_state == State::Comment) && m_markup.isEmpty())) {
            // Text up to the next markup, and a CDATA section or a comment
            // up to what may start its end, passes on as it is (the end
            // itself goes character by character).
            const char stop = m_state == State::Text ? '<' : m_state == State::CData ? ']' : '-';
            const void *found = std::memchr(in + i, stop, size_t(size - i));
            const qint64 end = found ? static_cast<const char *>(found) - in : size;
            if (end > i) {
                m_out.append(in + i, end - i);
                m_emitted += end - i;
                m_line += std::count(in + i, in + end, '\n');
                i = end;
            }
        } else if (m_state == State::Content) {
            // So does a file's run of base64, into the decoder.
            qint64 end = i;
            while (end < size && IsBase64(in[end]))
                ++end;
            m_pending.append(in + i, end - i);
            if (m_pending.size() >= kDecodeBytes)
                DecodePending(false);
            i = end;
        }
        if (i < size && m_failure.isEmpty())
            Feed(in[i++]);
    }
}

// One byte of the document: passed on to the XML reader, unless it is a
// file's content.
void MoodleFiles::Feed(char c)
{
    if (c == '\n')
        ++m_line;
    if (m_state == State::Content) {
        if (c == '<') {
            EndContent();
            m_state = State::Markup;
            m_markup.clear();
            Emit(c);
        } else if (IsBase64(c)) {
            m_pending += c;
            if (m_pending.size() >= kDecodeBytes)
                DecodePending(false);
        } else if (IsSpace(c)) {
            if (c == '\n')
                Emit(c);
        } else {
            Fail(m_line, QStringLiteral("the content of a <file> is not base64"));
        }
        return;
    }
    Emit(c);
    switch (m_state) {
    case State::Text:
        if (c == '<') {
            m_state = State::Markup;
            m_markup.clear();
        }
        break;
    case State::Markup:
        // Tells a start tag from a comment, CDATA and the rest by its start.
        m_markup += c;
        if (m_markup == "!--") {
            m_state = State::Comment;
            m_markup.clear();
        } else if (m_markup == "![CDATA[") {
            m_state = State::CData;
            m_markup.clear();
        } else if (m_markup.startsWith('?') || (m_markup.startsWith('!') && !QByteArray("![CDATA[").startsWith(m_markup) &&
                                                 !QByteArray("!--").startsWith(m_markup))) {
            m_state = State::Other;
        } else if (!m_markup.startsWith('!')) {
            m_state = State::Tag;
            if (c == '>') {
                m_state = State::Text;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Quoted;
            }
        }
        break;
    case State::Tag:
        if (m_markup.size() < 8)
            m_markup += c;
        if (c == '"' || c == '\'') {
            m_quote = c;
            m_state = State::Quoted;
        } else if (c == '>') {
            const bool isFile = m_markup.startsWith("file") && m_markup.size() > 4 &&
                                (IsSpace(m_markup[4]) || m_markup[4] == '>');
            const bool selfClosed = m_out.size() >= 2 && m_out[m_out.size() - 2] == '/';
            m_state = State::Text;
            if (isFile && !selfClosed) {
                m_state = State::Content;
                m_number = m_next++;
                m_contentLine = m_line;
                m_file.clear();
                m_pending.clear();
                m_files[m_number].offset = m_emitted;
                for (const char d : '#' + QByteArray::number(m_number))
                    Emit(d);
            }
        }
        break;
    case State::Quoted:
        if (c == m_quote)
            m_state = State::Tag;
        break;
    case State::Comment: EndOf("-->", c); break;
    case State::CData: EndOf("]]>", c); break;
    case State::Other:
        if (c == '>')
            m_state = State::Text;
        break;
    case State::Content: Q_UNREACHABLE();
    }
}

// Follows the end of a comment or a CDATA section: `m_markup` holds the
// part of `end` seen last (empty when the text seen cannot be part of it).
void MoodleFiles::EndOf(const char *end, char c)
{
    m_markup += c;
    if (m_markup.size() > 3)
        m_markup.remove(0, m_markup.size() - 3);
    if (m_markup == end) {
        m_state = State::Text;
        m_markup.clear();
        return;
    }
    // Keep only the longest tail that starts the end.
    while (!m_markup.isEmpty() && !QByteArrayView(end).startsWith(m_markup))
        m_markup.remove(0, 1);
}

void MoodleFiles::DecodePending(bool last)
{
    const qsizetype whole = last ? m_pending.size() : m_pending.size() / 4 * 4;
    const auto result = QByteArray::fromBase64Encoding(m_pending.left(whole), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        Fail(m_contentLine, QStringLiteral("the content of a <file> is not base64"));
        return;
    }
    if (m_file.size() + result.decoded.size() > m_max) {
        Fail(m_contentLine, QStringLiteral("a file larger than %1 MiB").arg(m_max >> 20));
        return;
    }
    m_file += result.decoded;
    m_pending.remove(0, whole);
}

void MoodleFiles::EndContent()
{
    DecodePending(true);
    if (m_failure.isEmpty())
        m_files[m_number].bytes = std::move(m_file);
    m_file = QByteArray();
    m_pending = QByteArray();
}
