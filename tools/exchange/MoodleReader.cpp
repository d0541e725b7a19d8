// Reading Moodle XML: the questions of a <quiz>, one by one.

#include "MoodleFormat.h"

#include "HtmlPlainText.h"
#include "MoodleFiles.h"
#include "XmlInput.h"

#include <QIODevice>
#include <QMap>
#include <QUrl>

#include <cmath>
#include <cstring>

namespace {

// A text element as read: whether its format is HTML, its text and its
// files, decoded. Turning it into plain text is left to
// ImportedQuestion::finish.
struct MoodleText
{
    bool html = true; // format "html" or none given
    QString text;
    QMap<QString, QByteArray> files; // name -> bytes (only where they are kept)
    int fileCount = 0;
    bool feedback = false; // a <feedback> with text inside it
};

// What the functions below share while one file is read. It holds references to locals and a
// parameter of ReadMoodle, so it must not outlive that call.
struct Reading
{
    QXmlStreamReader &xml;
    MoodleFiles &files;
    const QString &where;
    // Stays 0 until the first question; Failed then leaves the question number out of its message.
    int ordinal = 0; // of the question being read

    // The next token; a file that could not be read is named first.
    QXmlStreamReader::TokenType Next()
    {
        try {
            return NextToken(xml, where);
        } catch (const FormatError &) {
            // Throws an error of its own when the device under the parser has noted a failure.
            // Otherwise it returns, and the parser's error goes on unchanged.
            Failed();
            throw;
        }
    }
    // The XML reader takes its input through `files`, so a failure there can surface as a mere
    // syntax error. This throws the noted failure in its place, and does nothing when there is
    // none.
    void Failed() const
    {
        if (files.Failure().isEmpty())
            return;
        const QString place = XmlPlace(where, files.FailureLine());
        throw FormatError{QStringLiteral("%1: %2").arg(ordinal ? QStringLiteral("%1 (question %2)").arg(place).arg(ordinal) : place,
                                                     files.Failure())};
    }
    QString Text()
    {
        try {
            return ElementText(xml, where);
        } catch (const FormatError &) {
            Failed();
            throw;
        }
    }
    // Reads up to the element's end tag and drops the text, leaving the reader where the caller's
    // loop expects it.
    void Skip() { (void)Text(); }
};

bool HasText(const QString &text)
{
    return !text.trimmed().isEmpty();
}

// <questiontext>, <answer>, <generalfeedback> and the like: the format
// attribute, <text>, the <file> elements (kept with `keepFiles`, else only
// counted) and whether a <feedback> inside has text. A file past the bank's
// largest picture, or files that together are, is an error.
MoodleText ReadTextElement(Reading &r, bool keepFiles)
{
    MoodleText t;
    const QStringView format = r.xml.attributes().value(QStringLiteral("format"));
    // Any other format counts as plain text, whose characters PlainFrom leaves alone apart from
    // line breaks.
    t.html = format.isEmpty() || format == QLatin1String("html");
    qint64 kept = 0;
    while (true) {
        const auto token = r.Next();
        // Each branch below reads its child through the end tag, so an end tag seen here belongs
        // to the element itself.
        if (token == QXmlStreamReader::EndElement)
            return t;
        if (token == QXmlStreamReader::EndDocument)
            throw FormatError{QStringLiteral("%1: the document ends inside an element").arg(XmlPlace(r.xml, r.where))};
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (r.xml.name() == QLatin1String("text")) {
            t.text = r.Text();
        } else if (r.xml.name() == QLatin1String("file")) {
            // Line and name are taken now, because r.Text() moves the reader off the start tag
            // that carries them.
            const qint64 line = r.xml.lineNumber();
            const QString name = r.xml.attributes().value(QStringLiteral("name")).toString();
            // The element's text as parsed yields a number, which `files` exchanges for the bytes.
            // Take is called for files that are not kept, too.
            QByteArray bytes = r.files.Take(MoodleFiles::NumberIn(r.Text()));
            ++t.fileCount;
            if (!keepFiles)
                continue;
            // The limit is on the sum: two files that would each pass alone can fail together. A
            // repeated name replaces the earlier entry in the map, yet both sizes count.
            kept += bytes.size();
            if (kept > kLargestImportedPictureBytes)
                throw FormatError{QStringLiteral("%1: the files of one text are larger than %2 MiB together")
                                      .arg(XmlPlace(r.where, line))
                                      .arg(kLargestImportedPictureBytes >> 20)};
            t.files.insert(name, std::move(bytes));
        } else if (r.xml.name() == QLatin1String("feedback")) {
            // The recursive read stands left of the ||, so it runs even when an earlier feedback
            // had text. The other way round it would be short-circuited and the reader left inside
            // the element.
            t.feedback = HasText(ReadTextElement(r, false).text) || t.feedback;
        } else {
            r.Skip();
        }
    }
}

qsizetype HeldBytes(const MoodleText &t)
{
    // QString keeps two bytes for each UTF-16 unit, so a text of 1000 units counts as 2000 bytes.
    qsizetype n = t.text.size() * 2;
    for (const QByteArray &file : t.files)
        n += file.size();
    return n;
}

QString PlainFrom(const MoodleText &t, HtmlLeftOut &left)
{
    if (t.html)
        return HtmlToPlain(t.text, &left);
    // Plain text has no markup to lose, so the report is reset and no formatting or pictures are
    // told for it.
    left = HtmlLeftOut();
    return NormalizeLineBreaks(t.text);
}

// The file an <img src="@@PLUGINFILE@@/..."> names, or an empty name.
QString FileOf(const QString &src)
{
    const QString prefix = QStringLiteral("@@PLUGINFILE@@/");
    if (!src.startsWith(prefix))
        return QString();
    return QUrl::fromPercentEncoding(src.mid(prefix.size()).toUtf8());
}

bool IsPictureName(const QString &name)
{
    static const QStringList endings = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                        QStringLiteral(".gif"), QStringLiteral(".bmp")};
    for (const QString &e : endings)
        if (name.endsWith(e, Qt::CaseInsensitive))
            return true;
    return false;
}

