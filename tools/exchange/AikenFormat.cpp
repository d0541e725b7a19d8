/*
 * Writes questions as Aiken text and registers the format with its recogniser, writer and reader.
 * Aiken has no escaping, so AikenProblem looks for what Moodle would read differently, and the
 * writer skips such a question with the reason instead of altering its meaning. Characters that do
 * not fit are taken out before that check, so what is checked is what is written.
 */
#include "AikenFormat.h"

#include "QuestionFormat.h"
#include "HtmlText.h"

#include <QIODevice>
#include <QRegularExpression>

#include <cstring>

namespace {

// Moodle's Aiken reader trims each line of " \t\n\r\0\x0B", ignores a
// line of fewer than two bytes, takes a line starting with a capital Latin
// letter and "." or ")" for an option and one starting with "ANSWER:" for
// the answer, and escapes an option's text for HTML twice (its "&" shows as
// "&amp;"). What that reader would take otherwise than written.
QString AikenProblem(const Question &q)
{
    auto spansLines = [](const QString &s) { return s.contains(u'\n') || s.contains(u'\r'); };
    if (q.text.trimmed().isEmpty())
        return QStringLiteral("the question text is empty");
    if (spansLines(q.text))
        return QStringLiteral("the question text spans lines");
    // Works on bytes because Moodle's limit counts them: a single Cyrillic letter has two and
    // passes, a single Latin letter has one and does not.
    QByteArray line = q.text.toUtf8();
    static const char trimmed[] = " \t\n\r\v";
    auto isTrimmed = [](char c) { return c == '\0' || std::strchr(trimmed, c); };
    while (!line.isEmpty() && isTrimmed(line.back()))
        line.chop(1);
    qsizetype first = 0;
    while (first < line.size() && isTrimmed(line[first]))
        ++first;
    line.remove(0, first);
    if (line.size() < 2)
        return QStringLiteral("the question text has fewer than two bytes, a line Moodle's Aiken reader ignores");
    // Tested on the trimmed line, since leading spaces would not stop Moodle from taking it for an
    // option. The length check above guarantees line[1].
    if (line[0] >= 'A' && line[0] <= 'Z' && (line[1] == '.' || line[1] == ')'))
        return QStringLiteral("the question text begins like an option (\"%1\")").arg(QString::fromUtf8(line.left(2)));
    if (line.startsWith("ANSWER:"))
        return QStringLiteral("the question text begins like the answer line (\"ANSWER:\")");
    // Aiken's texts are plain, shown as HTML: spaces would show as one.
    if (HtmlCollapsesSpaces(q.text))
        return QStringLiteral("the question text has spaces Moodle would show as one (a run, one at its ends, a tab)");
    const QString empty = EmptyOptionProblem(q);
    if (!empty.isEmpty())
        return empty;
    for (size_t i = 0; i < 4; ++i) {
        const QString &option = q.options[i];
        if (spansLines(option))
            return QStringLiteral("option %1 spans lines").arg(OptionLetters()[i]);
        if (HtmlCollapsesSpaces(option))
            return QStringLiteral("option %1 has spaces Moodle would show as one (a run, one at its ends, a tab)").arg(OptionLetters()[i]);
        // Only options are tested for these, because it is their text that Moodle escapes twice.
        for (const QChar c : {u'&', u'<', u'>'})
            if (option.contains(c))
                return QStringLiteral("option %1 holds '%2', which Moodle's Aiken reader shows escaped").arg(OptionLetters()[i], c);
    }
    return QString();
}

// Holds a reference to the device, which must outlive the writer.
class AikenWriter : public QuestionWriter
{
public:
    explicit AikenWriter(QIODevice &out) : m_out(out) {}

    WriteOutcome Write(const Question &question, const QByteArray &png) override
    {
        // The cleaned copy is used from here on; the note on what was removed goes back with the
        // outcome once the question is written.
        const QString unfit = UnfitCharactersProblem(question);
        const Question q = unfit.isEmpty() ? question : WithoutUnfitCharacters(question);
        const int right = AnswerIndex(q.answer);
        // The caller must pass a valid answer, as right selects the letter of the ANSWER line.
        Q_ASSERT(right >= 0);
        if (!png.isEmpty())
            return {WriteOutcome::Skipped, QStringLiteral("Aiken has no pictures")};
        const QString problem = AikenProblem(q);
        if (!problem.isEmpty())
            return {WriteOutcome::Skipped, problem};
    QString block = q.text + u'\n';
        // Letters go by index, not by shape: an answer of Cyrillic "В" has index 2 and is written
        // as "ANSWER: C".
        for (int i = 0; i < 4; ++i)
            block += LatinLetters()[size_t(i)] + QStringLiteral(". ") + q.options[size_t(i)] + u'\n';
        // The blank line ends the question; ReadAiken also treats it as a boundary.
        block += QStringLiteral("ANSWER: ") + LatinLetters()[size_t(right)] + QStringLiteral("\n\n");
        const QByteArray utf8 = block.toUtf8();
        if (m_out.write(utf8) != utf8.size())
            throw FormatError{QStringLiteral("Cannot write the file: %1").arg(m_out.errorString())};
        return {WriteOutcome::Written, unfit};
    }

    // Each block is written whole in Write, so nothing remains to be done.
    void Finish() override {}

private:
    QIODevice &m_out;
};

} // namespace

std::unique_ptr<QuestionWriter> MakeAikenWriter(QIODevice &out)
{
    return std::make_unique<AikenWriter>(out);
}

namespace {

// Needs both an ANSWER line and an option line somewhere in the head, since lines such as "A.
// text" also occur in ordinary lists. Without the multiline option ^ matches only the start of the
// text, so (^|\n) finds the other lines.
Recognition RecognizeAiken(const FileHead &head)
{
    static const QRegularExpression answer(QStringLiteral("(^|\\n)\\s*ANSWER\\s*:\\s*[A-Z]\\s*(\\r?\\n|$)"));
    static const QRegularExpression option(QStringLiteral("(^|\\n)\\s*[A-Z][.)]\\s"));
    return answer.match(head.text).hasMatch() && option.match(head.text).hasMatch() ? Recognition::This
                                                                                    : Recognition::NotThis;
}

} // namespace

// extern gives this const object external linkage, so that other source files can refer to it.
extern const QuestionFormat kAikenFormat = {
    "aiken",
    {},
    2,
    RecognizeAiken,
    [](const ExportTarget &target) { return MakeAikenWriter(target.file); },
    [](const ImportSource &source, const ImportHandler &handler) { ReadAiken(source.file, source.where, handler); },
};
