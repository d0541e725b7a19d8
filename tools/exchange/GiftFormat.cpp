/*
 * Writes questions as GIFT paragraphs and registers the format for export and import. GiftWriter
 * checks a question first, then builds its whole paragraph in memory and sends it with one Put, so
 * a skipped question leaves nothing in the output. Texts pass through GiftText, which makes them
 * HTML and then escapes them with GiftEscape; GiftUnescape, used by ReadGift, reverses the
 * escaping.
 */
#include "GiftFormat.h"

#include "QuestionFormat.h"
#include "HtmlText.h"

#include <QIODevice>
#include <QRegularExpression>

namespace {

bool IsGiftSpecial(QChar c)
{
    return c == u'~' || c == u'=' || c == u'#' || c == u'{' || c == u'}' || c == u':' || c == u'\\';
}

void Put(QIODevice &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (out.write(utf8) != utf8.size())
        throw FormatError{QStringLiteral("Cannot write the file: %1").arg(out.errorString())};
}

// A text as GIFT carries it so that a reader shows exactly the text: marked
// as HTML (nothing in the text itself is then taken for a format marker or
// a weight), escaped for HTML, line breaks as <br>, then escaped for GIFT.
QString GiftText(const QString &text)
{
    return QStringLiteral("[html]") + GiftEscape(PlainToHtml(text));
}

class GiftWriter : public QuestionWriter
{
public:
    explicit GiftWriter(QIODevice &out) : m_out(out) {}

    WriteOutcome Write(const Question &question, const QByteArray &png) override
    {
        const QString unfit = UnfitCharactersProblem(question);
        // The later checks and the output use the cleaned copy, so an option that becomes empty by
        // the cleaning is caught too.
        const Question q = unfit.isEmpty() ? question : WithoutUnfitCharacters(question);
        const int right = AnswerIndex(q.answer);
        Q_ASSERT(right >= 0);
        const QString empty = EmptyOptionProblem(q);
        if (!empty.isEmpty())
            return {WriteOutcome::Skipped, empty + QStringLiteral("; Moodle drops empty answers")};
        QString line = QStringLiteral("::Q%1::%2 {").arg(q.number).arg(GiftText(q.text));
        // With the third option right this gives {~first ~second =third ~fourth}.
        for (int i = 0; i < 4; ++i)
            line += (i ? QStringLiteral(" ") : QString()) + (i == right ? u'=' : u'~') + GiftText(q.options[size_t(i)]);
        // The empty line ends the paragraph; without it ReadGift would join this question with the
        // next.
        line += QStringLiteral("}\n\n");
        Put(m_out, line);
        if (!png.isEmpty())
            return {WriteOutcome::WrittenWithoutPicture,
                    QStringLiteral("GIFT has no pictures; written without it") + (unfit.isEmpty() ? QString() : QStringLiteral("; ") + unfit)};
        return {WriteOutcome::Written, unfit};
    }

    void Finish() override {}

private:
    QIODevice &m_out;
};

} // namespace

QString GiftEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    // Breaks are normalized first, so \r\n gives a single \n escape. A text a=b comes out as a\=b,
    // and a real backslash is doubled so it cannot be taken for an escape.
    for (const QChar c : NormalizeLineBreaks(text)) {
        if (c == u'\n') {
            out += QStringLiteral("\\n");
            continue;
        }
        if (IsGiftSpecial(c))
            out += u'\\';
        out += c;
    }
    return out;
}

std::unique_ptr<QuestionWriter> MakeGiftWriter(QIODevice &out)
{
    return std::make_unique<GiftWriter>(out);
}

namespace {

Recognition RecognizeGift(const FileHead &head)
{
    // Either sign is enough: a line that starts with "::", or a pair of braces with = or ~ between
    // them and no brace inside.
    static const QRegularExpression title(QStringLiteral("(^|\\n)\\s*::"));
    static const QRegularExpression answers(QStringLiteral("\\{[^{}]*[=~][^{}]*\\}"));
    return title.match(head.text).hasMatch() || answers.match(head.text).hasMatch() ? Recognition::This
                                                                                    : Recognition::NotThis;
}

} // namespace

// extern gives the const object external linkage for the list in FormatTable.cpp.
extern const QuestionFormat kGiftFormat = {
    "gift",
    {},
    3,
    RecognizeGift,
    [](const ExportTarget &target) { return MakeGiftWriter(target.file); },
    [](const ImportSource &source, const ImportHandler &handler) { ReadGift(source.file, source.where, handler); },
};
