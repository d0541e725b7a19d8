#include "MoodleFormat.h"

#include "HtmlText.h"
#include "XmlInput.h"

#include <QIODevice>

namespace {

// Plain text as HTML inside XML character data, as UTF-8, in one pass:
// & < > " escaped for HTML and that escaped again for XML ("&" becomes
// "&amp;amp;"), line breaks as an escaped <br>; characters XML 1.0 cannot
// hold (control characters other than tab, lone surrogates) left out.
void AppendHtmlAsXml(QByteArray &out, QStringView text)
{
    qsizetype plain = 0; // start of the run not yet written
    const qsizetype n = text.size();
    auto flush = [&](qsizetype end) {
        if (end > plain)
            out += text.mid(plain, end - plain).toUtf8();
    };
    // Ordinary characters only lengthen the current run, which is copied in one piece when a
    // character needs replacing. For "a&b" that writes "a", then "&amp;amp;", then "b" in the
    // final flush.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        const char *replacement = nullptr;
        switch (u) {
        case '&': replacement = "&amp;amp;"; break;
        case '<': replacement = "&amp;lt;"; break;
        case '>': replacement = "&amp;gt;"; break;
        case '"': replacement = "&amp;quot;"; break;
        case '\n': replacement = "&lt;br&gt;"; break;
        default:
            if (u >= 0x20 && (u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF)
                continue;
            // The tab is the one character below 0x20 kept as it is. "\r" is left out further
            // down, so "\r\n" gives a single <br>.
            if (u == '\t')
                continue;
            // Both halves of a pair stay in the run, since converting them apart would not give
            // the character.
            if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            replacement = ""; // left out
        }
        flush(i);
        out += replacement;
        plain = i + 1;
    }
    flush(n);
}

// Writes the quiz straight as UTF-8 into a buffer that goes to the file
// now and then: one question's pieces, the base64 picture appended as it
// is (it needs no escaping). No indentation: a reader has half the pieces
// to go through.
class MoodleWriter : public QuestionWriter
{
public:
    explicit MoodleWriter(QIODevice &out) : m_out(out)
    {
        // Twice the size at which Write flushes, so a question of up to 256 KiB fits in without a
        // reallocation.
        m_buffer.reserve(512 << 10);
        m_buffer += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
    }

    WriteOutcome Write(const Question &q, const QByteArray &png) override
    {
        const int right = AnswerIndex(q.answer);
        Q_ASSERT(right >= 0);
        const QString empty = EmptyOptionProblem(q);
        if (!empty.isEmpty())
            return {WriteOutcome::Skipped, empty + QStringLiteral("; Moodle drops empty answers")};
        const QByteArray number = QByteArray::number(q.number);
        QByteArray &b = m_buffer;
        b += "<question type=\"multichoice\"><name><text>";
        b += number;
        b += "</text></name><questiontext format=\"html\"><text>";
        if (png.isEmpty()) {
            AppendHtmlAsXml(b, q.text);
            b += "</text>";
        } else {
            const QByteArray file = "q" + number + ".png";
            b += "&lt;p&gt;";
            AppendHtmlAsXml(b, q.text);
            b += "&lt;/p&gt;&lt;p&gt;&lt;img src=&quot;@@PLUGINFILE@@/" + file + "&quot; alt=&quot;&quot;&gt;&lt;/p&gt;";
            b += "</text><file name=\"" + file + "\" path=\"/\" encoding=\"base64\">";
            b += png.toBase64();
            b += "</file>";
        }
        b += "</questiontext>\n"
             "<defaultgrade>1</defaultgrade><penalty>0</penalty><hidden>0</hidden><single>true</single>"
             "<shuffleanswers>0</shuffleanswers><answernumbering>ABCD</answernumbering>\n";
        for (int i = 0; i < 4; ++i) {
            b += i == right ? "<answer fraction=\"100\" format=\"html\"><text>" : "<answer fraction=\"0\" format=\"html\"><text>";
            AppendHtmlAsXml(b, q.options[size_t(i)]);
            b += "</text></answer>\n";
        }
        b += "</question>\n";
        if (b.size() > (256 << 10))
            Flush();
        return {};
    }

    void Finish() override
    {
        m_buffer += "</quiz>\n";
        Flush();
    }

private:
    void Flush()
    {
        if (m_out.write(m_buffer) != m_buffer.size())
            throw FormatError{QStringLiteral("Cannot write the file: %1").arg(m_out.errorString())};
        // Unlike clear(), this keeps the reserved memory for the next questions.
        m_buffer.resize(0);
    }

    QIODevice &m_out;
    QByteArray m_buffer;
};

} // namespace

std::unique_ptr<QuestionWriter> MakeMoodleWriter(QIODevice &out)
{
    return std::make_unique<MoodleWriter>(out);
}
