/*
 * Shuffles questions reproducibly and lays them out as a PDF. Positions are in device units at 300
 * per inch, and Pages keeps the vertical position and starts new pages. WriteTestSheet first
 * measures a question with Height, then draws it with Text and Picture, so both have to wrap and
 * scale alike. The answer key is placed in columns by its own arithmetic, past the Pages position.
 * ShuffleSheet is a separate step that rewrites the questions in place before they are written.
 */
#include "TestSheet.h"

#include "base/Exception.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <random>

namespace {

constexpr int kDpi = 300;
constexpr double kMarginMm = 15;

// Converts millimetres to device units: Mm(10) is 10 * 300 / 25.4, about 118.
double Mm(double mm)
{
    return mm * kDpi / 25.4;
}

// Draws text top-down on pages, breaking pages between lines.
class Pages
{
public:
    // The viewport is read once here, so the painter must already have begun on a writer whose
    // resolution and margins are set.
    Pages(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_painter(painter)
    {
        m_width = painter.viewport().width();
        m_height = painter.viewport().height();
    }

    double Width() const { return m_width; }
    double Remaining() const { return m_height - m_y; }
    // Guards the page breaks: something taller than a page is drawn from the top instead of
    // leaving an empty page before it.
    bool AtTop() const { return m_y <= 0; }

    void NewPage()
    {
        m_writer.newPage();
        m_y = 0;
    }

    // The lines of a layout made for the writer's resolution, wrapped to `width`.
    QList<QTextLine> Lay(QTextLayout &layout, double width) const
    {
        QTextOption option;
        // A word longer than the width is broken inside, so no line runs past the margin.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // The lines refer to the layout they came from, so the caller has to keep that layout
        // alive while using them.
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
            // The writer is passed as paint device so that the font is measured at the PDF's
            // resolution and not the screen's.
            QTextLayout layout(paragraph, font, &m_writer);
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
            QTextLayout layout(paragraph, font, &m_writer);
            for (const QTextLine &line : Lay(layout, width)) {
                if (m_y + line.height() > m_height && !AtTop())
                    NewPage();
                if (first && !prefix.isEmpty()) {
                    m_painter.setFont(font);
                    // The prefix ends at x and so hangs to the left of the text. Wrapped lines and
                    // later paragraphs then start at the same x as the first line.
                    m_painter.drawText(QPointF(x - QFontMetricsF(font, &m_writer).horizontalAdvance(prefix), m_y + line.ascent()), prefix);
                }
                first = false;
                // Drawing adds the line's own offset within its layout; subtracting line.y()
                // cancels it, so that m_y alone decides the place, also after a page break.
                line.draw(&m_painter, QPointF(x, m_y - line.y()));
                m_y += line.height();
            }
        }
    }

    void Picture(const QImage &image, double x, double maxWidth, double maxHeight)
    {
        // Scaled to fit, never enlarged past 2x its pixels at 96 dpi.
        const double natural = double(kDpi) / 96.0 * 2;
        // The factor is 6.25 units per pixel. A 400 x 300 picture starts as 2500 x 1875; with a
        // height limit of 80 mm, about 945 units, the scale is 0.504 and it is drawn about 1260 x
        // 945, provided the width allows it.
        double w = image.width() * natural, h = image.height() * natural;
        const double scale = std::min({1.0, maxWidth / w, maxHeight / h});
        w *= scale;
        h *= scale;
        if (m_y + h > m_height && !AtTop())
            NewPage();
        m_painter.drawImage(QRectF(x, m_y, w, h), image);
        m_y += h;
    }

    // May move past the bottom of the page; the next line or picture then starts a new one.
    void Space(double h) { m_y += h; }

private:
    static QStringList Paragraphs(const QString &text)
    {
        return text.split(u'\n');
    }

    QPdfWriter &m_writer;
    QPainter &m_painter;
    double m_width = 0, m_height = 0, m_y = 0;
};

} // namespace

void ShuffleSheet(std::vector<SheetQuestion> &questions, quint64 seed)
{
    std::mt19937_64 random(seed);
    // Fisher-Yates with the generator's raw output, the same everywhere.
    auto below = [&random](size_t n) { return size_t(random() % n); };
    // Questions and options draw from the same generator in turn, so adding or reordering a draw
    // changes the sheet that a given seed produces.
    for (size_t i = questions.size(); i > 1; --i)
        std::swap(questions[i - 1], questions[below(i)]);
    for (SheetQuestion &s : questions) {
        Question &q = s.question;
        // Negative when the answer is not an option letter; no option matches then and the answer
        // stays as it was.
        const int right = AnswerIndex(q.answer);
        std::array<int, 4> order = {0, 1, 2, 3};
        for (size_t i = 4; i > 1; --i)
            std::swap(order[i - 1], order[below(i)]);
        std::array<QString, 4> options;
        for (size_t i = 0; i < 4; ++i) {
            // order[i] is the old place of the option now at i. With order {2, 0, 3, 1} and the
            // answer Б, old index 1, the match comes at i = 3 and the answer becomes Г.
            options[i] = q.options[size_t(order[i])];
            if (order[i] == right)
                q.answer = OptionLetters()[i];
        }
        q.options = options;
    }
}

