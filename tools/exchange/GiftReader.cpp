// Reading GIFT: one question a paragraph, comments and categories left out.

#include "GiftFormat.h"

#include "HtmlPlainText.h"
#include "TextLines.h"

#include <QIODevice>
#include <QRegularExpression>

#include <array>

namespace {

// Index of the first unescaped `c` at or after `from`, or -1.
qsizetype FindUnescaped(const QString &s, QChar c, qsizetype from)
{
    // A backslash takes the next character with it, so in a\{b{ the search for { gives 4, not 2.
    // `from` must not point between a backslash and its character.
    for (qsizetype i = from; i < s.size(); ++i) {
        if (s[i] == u'\\') {
            ++i;
            continue;
        }
        if (s[i] == c)
            return i;
    }
    return -1;
}

// One paragraph of the input. lineStarts and lines run in parallel, one entry for each line kept,
// because left-out comments make line numbers jump.
struct Block
{
    QString text;   // the lines joined with "\n", comments left out
    int firstLine = 0;
    QList<int> lineStarts; // offset in text -> line number
    QList<int> lines;

    int LineAt(qsizetype offset) const
    {
        int line = firstLine;
        for (int i = 0; i < lineStarts.size() && lineStarts[i] <= offset; ++i)
            line = lines[i];
        return line;
    }
};

QString Place(const QString &where, int line)
{
    return QStringLiteral("%1line %2").arg(where.isEmpty() ? QString() : where + u' ').arg(line);
}

// Handles one paragraph. Unpaired or nested braces throw and so end the import; a well-formed
// question of another kind goes to handler.skip with the reason; a four-option question with one
// right answer is taken. A category line is passed over without a report.
void ParseBlock(const Block &b, const QString &where, const ImportHandler &handler)
{
    QString s = b.text;
    const QString place = Place(where, b.firstLine);
    if (s.trimmed().startsWith(QStringLiteral("$CATEGORY:")))
        return;
    // Braces must pair: one answer part, opened and closed.
    const qsizetype open = FindUnescaped(s, u'{', 0);
    const qsizetype close = FindUnescaped(s, u'}', 0);
    if (close >= 0 && (open < 0 || close < open))
        throw FormatError{QStringLiteral("%1: '}' without '{'").arg(Place(where, b.LineAt(close)))};
    if (open >= 0 && close < 0)
        throw FormatError{QStringLiteral("%1: '{' is never closed").arg(Place(where, b.LineAt(open)))};
    if (open >= 0) {
        const qsizetype second = FindUnescaped(s, u'{', open + 1);
        // A second '{' before the first '}' is nesting and an error. One after it may open a
        // further answer part, which is looked at next.
        if (second >= 0 && second < close)
            throw FormatError{QStringLiteral("%1: '{' inside an answer part").arg(Place(where, b.LineAt(second)))};
        const qsizetype extraClose = FindUnescaped(s, u'}', close + 1);
        const qsizetype extraOpen = FindUnescaped(s, u'{', close + 1);
        if (extraClose >= 0 && (extraOpen < 0 || extraClose < extraOpen))
            throw FormatError{QStringLiteral("%1: '}' without '{'").arg(Place(where, b.LineAt(extraClose)))};
        // A further complete pair, as in {=a ~b} and {=c ~d}, is valid but cannot be imported, so
        // it is skipped; one that never closes is still an error.
        if (extraOpen >= 0) {
            const qsizetype closes = FindUnescaped(s, u'}', extraOpen + 1);
            if (closes < 0)
                throw FormatError{QStringLiteral("%1: '{' is never closed").arg(Place(where, b.LineAt(extraOpen)))};
            handler.skip(place, QStringLiteral("a question with several answer parts"));
            return;
        }
    }

    // ::title::
    QString title;
    QString head = open >= 0 ? s.left(open) : s;
    head = head.trimmed();
    if (head.startsWith(QStringLiteral("::"))) {
        // For ::Q5::text the second "::" is found at 4, the title is Q5 and the text starts at 6.
        // Without a closing "::" the whole stays question text.
        const qsizetype end = head.indexOf(QStringLiteral("::"), 2);
        if (end > 0) {
            title = GiftUnescape(head.mid(2, end - 2)).trimmed();
            head = head.mid(end + 2).trimmed();
        }
    }
    bool html = false;
    static const QRegularExpression formatTag(QStringLiteral("^\\[(html|moodle|plain|markdown)\\]"));
    const QRegularExpressionMatch fm = formatTag.match(head);
    if (fm.hasMatch()) {
        // The marker is removed whichever format it names, but only html makes `finish` convert
        // the text from HTML.
        html = fm.captured(1) == QLatin1String("html");
        head = head.mid(fm.capturedLength()).trimmed();
    }
    QStringList leftOut;
    if (open < 0) {
        handler.skip(place, QStringLiteral("a description without answers"));
        return;
    }
    const QString tail = s.mid(close + 1).trimmed();
    if (!tail.isEmpty()) {
        handler.skip(place, QStringLiteral("a missing-word question (text after the answers)"));
        return;
    }
    QString answers = s.mid(open + 1, close - open - 1);
    // General feedback is cut off before the options are split; otherwise it would count as
    // feedback of the last option, and an = or ~ in it would start a new one.
    const qsizetype feedback = answers.indexOf(QStringLiteral("####"));
    if (feedback >= 0 && (feedback == 0 || answers[feedback - 1] != u'\\')) {
        if (!answers.mid(feedback + 4).trimmed().isEmpty())
            leftOut << QStringLiteral("the general feedback");
        answers = answers.left(feedback);
    }
    const QString trimmed = answers.trimmed();
    if (trimmed.isEmpty()) {
        handler.skip(place, QStringLiteral("an essay question"));
        return;
    }
    if (trimmed.startsWith(u'#')) {
        handler.skip(place, QStringLiteral("a numerical question"));
        return;
    }
    // The dot also matches line breaks, because the feedback after # may run over several lines.
    static const QRegularExpression trueFalse(QStringLiteral("^(T|F|TRUE|FALSE)\\s*(#.*)?$"), QRegularExpression::DotMatchesEverythingOption);
    if (trueFalse.match(trimmed).hasMatch()) {
        handler.skip(place, QStringLiteral("a true/false question"));
        return;
    }
    // The options, each starting at an unescaped = or ~.
    struct Option
    {
        bool right;
        QString text; // as written: GIFT-escaped, HTML when `html`
        bool html;
    };
    QList<Option> options;
    qsizetype i = 0;
    while (i < answers.size() && answers[i].isSpace())
        ++i;
    // From here on answers[i] is a marker at the start of each round of the loop below, which
    // relies on it.
    if (i < answers.size() && answers[i] != u'=' && answers[i] != u'~') {
        handler.skip(place, QStringLiteral("answers that do not start with '=' or '~'"));
        return;
    }
    bool matching = false;
    QList<int> feedbackOf; // the options with feedback
    while (i < answers.size()) {
        const QChar marker = answers[i];
        qsizetype j = i + 1;
        // The option runs to the next unescaped marker; an escaped one, as in x\=1, stays part of
        // it.
        while (j < answers.size() && answers[j] != u'=' && answers[j] != u'~') {
            if (answers[j] == u'\\')
                ++j;
            ++j;
        }
        QString item = answers.mid(i + 1, j - i - 1);
        if (item.contains(QStringLiteral("->")))
            matching = true;
        // Feedback after an unescaped #.
        const qsizetype hash = FindUnescaped(item, u'#', 0);
        if (hash >= 0) {
            // The option is appended further down, so the current size is the index it will have.
            if (!item.mid(hash + 1).trimmed().isEmpty())
                feedbackOf << int(options.size());
            item = item.left(hash);
        }
        bool right = marker == u'=';
        static const QRegularExpression weight(QStringLiteral("^\\s*%(-?[0-9.]+)%"));
        const QRegularExpressionMatch wm = weight.match(item);
        // A weight overrides the marker: ~%100%text is right, and =%0%text or a negative weight is
        // wrong. Anything between 0 and 100 is partial credit, which a question with one right
        // answer cannot express.
        if (wm.hasMatch()) {
            const double w = wm.captured(1).toDouble();
            if (w > 0 && w < 100) {
                handler.skip(place, QStringLiteral("an option gives partial credit (%1%)").arg(wm.captured(1)));
                return;
            }
            right = w >= 100;
            item = item.mid(wm.capturedLength());
        }
        // An option may name its own format; else it has the question's.
        item = item.trimmed();
        bool optionHtml = html;
        const QRegularExpressionMatch om = formatTag.match(item);
        if (om.hasMatch()) {
            optionHtml = om.captured(1) == QLatin1String("html");
            item = item.mid(om.capturedLength());
        }
        options.append({right, item, optionHtml});
        i = j;
    }
    if (matching) {
        handler.skip(place, QStringLiteral("a matching question"));
        return;
    }
    // `right` ends as the last right option, so it is meaningful only after the check that there
    // is exactly one.
    int rights = 0, right = -1;
    for (int k = 0; k < options.size(); ++k)
        if (options[k].right) {
            ++rights;
            right = k;
        }
    // Tested before the number of options, so that {=Kyiv} is reported as a short-answer question
    // and not as one with too few options.
    if (rights == options.size()) {
        handler.skip(place, QStringLiteral("a short-answer question"));
        return;
    }
    if (options.size() != 4) {
        handler.skip(place, QStringLiteral("%1 options instead of four").arg(options.size()));
        return;
    }
    if (rights != 1) {
        handler.skip(place, rights == 0 ? QStringLiteral("no right option ('=')")
                                        : QStringLiteral("%1 right options; one is needed").arg(rights));
        return;
    }
    ImportedQuestion out;
    out.place = place;
    // Titles like Q12, as GiftWriter writes them, or plain 12 give the number 12. Eighteen digits
    // always fit into 64 bits, so the conversion cannot overflow.
    static const QRegularExpression numbered(QStringLiteral("^Q?([0-9]{1,18})$"));
    const QRegularExpressionMatch nm = numbered.match(title);
    if (nm.hasMatch())
        out.question.number = nm.captured(1).toLongLong();
    out.question.answer = OptionLetters()[size_t(right)];
    QStringList withFeedback;
    // The indices are below 4 here, since other option counts have already been skipped.
    for (const int k : feedbackOf)
        withFeedback << OptionLetters()[size_t(k)];
    // Put in front, so option feedback is named before the general feedback.
    if (!withFeedback.isEmpty())
        leftOut.prepend(QStringLiteral("the feedback of option %1").arg(withFeedback.join(QStringLiteral(", "))));
    out.leftOut = leftOut;
    // The texts are unescaped and their HTML made plain by `finish`, which
    // the handler may run on another thread.
    std::array<Option, 4> four;
    for (int k = 0; k < 4; ++k)
        four[size_t(k)] = std::move(options[k]);
    // The size of the texts waiting for `finish`: a QChar takes two bytes, so 1000 characters
    // count as 2000.
    out.pendingBytes = head.size() * 2;
    for (const Option &o : four)
        out.pendingBytes += o.text.size() * 2;
    // Everything is captured by value, because the block and these locals may be gone when this
    // runs.
    out.finish = [head, html, four = std::move(four)](ImportedQuestion &q) {
        QStringList formatted;
        const auto plain = [&formatted](const QString &escaped, bool asHtml, const QString &what) {
            // Unescaping comes before the HTML conversion, the reverse of the order in which
            // GiftText builds a text.
            const QString t = GiftUnescape(escaped.trimmed());
            if (!asHtml)
                return t;
            HtmlLeftOut left;
            const QString text = HtmlToPlain(t, &left);
            // What plain text cannot carry is noted by part, and the parts end up in a single
            // leftOut entry.
            if (left.formatting || !left.pictures.isEmpty())
                formatted << what;
            return text;
        };
        q.question.text = plain(head, html, QStringLiteral("the question text"));
        for (size_t k = 0; k < 4; ++k)
            q.question.options[k] = plain(four[k].text, four[k].html, QStringLiteral("option ") + OptionLetters()[k]);
        if (!formatted.isEmpty())
            q.leftOut << QStringLiteral("the formatting of %1").arg(formatted.join(QStringLiteral(", ")));
    };
    handler.Take(std::move(out));
}

} // namespace

