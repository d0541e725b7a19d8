// Pages of a Jet file in memory.

#include "MemoryJetPages.h"

#include "base/Exception.h"

#include <QFile>

MemoryJetPages::MemoryJetPages(const QString &path)
    : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EOleException(QStringLiteral("'%1' cannot be read").arg(path), qint32(0x80004005u));
    const QByteArray all = file.readAll();
    // Tested before the split, so that every element of `m_pages` is exactly one page long; an
    // empty file is refused as well.
    if (all.isEmpty() || all.size() % kJetPageSize != 0)
        throw EOleException(QStringLiteral("'%1' is not whole pages").arg(path), qint32(0x80004005u));
    for (qsizetype at = 0; at < all.size(); at += kJetPageSize)
        m_pages.append(all.mid(at, kJetPageSize));
}

quint32 MemoryJetPages::PageCount() const { return quint32(m_pages.size()); }

QByteArray MemoryJetPages::Page(quint32 number) const
{
    if (number >= PageCount())
        throw EOleException(QStringLiteral("Page %1 is outside '%2'").arg(number).arg(m_path), qint32(0x80004005u));
    return m_pages[qsizetype(number)];
}

// The number may be at most the page count: equal to it, the page is added at the end, so the file
// grows one page at a time without gaps.
void MemoryJetPages::Put(quint32 number, const QByteArray &bytes)
{
    Q_ASSERT(bytes.size() == kJetPageSize);
    Q_ASSERT(number <= PageCount());
    if (number == PageCount())
        m_pages.append(bytes);
    else
        m_pages[qsizetype(number)] = bytes;
}

bool MemoryJetPages::Save(const QString &path) const
{
    // The old content is gone once the file opens, so a write that fails later leaves a partial
    // file behind.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QByteArray &page : m_pages)
        if (file.write(page) != page.size())
            return false;
    // QFile buffers its writes, so an error may show only when they are flushed.
    return file.flush();
}
