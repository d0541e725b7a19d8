#include "MoodleFormat.h"

#include "QuestionFormat.h"
#include "HtmlText.h"
#include "XmlInput.h"

#include <QIODevice>
#include <QRegularExpression>

namespace {

// Plain text as the HTML that goes inside a CDATA section, as UTF-8, in
// one pass: & < > " escaped for HTML (so "]]>" never occurs), line breaks
// as <br>, spaces HTML would collapse kept as PlainToHtml keeps them;
// characters XML 1.0 cannot hold (control characters other than tab, lone
// surrogates) left out. In a CDATA section Moodle's reader takes the text
// whole; as escaped character data it drops the spaces after a tag.
void AppendHtmlAsXml(QByteArray &out, const QString &text)
{
    // Spaces HTML would collapse are kept by the text's style.
    const bool spaced = HtmlCollapsesSpaces(text);
    if (spaced)
        out += "<span style=\"white-space: pre-wrap\">";
    qsizetype plain = 0; // start of the run not yet written
    const qsizetype n = text.size();
    auto flush = [&](qsizetype end) {
        if (end > plain)
            out += text.mid(plain, end - plain).toUtf8();
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        const char *replacement = nullptr;
        switch (u) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': replacement = "&quot;"; break;
        case '\n': replacement = "<br>"; break;
        default:
            if (u >= 0x20 && (u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF)
                continue;
            if (XmlCanHold(text, i)) {
                if (QChar::isHighSurrogate(u))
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
    if (spaced)
        out += "</span>";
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
        b += "</text></name><questiontext format=\"html\"><text><![CDATA[";
        if (png.isEmpty()) {
            AppendHtmlAsXml(b, q.text);
            b += "]]></text>";
        } else {
            const QByteArray file = "q" + number + ".png";
            b += "<p>";
            AppendHtmlAsXml(b, q.text);
            b += "</p><p><img src=\"@@PLUGINFILE@@/" + file + "\" alt=\"\"></p>";
            b += "]]></text><file name=\"" + file + "\" path=\"/\" encoding=\"base64\">";
            b += png.toBase64();
            b += "</file>";
        }
        b += "</questiontext>\n"
             "<defaultgrade>1</defaultgrade><penalty>0</penalty><hidden>0</hidden><single>true</single>"
             "<shuffleanswers>0</shuffleanswers><answernumbering>ABCD</answernumbering>\n";
        for (int i = 0; i < 4; ++i) {
            b += i == right ? "<answer fraction=\"100\" format=\"html\"><text><![CDATA["
                            : "<answer fraction=\"0\" format=\"html\"><text><![CDATA[";
            AppendHtmlAsXml(b, q.options[size_t(i)]);
            b += "]]></text></answer>\n";
        }
        b += "</question>\n";
        if (b.size() > (256 << 10))
            Flush();
        return {WriteOutcome::Written, UnfitCharactersProblem(q)};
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

namespace {

Recognition RecognizeMoodle(const FileHead &head)
{
    if (!head.trimmed.startsWith(u'<'))
        return Recognition::NotThis;
    static const QRegularExpression quiz(QStringLiteral("<quiz[\\s>/]"));
    return quiz.match(head.text).hasMatch() ? Recognition::This : Recognition::NoFormat;
}

} // namespace

extern const QuestionFormat kMoodleFormat = {
    "moodle",
    {"moodlexml", "xml"},
    1,
    RecognizeMoodle,
    [](const ExportTarget &target) { return MakeMoodleWriter(target.file); },
    [](const ImportSource &source, const ImportHandler &handler) { ReadMoodle(source.file, source.where, handler); },
};