QString GiftUnescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each escape is consumed as a pair, so an escaped backslash followed by n stays a
        // backslash and an n. A lone backslash at the very end is kept.
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == u'n' ? QChar(u'\n') : next;
            continue;
        }
        out += text[i];
    }
    return out;
}

void ReadGift(QIODevice &in, const QString &where, const ImportHandler &handler, qsizetype maxLineBytes)
{
    Block block;
    TextLines lines(in, where, maxLineBytes);
    auto finish = [&] {
        // A paragraph of nothing but comments has no text and is passed over. The block is reset
        // either way, or the next paragraph would be added to it.
        if (!block.text.trimmed().isEmpty())
            ParseBlock(block, where, handler);
        block = Block();
    };
    QString line;
    while (lines.Next(line)) {
        const int lineNumber = lines.Number();
        if (line.trimmed().isEmpty()) {
            finish();
            continue;
        }
        // A comment line does not end the paragraph, so it may stand between the lines of a
        // question.
        if (line.trimmed().startsWith(QStringLiteral("//")))
            continue;
        if (block.text.isEmpty() && block.lines.isEmpty())
            block.firstLine = lineNumber;
        else
            block.text += u'\n';
        // Recorded after the joining \n and before the line itself, so the offset is that of the
        // line's first character, as LineAt expects.
        block.lineStarts.append(int(block.text.size()));
        block.lines.append(lineNumber);
        block.text += line;
    }
    // The last paragraph need not be followed by an empty line.
    finish();
}
