#include "MoodleFormat.h"

#include "HtmlText.h"
#include "XmlInput.h"

#include <QIODevice>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

class MoodleWriter : public QuestionWriter
{
public:
    explicit MoodleWriter(QIODevice &out) : m_xml(&out)
    {
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(1);
        m_xml.writeStartDocument();
        m_xml.writeStartElement(QStringLiteral("quiz"));
    }

    WriteOutcome Write(const Question &q, const QByteArray &png) override
    {
        const int right = AnswerIndex(q.answer);
        Q_ASSERT(right >= 0);
        const QString file = QStringLiteral("q%1.png").arg(q.number);
        m_xml.writeStartElement(QStringLiteral("question"));
        m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("multichoice"));
        m_xml.writeStartElement(QStringLiteral("name"));
        m_xml.writeTextElement(QStringLiteral("text"), QString::number(q.number));
        m_xml.writeEndElement();
        m_xml.writeStartElement(QStringLiteral("questiontext"));
        m_xml.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
        if (png.isEmpty()) {
            m_xml.writeTextElement(QStringLiteral("text"), PlainToHtml(q.text));
        } else {
            m_xml.writeTextElement(QStringLiteral("text"), QStringLiteral("<p>%1</p><p><img src=\"@@PLUGINFILE@@/%2\" alt=\"\"></p>")
                                                               .arg(PlainToHtml(q.text), file));
            m_xml.writeStartElement(QStringLiteral("file"));
            m_xml.writeAttribute(QStringLiteral("name"), file);
            m_xml.writeAttribute(QStringLiteral("path"), QStringLiteral("/"));
            m_xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
            m_xml.writeCharacters(QString::fromLatin1(png.toBase64()));
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
        m_xml.writeTextElement(QStringLiteral("defaultgrade"), QStringLiteral("1"));
        m_xml.writeTextElement(QStringLiteral("penalty"), QStringLiteral("0"));
        m_xml.writeTextElement(QStringLiteral("hidden"), QStringLiteral("0"));
        m_xml.writeTextElement(QStringLiteral("single"), QStringLiteral("true"));
        m_xml.writeTextElement(QStringLiteral("shuffleanswers"), QStringLiteral("0"));
        m_xml.writeTextElement(QStringLiteral("answernumbering"), QStringLiteral("ABCD"));
        for (int i = 0; i < 4; ++i) {
            m_xml.writeStartElement(QStringLiteral("answer"));
            m_xml.writeAttribute(QStringLiteral("fraction"), i == right ? QStringLiteral("100") : QStringLiteral("0"));
            m_xml.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
            m_xml.writeTextElement(QStringLiteral("text"), PlainToHtml(q.options[size_t(i)]));
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
        if (m_xml.hasError())
            throw FormatError{QStringLiteral("Cannot write the file: %1").arg(m_xml.device()->errorString())};
        return {};
    }

    void Finish() override
    {
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        if (m_xml.hasError())
            throw FormatError{QStringLiteral("Cannot write the file: %1").arg(m_xml.device()->errorString())};
    }

private:
    QXmlStreamWriter m_xml;
};

struct MoodleText
{
    QString format;
    QString text;
    QMap<QString, QByteArray> files;
};

// <questiontext>, <answer> and the like: the format attribute, <text>, and
// the <file> elements.
MoodleText ReadTextElement(QXmlStreamReader &xml, const QString &where)
{
    MoodleText t;
    t.format = xml.attributes().value(QStringLiteral("format")).toString();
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
            t.files.insert(name, QByteArray::fromBase64(ElementText(xml, where).toLatin1()));
        } else {
            SkipElement(xml, where);
        }
    }
}

QString PlainFrom(const MoodleText &t)
{
    if (t.format.isEmpty() || t.format == QLatin1String("html"))
        return HtmlToPlain(t.text);
    return NormalizeLineBreaks(t.text);
}

// The picture of a question text: the file its first <img> names, or the
// first file when no image names one.
QByteArray PictureOf(const MoodleText &t)
{
    static const QRegularExpression img(QStringLiteral("<img[^>]*\\ssrc\\s*=\\s*[\"']@@PLUGINFILE@@/([^\"']+)[\"']"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = img.match(t.text);
    if (m.hasMatch()) {
        const QString name = QUrl::fromPercentEncoding(DecodeEntities(m.captured(1)).toUtf8());
        const QString path = name.section(u'/', -1);
        if (t.files.contains(path))
            return t.files.value(path);
        if (t.files.contains(name))
            return t.files.value(name);
    }
    return t.files.isEmpty() ? QByteArray() : t.files.first();
}

void ReadQuestion(QXmlStreamReader &xml, const QString &where, int ordinal, const ImportHandler &handler)
{
    const QString type = xml.attributes().value(QStringLiteral("type")).toString();
    const QString place = QStringLiteral("%1 (question %2)").arg(XmlPlace(xml, where)).arg(ordinal);
    if (type == QLatin1String("category")) {
        SkipElement(xml, where);
        return;
    }
    if (type != QLatin1String("multichoice")) {
        SkipElement(xml, where);
        handler.skip(place, QStringLiteral("a question of type '%1', not single-answer multiple choice").arg(type));
        return;
    }
    QString name, single = QStringLiteral("true");
    MoodleText text;
    struct Answer
    {
        double fraction;
        QString text;
    };
    QList<Answer> answers;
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
            const double fraction = xml.attributes().value(QStringLiteral("fraction")).toDouble(&ok);
            if (!ok && bad.isEmpty())
                bad = QStringLiteral("an answer without a fraction");
            answers.append({fraction, PlainFrom(ReadTextElement(xml, where))});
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
        handler.skip(place, bad);
        return;
    }
    ImportedQuestion out;
    out.place = place;
    bool whole = false;
    out.question.number = name.toLongLong(&whole);
    if (!whole)
        out.question.number = 0;
    out.question.text = PlainFrom(text);
    for (int i = 0; i < 4; ++i)
        out.question.options[size_t(i)] = answers[i].text;
    out.question.answer = OptionLetters()[size_t(right)];
    out.picture = PictureOf(text);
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
