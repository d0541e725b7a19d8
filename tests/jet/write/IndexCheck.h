#pragma once

// A structural check of one index's pages: every page reached from the
// root reads as an index page of the same table; the pages of each level
// are linked previous and next in key order, the first and last ending the
// chain; all leaves are at one depth; entries rise strictly across each
// level; each intermediate entry is its page's last entry; a page written
// since `before` keeps its free space, bitmap and shared prefix as a fresh
// write would make them; the pages in the tree are those it had, plus the
// ones it took, less the ones it gave back (`held`).

#include "store/jet/write/JetIndexTree.h"

#include <QSet>
#include <QString>

// What is wrong, or an empty string.
QString CheckIndex(const JetPages &pages, const JetPages &before, const JetIndexShape &shape,
                   const QSet<quint32> &held);
// The tree's pages, root first.
QSet<quint32> IndexPages(const JetPages &pages, const JetIndexShape &shape);