void WriteTestSheet(const QString &pdfPath, const std::vector<SheetQuestion> &questions, bool answerKey)
{
    QPdfWriter writer(pdfPath);
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Тест"));
    writer.setCreator(QStringLiteral("quizbank-admin"));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Exception(QStringLiteral("Cannot write '%1'").arg(pdfPath));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(11);
    QFont bold = body;
    bold.setBold(true);
    QFont title = body;
    title.setPointSizeF(14);
    title.setBold(true);

    Pages pages(writer, painter);
    const double width = pages.Width();
    pages.Text(QStringLiteral("Прізвище та ім'я: ________________________________   Клас: ________   Дата: ____________"),
               body, 0, width);
    pages.Space(Mm(6));

    const double numberWidth = Mm(10);
    const double optionIndent = numberWidth + Mm(8);
    for (size_t i = 0; i < questions.size(); ++i) {
        const Question &q = questions[i].question;
        const QImage &picture = questions[i].picture;
        const QString number = QStringLiteral("%1. ").arg(i + 1);
        // A question is kept on one page when it fits on one.
        double needed = pages.Height(q.text, bold, width - numberWidth) + Mm(3);
        for (const QString &o : q.options)
            needed += pages.Height(o, body, width - optionIndent);
        const double pictureMax = Mm(80);
        // The factor kDpi / 48 equals the 2x limit used in Picture. The width limit is left out,
        // so a wide picture may turn out lower than reserved here.
        if (!picture.isNull())
            needed += std::min(pictureMax, picture.height() * double(kDpi) / 48.0) + Mm(1.5);
        if (needed > pages.Remaining() && !pages.AtTop())
            pages.NewPage();
        // A prefix is drawn only together with a line; the space guarantees one when the text is
        // empty, so the number still shows.
        pages.Text(q.text.isEmpty() ? QStringLiteral(" ") : q.text, bold, numberWidth, width - numberWidth, number);
        pages.Space(Mm(1.5));
        if (!picture.isNull()) {
            pages.Picture(picture, numberWidth, width - numberWidth, pictureMax);
            pages.Space(Mm(1.5));
        }
        for (size_t k = 0; k < 4; ++k)
            pages.Text(q.options[k].isEmpty() ? QStringLiteral(" ") : q.options[k], body, optionIndent,
                       width - optionIndent, OptionLetters()[k] + QStringLiteral(") "));
        pages.Space(Mm(5));
    }

    if (answerKey) {
        pages.NewPage();
        pages.Text(QStringLiteral("Відповіді"), title, 0, width);
        pages.Space(Mm(4));
        // Five columns of "number — letter".
        const int columns = 5;
        const double columnWidth = width / columns;
        const size_t perColumnPage = 40;
        // A page takes 200 answers, filled column by column. Index 45 on the first page is slot
        // 45, so question 46 stands in the second column, sixth row.
        for (size_t start = 0; start < questions.size(); start += perColumnPage * columns) {
            if (start)
                pages.NewPage();
            QFontMetricsF metrics(body, &writer);
            const double lineHeight = metrics.lineSpacing() * 1.3;
            painter.setFont(body);
            // Only the first key page leaves room for the heading; m_y plays no part in the
            // placing of the answers.
            const double top = start ? 0 : Mm(14);
            for (size_t i = start; i < std::min(questions.size(), start + perColumnPage * columns); ++i) {
                const size_t slot = i - start;
                const double x = double(slot / perColumnPage) * columnWidth;
                // drawText takes the baseline, hence the added ascent.
                const double y = top + double(slot % perColumnPage) * lineHeight + metrics.ascent();
                const QString answer = AnswerIndex(questions[i].question.answer) >= 0 ? questions[i].question.answer
                                                                                       : QStringLiteral("?");
                painter.drawText(QPointF(x, y), QStringLiteral("%1 — %2").arg(i + 1).arg(answer));
            }
        }
    }
    // Ending the painter finishes the PDF, so a failure at this point is reported like one at the
    // start.
    if (!painter.end())
        throw Exception(QStringLiteral("Cannot write '%1'").arg(pdfPath));
}
