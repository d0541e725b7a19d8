#include "TestSheet.h"

#include "base/Exception.h"
#include "ui/controls/TextShaping.h"

#include <QFontMetricsF>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <limits>
#include <random>

namespace {

constexpr int kDpi = 300;
constexpr double kMarginMm = 15;

double Mm(double mm)
{
    return mm * kDpi / 25.4;
}

// The sheet's fonts. Text is drawn glyph after glyph, unshaped, as the
// editor's window draws it: Qt's shaping of DejaVu Sans places a combining
// mark (the stress accent U+0301) about a line above its letter in the
// PDF, where unshaped the font's own mark glyph sits on the letter before
// it. A text in a script that needs shaping (Arabic, the Indic scripts) is
// drawn shaped, as in the window (FontForText).
QFont SheetFont(double points, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Letters and marks composed where Unicode has one character for both
// ("е" and U+0308 as "ё"), so that those are drawn as the font's own glyph.
QString Composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Draws text top-down on pages, breaking pages between lines; each page
// gets its footer (the variant, the page's number in its sheet) when it is
// left.
class Pages
{
public:
    Pages(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_painter(painter), m_footer(SheetFont(9, false))
    {
        m_width = painter.viewport().width();
        m_pageHeight = painter.viewport().height();
        m_height = m_pageHeight - Mm(8); // the footer's band
    }

    double Width() const { return m_width; }
    double Remaining() const { return m_height - m_y; }
    bool AtTop() const { return m_y <= 0; }

    // A new sheet starts on a page of its own, numbered 1.
    void BeginSheet(const QString &variant)
    {
        if (m_pageInSheet > 0)
            NewPage();
        m_variant = variant;
        m_pageInSheet = 1;
    }

    void NewPage()
    {
        DrawFooter();
        m_writer.newPage();
        ++m_pageInSheet;
        m_y = 0;
    }

    // Draws the last page's footer.
    void End() { DrawFooter(); }

    // The lines of a layout made for the writer's resolution, wrapped to `width`.
    QList<QTextLine> Lay(QTextLayout &layout, double width) const
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QList<QTextLine> lines;
        layout.beginLayout();
        double y = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            lines << line;
        }
        layout.endLayout();
        return lines;
    }

    double Height(const QString &text, const QFont &font, double width) const
    {
        double h = 0;
        for (const QString &paragraph : Paragraphs(text)) {
            QTextLayout layout(paragraph, FontForText(font, paragraph), &m_writer);
            for (const QTextLine &line : Lay(layout, width))
                h += line.height();
        }
        return h;
    }

    // Draws text at x with the given width, going to a new page when a line
    // does not fit.
    void Text(const QString &text, const QFont &font, double x, double width, const QString &prefix = QString())
    {
        m_painter.setFont(font);
        bool first = true;
        for (const QString &paragraph : Paragraphs(text)) {
            QTextLayout layout(paragraph, FontForText(font, paragraph), &m_writer);
            for (const QTextLine &line : Lay(layout, width)) {
                if (m_y + line.height() > m_height && !AtTop())
                    NewPage();
                if (first && !prefix.isEmpty()) {
                    m_painter.setFont(font);
                    m_painter.drawText(QPointF(x - QFontMetricsF(font, &m_writer).horizontalAdvance(prefix), m_y + line.ascent()), prefix);
                }
                first = false;
                line.draw(&m_painter, QPointF(x, m_y - line.y()));
                m_y += line.height();
            }
        }
    }

    void Picture(const QImage &image, double x, double maxWidth, double maxHeight)
    {
        // Scaled to fit, never enlarged past 2x its pixels at 96 dpi.
        const double natural = double(kDpi) / 96.0 * 2;
        double w = image.width() * natural, h = image.height() * natural;
        const double scale = std::min({1.0, maxWidth / w, maxHeight / h});
        w *= scale;
        h *= scale;
        if (m_y + h > m_height && !AtTop())
            NewPage();
        m_painter.drawImage(QRectF(x, m_y, w, h), image);
        m_y += h;
    }

    void Space(double h) { m_y += h; }

    // One line of text at x, `y` below the current place (no page break).
    void DrawAt(const QString &text, const QFont &font, double x, double y)
    {
        m_painter.setFont(font);
        m_painter.drawText(QPointF(x, m_y + y), text);
    }

private:
    static QStringList Paragraphs(const QString &text)
    {
        return Composed(text).split(u'\n');
    }

    void DrawFooter()
    {
        const QString page = QStringLiteral("сторінка %1").arg(m_pageInSheet);
        const QString text = m_variant.isEmpty() ? QStringLiteral("Сторінка %1").arg(m_pageInSheet)
                                                 : QStringLiteral("Варіант %1 · %2").arg(m_variant, page);
        m_painter.setFont(m_footer);
        const QFontMetricsF metrics(m_footer, &m_writer);
        m_painter.drawText(QPointF((m_width - metrics.horizontalAdvance(text)) / 2, m_pageHeight - metrics.descent()), text);
    }

    QPdfWriter &m_writer;
    QPainter &m_painter;
    QFont m_footer;
    double m_width = 0, m_height = 0, m_pageHeight = 0, m_y = 0;
    QString m_variant;
    int m_pageInSheet = 0;
};

} // namespace

