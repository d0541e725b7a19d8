#include "MoodleFormat.h"

#include "HtmlText.h"
#include "XmlInput.h"

#include <QIODevice>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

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
            if (u == '\t')
                continue;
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
        m_buffer.resize(0);
    }

    QIODevice &m_out;
    QByteArray m_buffer;
};

// A text element as read: whether its format is HTML, its text and its
// files, the files' base64 not yet decoded. Turning it into plain text is
// left to ImportedQuestion::finish.
struct MoodleText
{
    bool html = true; // format "html" or none given
    QString text;
    QMap<QString, QString> files; // name -> base64
};

// <questiontext>, <answer> and the like: the format attribute, <text>, and
// the <file> elements.
MoodleText ReadTextElement(QXmlStreamReader &xml, const QString &where)
{
    MoodleText t;
    const QXmlStreamAttributes attributes = xml.attributes();
    const QStringView format = attributes.value(QStringLiteral("format"));
    t.html = format.isEmpty() || format == QLatin1String("html");
    while (true) {
        const auto token = NextToken(xml, where);
        if (token == QXmlStreamReader::EndElement)
            return t;
        if (token == QXmlStreamReader::EndDocument)
            throw FormatError{QStringLiteral("%1: the document ends inside an element").arg(XmlPlace(xml, where))};
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("text")) {
            t.text = ElementText(xml, where);
        } else if (xml.name() == QLatin1String("file")) {
            const QString name = xml.attributes().value(QStringLiteral("name")).toString();
            t.files.insert(name, ElementText(xml, where));
        } else {
            SkipElement(xml, where);
        }
    }
}

qsizetype HeldBytes(const MoodleText &t)
{
    qsizetype n = t.text.size() * 2;
    for (const QString &file : t.files)
        n += file.size() * 2;
    return n;
}

QString PlainFrom(const MoodleText &t)
{
    if (t.html)
        return HtmlToPlain(t.text);
    return NormalizeLineBreaks(t.text);
}

QByteArray FromBase64(const QString &base64)
{
    return QByteArray::fromBase64(base64.toLatin1());
}

