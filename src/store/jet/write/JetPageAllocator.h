#pragma once

// Pages for a write: a page the file's map of free pages (the usage map in
// row 0 of page 1) marks free is taken first, the lowest first, as Jet
// takes them; otherwise a page is added at the end. A page given back is
// marked free in that map. The caller writes the page it takes and marks
// it in the map of whatever owns it.

#include "store/jet/write/JetPages.h"

#include <QString>

class JetPageAllocator
{
public:
    JetPageAllocator(JetPages &pages, const QString &file);

    // A page to write: a free one, else a new one at the end (zeroed).
    quint32 Take();
    // Marks a page free; its bytes stay until it is taken again.
    void Release(quint32 page);

private:
    quint32 Append();

    JetPages &m_pages;
    QString m_file;
};