SheetOrder ShuffledOrder(size_t count, quint64 seed)
{
    Q_ASSERT(count <= std::numeric_limits<quint32>::max());
    SheetOrder order;
    std::mt19937_64 random(seed);
    // Fisher-Yates with the generator's raw output, the same everywhere:
    // the questions first, then the options of each place in turn.
    auto below = [&random](size_t n) { return size_t(random() % n); };
    order.questions.resize(count);
    for (size_t i = 0; i < count; ++i)
        order.questions[i] = quint32(i);
    for (size_t i = count; i > 1; --i)
        std::swap(order.questions[i - 1], order.questions[below(i)]);
    order.options.resize(count);
    for (std::array<quint8, 4> &options : order.options) {
        options = {0, 1, 2, 3};
        for (size_t i = 4; i > 1; --i)
            std::swap(options[i - 1], options[below(i)]);
    }
    return order;
}

Question Reordered(const Question &question, const std::array<quint8, 4> &options)
{
    Question q = question;
    const int right = AnswerIndex(question.answer);
    for (size_t i = 0; i < 4; ++i) {
        q.options[i] = question.options[options[i]];
        if (options[i] == right)
            q.answer = OptionLetters()[i];
    }
    return q;
}

struct TestSheetWriter::Private
{
    explicit Private(QIODevice &out) : writer(&out) {}

    QPdfWriter writer;
    QPainter painter;
    std::unique_ptr<Pages> pages;
    QFont body = SheetFont(11, false), bold = SheetFont(11, true), heading = SheetFont(14, true);
    QString key; // the sheet's right letters so far, "?" for none
};

TestSheetWriter::TestSheetWriter(QIODevice &out) : d(std::make_unique<Private>(out))
{
    d->writer.setResolution(kDpi);
    d->writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                        QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    d->writer.setTitle(QStringLiteral("Тест"));
    d->writer.setCreator(QStringLiteral("quizbank-admin"));
    if (!d->painter.begin(&d->writer))
        throw Exception(QStringLiteral("Cannot write the PDF"));
    d->pages = std::make_unique<Pages>(d->writer, d->painter);
}

TestSheetWriter::~TestSheetWriter()
{
    if (d->painter.isActive())
        d->painter.end();
}

void TestSheetWriter::BeginSheet(const SheetHeading &heading)
{
    Pages &pages = *d->pages;
    pages.BeginSheet(heading.variant);
    d->key.clear();
    if (!heading.title.isEmpty()) {
        pages.Text(heading.title, d->heading, 0, pages.Width());
        pages.Space(Mm(3));
    }
    pages.Text(QStringLiteral("Прізвище та ім'я: ________________________________   Клас: ________   Дата: ____________"),
               d->body, 0, pages.Width());
    pages.Space(Mm(6));
}

void TestSheetWriter::Add(const SheetQuestion &question)
{
    Pages &pages = *d->pages;
    const Question &q = question.question;
    const QImage &picture = question.picture;
    d->key += AnswerIndex(q.answer) >= 0 ? q.answer : QStringLiteral("?");
    const QString number = QStringLiteral("%1. ").arg(d->key.size());
    const double width = pages.Width();
    const double numberWidth = Mm(10);
    const double optionIndent = numberWidth + Mm(8);
    // A question is kept on one page when it fits on one.
    double needed = pages.Height(q.text, d->bold, width - numberWidth) + Mm(3);
    for (const QString &o : q.options)
        needed += pages.Height(o, d->body, width - optionIndent);
    const double pictureMax = Mm(80);
    if (!picture.isNull())
        needed += std::min(pictureMax, picture.height() * double(kDpi) / 48.0) + Mm(1.5);
    if (needed > pages.Remaining() && !pages.AtTop())
        pages.NewPage();
    pages.Text(q.text.isEmpty() ? QStringLiteral(" ") : q.text, d->bold, numberWidth, width - numberWidth, number);
    pages.Space(Mm(1.5));
    if (!picture.isNull()) {
        pages.Picture(picture, numberWidth, width - numberWidth, pictureMax);
        pages.Space(Mm(1.5));
    }
    for (size_t k = 0; k < 4; ++k)
        pages.Text(q.options[k].isEmpty() ? QStringLiteral(" ") : q.options[k], d->body, optionIndent, width - optionIndent,
                   OptionLetters()[k] + QStringLiteral(") "));
    pages.Space(Mm(5));
}

void TestSheetWriter::AddKey()
{
    Pages &pages = *d->pages;
    pages.NewPage();
    pages.Text(QStringLiteral("Відповіді"), d->heading, 0, pages.Width());
    pages.Space(Mm(4));
    // Columns of "number — letter", as many rows as a page holds.
    const int columns = 5;
    const double columnWidth = pages.Width() / columns;
    const QFontMetricsF metrics(d->body, &d->writer);
    const double lineHeight = metrics.lineSpacing() * 1.3;
    qsizetype i = 0;
    while (i < d->key.size()) {
        const qsizetype rows = std::max(qsizetype(1), qsizetype(pages.Remaining() / lineHeight));
        const qsizetype end = std::min(d->key.size(), i + rows * columns);
        for (qsizetype k = i; k < end; ++k) {
            const qsizetype slot = k - i;
            pages.DrawAt(QStringLiteral("%1 — %2").arg(k + 1).arg(d->key[k]), d->body, double(slot / rows) * columnWidth,
                         double(slot % rows) * lineHeight + metrics.ascent());
        }
        i = end;
        if (i < d->key.size())
            pages.NewPage();
    }
}

void TestSheetWriter::Finish()
{
    d->pages->End();
    if (!d->painter.end())
        throw Exception(QStringLiteral("Cannot write the PDF"));
}