// The picture of a question text: the file its first <img> names, or the
// first file when no image names one.
QByteArray PictureOf(const MoodleText &t)
{
    if (t.files.isEmpty())
        return QByteArray();
    static const QRegularExpression img(QStringLiteral("<img[^>]*\\ssrc\\s*=\\s*[\"']@@PLUGINFILE@@/([^\"']+)[\"']"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = img.match(t.text);
    if (m.hasMatch()) {
        const QString name = QUrl::fromPercentEncoding(DecodeEntities(m.captured(1)).toUtf8());
        const QString path = name.section(u'/', -1);
        if (t.files.contains(path))
            return FromBase64(t.files.value(path));
        if (t.files.contains(name))
            return FromBase64(t.files.value(name));
    }
    return FromBase64(t.files.first());
}

// An answer's fraction attribute; "100" and "0", the usual ones, without
// the general number reading.
double Fraction(QStringView value, bool &ok)
{
    ok = true;
    if (value == u"100")
        return 100;
    if (value == u"0")
        return 0;
    return value.toDouble(&ok);
}

QString QuestionPlace(const QString &where, qint64 line, int ordinal)
{
    return QStringLiteral("%1 (question %2)").arg(XmlPlace(where, line)).arg(ordinal);
}

void ReadQuestion(QXmlStreamReader &xml, const QString &where, int ordinal, const ImportHandler &handler)
{
    const QString type = xml.attributes().value(QStringLiteral("type")).toString();
    const qint64 line = xml.lineNumber();
    if (type == QLatin1String("category")) {
        SkipElement(xml, where);
        return;
    }
    if (type != QLatin1String("multichoice")) {
        SkipElement(xml, where);
        handler.skip(QuestionPlace(where, line, ordinal),
                     QStringLiteral("a question of type '%1', not single-answer multiple choice").arg(type));
        return;
    }
    QString name, single = QStringLiteral("true");
    MoodleText text;
    struct Answer
    {
        double fraction;
        MoodleText text;
    };
    QList<Answer> answers;
    answers.reserve(4);
    QString bad;
    while (true) {
        const auto token = NextToken(xml, where);
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token == QXmlStreamReader::EndDocument)
            throw FormatError{QStringLiteral("%1: the document ends inside a question").arg(XmlPlace(xml, where))};
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto tag = xml.name();
        if (tag == QLatin1String("name")) {
            name = ReadTextElement(xml, where).text.trimmed();
        } else if (tag == QLatin1String("questiontext")) {
            text = ReadTextElement(xml, where);
        } else if (tag == QLatin1String("single")) {
            single = ElementText(xml, where).trimmed();
        } else if (tag == QLatin1String("answer")) {
            bool ok = false;
            const double fraction = Fraction(xml.attributes().value(QStringLiteral("fraction")), ok);
            if (!ok && bad.isEmpty())
                bad = QStringLiteral("an answer without a fraction");
            answers.append({fraction, ReadTextElement(xml, where)});
        } else {
            SkipElement(xml, where);
        }
    }
    if (single != QLatin1String("true") && single != QLatin1String("1"))
        bad = QStringLiteral("a question with several answers allowed (single is '%1')").arg(single);
    else if (answers.size() != 4 && bad.isEmpty())
        bad = QStringLiteral("%1 answers instead of four").arg(answers.size());
    int right = -1, rights = 0;
    for (int i = 0; i < answers.size(); ++i) {
        if (std::abs(answers[i].fraction - 100) < 1e-6) {
            right = i;
            ++rights;
        } else if (answers[i].fraction > 1e-6 && bad.isEmpty()) {
            bad = QStringLiteral("answer %1 gives partial credit (%2%)").arg(i + 1).arg(answers[i].fraction);
        }
    }
    if (bad.isEmpty() && rights != 1)
        bad = rights == 0 ? QStringLiteral("no answer has fraction 100")
                          : QStringLiteral("%1 right answers (fraction 100); one is needed").arg(rights);
    if (!bad.isEmpty()) {
        handler.skip(QuestionPlace(where, line, ordinal), bad);
        return;
    }
    ImportedQuestion out;
    bool whole = false;
    out.question.number = name.toLongLong(&whole);
    if (!whole)
        out.question.number = 0;
    out.question.answer = OptionLetters()[size_t(right)];
    // The texts' HTML, the picture's base64 and the place's wording are
    // worked out by `finish`, which the handler may run on another thread.
    std::array<MoodleText, 4> options;
    out.pendingBytes = HeldBytes(text);
    for (int i = 0; i < 4; ++i) {
        options[size_t(i)] = std::move(answers[i].text);
        out.pendingBytes += HeldBytes(options[size_t(i)]);
    }
    out.finish = [text = std::move(text), options = std::move(options), where, line, ordinal](ImportedQuestion &q) {
        q.place = QuestionPlace(where, line, ordinal);
        q.question.text = PlainFrom(text);
        for (size_t i = 0; i < 4; ++i)
            q.question.options[i] = PlainFrom(options[i]);
        q.picture = PictureOf(text);
    };
    if (!handler.finishesQuestions) {
        const auto finish = std::move(out.finish);
        out.finish = nullptr;
        out.pendingBytes = 0;
        finish(out);
    }
    handler.take(std::move(out));
}

} // namespace

std::unique_ptr<QuestionWriter> MakeMoodleWriter(QIODevice &out)
{
    return std::make_unique<MoodleWriter>(out);
}

void ReadMoodle(QIODevice &in, const QString &where, const ImportHandler &handler)
{
    QXmlStreamReader xml(&in);
    bool sawQuiz = false;
    int ordinal = 0;
    while (true) {
        const auto token = NextToken(xml, where);
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (!sawQuiz) {
            if (xml.name() != QLatin1String("quiz"))
                throw FormatError{QStringLiteral("%1: the document is <%2>, not a Moodle <quiz>").arg(XmlPlace(xml, where), xml.name())};
            sawQuiz = true;
            continue;
        }
        if (xml.name() == QLatin1String("question"))
            ReadQuestion(xml, where, ++ordinal, handler);
        else
            SkipElement(xml, where);
    }
    if (!sawQuiz)
        throw FormatError{QStringLiteral("%1: no <quiz> element").arg(where)};
}