// The picture of a question text: the file its first <img> shows, or, when
// no image shows one, its first picture file. Its other pictures and files
// are told in `leftOut`.
QByteArray PictureOf(const MoodleText &t, const HtmlLeftOut &html, QStringList &leftOut)
{
    QString chosen;
    for (const QString &src : html.pictures) {
        const QString name = FileOf(src);
        const QString last = name.section(u'/', -1);
        // The whole name is tried first, then its last part, so "maps/a.png" also finds a file
        // listed as "a.png".
        const QString file = t.files.contains(name) ? name : t.files.contains(last) ? last : QString();
        // Just the first match is chosen. A later image that does match a file is not told here,
        // because the loop over the files below reports each one not chosen.
        if (chosen.isEmpty() && !file.isEmpty())
            chosen = file;
        else if (file.isEmpty())
            leftOut << QStringLiteral("the picture '%1' of the question text, which is not in the file").arg(src);
    }
    // QMap runs in key order, so the first picture file is the first by name, not by place in the
    // document.
    if (chosen.isEmpty())
        for (auto it = t.files.cbegin(); it != t.files.cend() && chosen.isEmpty(); ++it)
            if (IsPictureName(it.key()))
                chosen = it.key();
    for (auto it = t.files.cbegin(); it != t.files.cend(); ++it)
        if (it.key() != chosen)
            leftOut << QStringLiteral("the file '%1' of the question text").arg(it.key());
    return chosen.isEmpty() ? QByteArray() : t.files.value(chosen);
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

QString LetterOf(int i)
{
    // The index must be 0 to 3; ReadQuestion calls this only after it has made sure of four
    // answers.
    return OptionLetters()[size_t(i)];
}

// Entered on the <question> start tag and, unless it throws, left after the end tag. Content the
// bank cannot hold goes to handler.skip and the import continues; broken XML throws and ends it.
void ReadQuestion(Reading &r, const ImportHandler &handler)
{
    QXmlStreamReader &xml = r.xml;
    const QString &where = r.where;
    const int ordinal = r.ordinal;
    const QString type = xml.attributes().value(QStringLiteral("type")).toString();
    // Taken before the reader moves on, so that messages point to the question's start tag, not to
    // its end.
    const qint64 line = xml.lineNumber();
    if (type == QLatin1String("category")) {
        r.Skip();
        return;
    }
    if (type != QLatin1String("multichoice")) {
        r.Skip();
        handler.skip(QuestionPlace(where, line, ordinal),
                     QStringLiteral("a question of type '%1', not single-answer multiple choice").arg(type));
        return;
    }
    // A question without <single> counts as having one right answer.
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
    QStringList leftOut; // what the bank has no place for
    while (true) {
        const auto token = r.Next();
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token == QXmlStreamReader::EndDocument)
            throw FormatError{QStringLiteral("%1: the document ends inside a question").arg(XmlPlace(xml, where))};
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto tag = xml.name();
        if (tag == QLatin1String("name")) {
            name = ReadTextElement(r, false).text.trimmed();
        } else if (tag == QLatin1String("questiontext")) {
            text = ReadTextElement(r, true);
        } else if (tag == QLatin1String("single")) {
            single = r.Text().trimmed();
        } else if (tag == QLatin1String("answer")) {
            bool ok = false;
            // The fraction must be read before ReadTextElement moves the reader past the <answer>
            // tag.
            const double fraction = Fraction(xml.attributes().value(QStringLiteral("fraction")), ok);
            if (!ok && bad.isEmpty())
                bad = QStringLiteral("an answer without a fraction");
            answers.append({fraction, ReadTextElement(r, false)});
        } else if (tag == QLatin1String("generalfeedback") || tag == QLatin1String("correctfeedback") ||
                   tag == QLatin1String("partiallycorrectfeedback") || tag == QLatin1String("incorrectfeedback") ||
                   tag == QLatin1String("hint")) {
            // Worded before the element is read, since `tag` is a view that does not outlast the
            // next token. "correctfeedback" less the eight letters of "feedback" gives "the
            // feedback for correct answers".
            const QString what = tag == QLatin1String("generalfeedback") ? QStringLiteral("the general feedback")
                                 : tag == QLatin1String("hint")          ? QStringLiteral("the hints")
                                                                         : QStringLiteral("the feedback for %1 answers")
                                                                     .arg(tag.chopped(int(std::strlen("feedback"))).toString());
            const MoodleText t = ReadTextElement(r, false);
            if ((HasText(t.text) || t.fileCount > 0) && !leftOut.contains(what))
                leftOut << what;
        } else {
            r.Skip();
        }
    }
    // The files of this question have been taken by now, so nothing before this offset is asked
    // for again.
    r.files.DropBefore(xml.characterOffset());
    // This reason replaces one found earlier; the checks after it keep the first reason found.
    if (single != QLatin1String("true") && single != QLatin1String("1"))
        bad = QStringLiteral("a question with several answers allowed (single is '%1')").arg(single);
    else if (answers.size() != 4 && bad.isEmpty())
        bad = QStringLiteral("%1 answers instead of four").arg(answers.size());
    int right = -1, rights = 0;
    for (int i = 0; i < answers.size(); ++i) {
        // The tolerance absorbs rounding in the written number: 99.9999999 still counts as 100.
        if (std::abs(answers[i].fraction - 100) < 1e-6) {
            right = i;
            ++rights;
        } else if (answers[i].fraction > 1e-6 && bad.isEmpty()) {
            // Fractions of 100, 0, 50, 0 give "answer 3 gives partial credit (50%)". Zero and
            // negative fractions are simply wrong answers.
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
    // From here on there are exactly four answers and `right` is the index of the single right
    // one.
    ImportedQuestion out;
    bool whole = false;
    // The name is used only when all of it is a number: "17" gives 17, while "Question 17" gives
    // 0.
    out.question.number = name.toLongLong(&whole);
    if (!whole)
        out.question.number = 0;
    out.question.answer = LetterOf(right);
    QStringList feedbacks;
    for (int i = 0; i < 4; ++i)
        if (answers[i].text.feedback)
            feedbacks << LetterOf(i);
    if (!feedbacks.isEmpty())
        leftOut << QStringLiteral("the feedback of option %1").arg(feedbacks.join(QStringLiteral(", ")));
    // The texts' HTML, the picture and the place's wording are worked out by
    // `finish`, which the handler may run on another thread.
    std::array<MoodleText, 4> options;
    // Each text is measured before it is moved away; a moved-from text would no longer show its
    // size. The option texts are measured in their new place.
    out.pendingBytes = HeldBytes(text);
    for (int i = 0; i < 4; ++i) {
        options[size_t(i)] = std::move(answers[i].text);
        out.pendingBytes += HeldBytes(options[size_t(i)]);
    }
    // Everything is captured by value, so running this later touches neither the XML reader nor
    // `where` as the caller holds it.
    out.finish = [text = std::move(text), options = std::move(options), leftOut, where, line, ordinal](ImportedQuestion &q) {
        q.place = QuestionPlace(where, line, ordinal);
        HtmlLeftOut html;
        q.question.text = PlainFrom(text, html);
        q.leftOut = leftOut;
        // Needs `html` as filled by PlainFrom above, and adds to q.leftOut, which must therefore
        // be set before.
        q.picture = PictureOf(text, html, q.leftOut);
        QStringList formatted;
        if (html.formatting)
            formatted << QStringLiteral("the question text");
        QStringList pictures;
        for (size_t i = 0; i < 4; ++i) {
            HtmlLeftOut option;
            q.question.options[i] = PlainFrom(options[i], option);
            if (option.formatting)
                formatted << QStringLiteral("option %1").arg(LetterOf(int(i)));
            // A file attached to an option counts even if its text shows no image.
            if (!option.pictures.isEmpty() || options[i].fileCount > 0)
                pictures << LetterOf(int(i));
        }
        if (!pictures.isEmpty())
            q.leftOut << QStringLiteral("the pictures of option %1").arg(pictures.join(QStringLiteral(", ")));
        if (!formatted.isEmpty())
            q.leftOut << QStringLiteral("the formatting of %1").arg(formatted.join(QStringLiteral(", ")));
    };
    handler.Take(std::move(out));
}

} // namespace

void ReadMoodle(QIODevice &in, const QString &where, const ImportHandler &handler)
{
    // The input passes through `files` on its way to the XML reader, which sees numbers where the
    // file contents stood; ReadTextElement trades them back for bytes.
    MoodleFiles files(in, kLargestImportedPictureBytes);
    QXmlStreamReader xml(&files);
    Reading r{xml, files, where};
    bool sawQuiz = false;
    while (true) {
        const auto token = r.Next();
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
        if (xml.name() == QLatin1String("question")) {
            // Counts categories and skipped questions as well, so the number in a message is the
            // position among the file's <question> elements.
            ++r.ordinal;
            ReadQuestion(r, handler);
        } else {
            r.Skip();
        }
    }
    // The document ended well for the parser, but `files` may still have noted a failure, which
    // must not pass as a complete import.
    r.Failed();
    if (!sawQuiz)
        throw FormatError{QStringLiteral("%1: no <quiz> element").arg(where)};
}
