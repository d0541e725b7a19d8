// Taking and giving back pages through the file's map of free pages.

#include "store/jet/write/JetPageAllocator.h"

#include "store/jet/write/JetUsageMap.h"

namespace {

constexpr JetRowPointer kFreePages{1, 0};

} // namespace

JetPageAllocator::JetPageAllocator(JetPages &pages, const QString &file)
    : m_pages(pages)
    , m_file(file)
{
}

quint32 JetPageAllocator::Append()
{
    const quint32 page = m_pages.PageCount();
    m_pages.Put(page, QByteArray(kJetPageSize, '\0'));
    return page;
}

quint32 JetPageAllocator::Take()
{
    JetUsageMap free(m_pages, m_file, kFreePages, [this] { return Append(); });
    for (quint32 page : free.Pages()) {
        if (page < 3)
            continue; // the header, this map's page and the catalog are never free
        if (page >= m_pages.PageCount())
            break;
        free.Remove(page);
        return page;
    }
    const quint32 page = Append();
    // Access marks the pages past the end of the file free.
    free.Remove(page);
    return page;
}

void JetPageAllocator::Release(quint32 page)
{
    Q_ASSERT(page >= 3 && page < m_pages.PageCount());
    JetUsageMap free(m_pages, m_file, kFreePages, [this] { return Append(); });
    free.Add(page);
}
