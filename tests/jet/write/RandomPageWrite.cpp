// The random writes and the pages in memory they are checked against.

#include "RandomPageWrite.h"

#include <QRandomGenerator>

// The draws depend on the seed and on the page count, so two runs agree only when they start from
// the same pages and draw in the same order. At least one page must exist.
void RandomPageWrite(JetPages &pages, quint32 seed)
{
    QRandomGenerator random(seed);
    // The upper bound is not included: this gives 1 to 6.
    const int changes = random.bounded(1, 7);
    for (int i = 0; i < changes; ++i) {
        const quint32 number = random.bounded(4) == 0 ? 0 : quint32(random.bounded(qint64(pages.PageCount())));
        QByteArray page = pages.Page(number);
        const int from = random.bounded(kJetPageSize);
        // The run ends within the page: from the last byte the length can only be 1, from byte 0
        // it can be the whole page.
        const int length = random.bounded(1, kJetPageSize - from + 1);
        for (int at = from; at < from + length; ++at)
            page[at] = char(random.bounded(256));
        pages.Put(number, page);
    }
    const int added = random.bounded(1, 3);
    for (int i = 0; i < added; ++i) {
        QByteArray page(kJetPageSize, Qt::Uninitialized);
        for (char &c : page)
            c = char(random.bounded(256));
        // The count is asked anew each time, so a second page lands behind the first.
        pages.Put(pages.PageCount(), page);
    }
}

PagesOfBytes::PagesOfBytes(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    Q_ASSERT(m_bytes.size() % kJetPageSize == 0);
}

quint32 PagesOfBytes::PageCount() const { return quint32(m_bytes.size() / kJetPageSize); }

QByteArray PagesOfBytes::Page(quint32 number) const
{
    Q_ASSERT(number < PageCount());
    return m_bytes.mid(qsizetype(number) * kJetPageSize, kJetPageSize);
}

void PagesOfBytes::Put(quint32 number, const QByteArray &bytes)
{
    Q_ASSERT(number <= PageCount() && bytes.size() == kJetPageSize);
    // A replacement has the length of what it replaces, so the bytes stay whole pages.
    if (number == PageCount())
        m_bytes.append(bytes);
    else
        m_bytes.replace(qsizetype(number) * kJetPageSize, kJetPageSize, bytes);
}

QByteArray AfterRandomWrites(const QByteArray &bytes, quint32 first, int count)
{
    PagesOfBytes pages(bytes);
    // Each write works on the result of the one before: first 5 and count 3 apply seeds 5, 6 and 7
    // in that order.
    for (int i = 0; i < count; ++i)
        RandomPageWrite(pages, first + quint32(i));
    return pages.Bytes();
}
