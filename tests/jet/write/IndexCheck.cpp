// The structural check of an index's pages.

#include "IndexCheck.h"

#include "base/Exception.h"
#include "store/jet/write/JetIndexPage.h"

#include <QVector>

namespace {

// `read[i]` is the parsed form of `pages[i]`; the two lists run in parallel, left to right across
// the level. ReadLevels fills `pages` from the entries of the level above, then `read`, and hands
// a level on only when both have the same length.
struct Level
{
    QVector<quint32> pages;
    QVector<JetIndexPage> read;
};

// The levels of the tree from the root down, or what stops the reading.
QString ReadLevels(const JetPages &pages, const JetIndexShape &shape, QVector<Level> &levels)
{
    try {
        Level level;
        level.pages = {shape.firstPage};
        while (!level.pages.isEmpty()) {
            Level below;
            for (const quint32 number : level.pages) {
                // Testing the number here gives a message that names the bad page before anything
                // is fetched for it.
                if (number == 0 || number >= pages.PageCount())
                    return QStringLiteral("page %1 is outside the file").arg(number);
                const JetIndexPage page = JetReadIndexPage(pages.Page(number), shape.file, number);
                level.read.append(page);
                // Children are taken in entry order, so `below.pages` is the left-to-right order
                // that CheckIndex later holds the links and keys against. Leaves add nothing, and
                // a level without children leaves `below` empty, which ends the loop.
                if (!page.Leaf())
                    for (const JetIndexEntry &e : page.entries)
                        below.pages.append(e.child);
            }
            levels.append(level);
            // Child pointers that form a loop would otherwise be followed without end. Twelve
            // levels pass; the thirteenth is appended and then stops the reading.
            if (levels.size() > 12)
                return QStringLiteral("more than 12 levels");
            level = below;
        }
    } catch (const EOleException &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

QSet<quint32> IndexPages(const JetPages &pages, const JetIndexShape &shape)
{
    QVector<Level> levels;
    // The reason for a stop is not passed on: the set then holds the pages of the levels read
    // whole before it.
    ReadLevels(pages, shape, levels);
    QSet<quint32> out;
    for (const Level &l : levels)
        for (const quint32 p : l.pages)
            out.insert(p);
    return out;
}

// Reads the whole tree first, then goes through it level by level and returns at the first problem
// found. The comparison with `held` comes last, when `inTree` has gathered every page of the tree.
QString CheckIndex(const JetPages &pages, const JetPages &before, const JetIndexShape &shape,
                   const QSet<quint32> &held)
{
    QVector<Level> levels;
    if (const QString why = ReadLevels(pages, shape, levels); !why.isEmpty())
        return why;
    // A reading without an error has at least the root level with its one page, so both first()
    // calls have something to return.
    const quint32 tableDef = levels.first().read.first().tableDef;
    QSet<quint32> inTree;
    for (int depth = 0; depth < levels.size(); ++depth) {
        const Level &level = levels[depth];
        const bool leafLevel = depth == levels.size() - 1;
        // Reset for each level but not for each page, so the first entry of a page is also
        // compared with the last entry of the page to its left. Equal entries count as out of
        // order too.
        QByteArray previous;
        for (int i = 0; i < level.pages.size(); ++i) {
            const quint32 number = level.pages[i];
            const JetIndexPage &page = level.read[i];
            const QString where = QStringLiteral("page %1 (level %2, place %3): ").arg(number).arg(depth).arg(i);
            if (inTree.contains(number))
                return where + QStringLiteral("reached twice");
            inTree.insert(number);
            // In a tree of three levels the leaves belong at depth 2, so a leaf at depth 1 fails
            // here. An intermediate page on the last level fails as well, which is what lets the
            // child lookup below use `depth + 1`.
            if (page.Leaf() != leafLevel)
                return where + QStringLiteral("a %1 page where the tree's leaves are at level %2")
                                   .arg(page.Leaf() ? "leaf" : "intermediate")
                                   .arg(levels.size() - 1);
            if (page.tableDef != tableDef)
                return where + QStringLiteral("of table %1, the root of %2").arg(page.tableDef).arg(tableDef);
            // For a level of pages 7, 9 and 12, page 9 must link to 7 and 12, page 7 to 0 and 9,
            // and page 12 to 9 and 0.
            const quint32 prev = i > 0 ? level.pages[i - 1] : 0;
            const quint32 next = i + 1 < level.pages.size() ? level.pages[i + 1] : 0;
            if (page.prev != prev || page.next != next)
                return where + QStringLiteral("links %1 and %2 where %3 and %4 are").arg(page.prev).arg(page.next).arg(prev).arg(next);
            // Only a root that is itself the single leaf may be empty, as in an index of no rows.
            if (page.entries.isEmpty() && !(depth == 0 && leafLevel))
                return where + QStringLiteral("no entries");
            for (const JetIndexEntry &e : page.entries) {
                if (!previous.isNull() && !(previous < e.bytes))
                    return where + QStringLiteral("entries out of order");
                previous = e.bytes;
            }
            if (!page.Leaf()) {
                for (const JetIndexEntry &e : page.entries) {
                    // The child is always found, because ReadLevels built the level below from
                    // these same entries.
                    const int below = int(levels[depth + 1].pages.indexOf(e.child));
                    const JetIndexPage &child = levels[depth + 1].read[below];
                    if (child.entries.isEmpty() || child.entries.last().bytes != e.bytes)
                        return where + QStringLiteral("its entry for page %1 is not that page's last").arg(e.child);
                }
            }
            const QByteArray bytes = pages.Page(number);
            // The page count is tested first, so `before` is not asked for a page added since.
            // Pages that did not change skip the two checks below.
            const bool written = number >= before.PageCount() || before.Page(number) != bytes;
            if (written) {
                // Writing the parsed page over its own bytes must give the same bytes again; any
                // difference means the page is not laid out as JetWriteIndexPage lays it out.
                if (JetWriteIndexPage(page, bytes) != bytes)
                    return where + QStringLiteral("its free space, bitmap, prefix or unused bytes are not as written");
                if (page.tail != 0)
                    return where + QStringLiteral("a tail page");
            }
        }
    }
    const QSet<quint32> &expected = held;
    // Compared both ways: `lost` are pages held but not reached, `extra` are pages reached but not
    // held. The example number is 0 for a side that has none.
    if (inTree != expected) {
        const QSet<quint32> lost = expected - inTree;
        const QSet<quint32> extra = inTree - expected;
        return QStringLiteral("%1 pages the index holds are not in its tree (e.g. %2), %3 in its tree it does not hold (e.g. %4)")
            .arg(lost.size())
            .arg(lost.isEmpty() ? 0 : *lost.begin())
            .arg(extra.size())
            .arg(extra.isEmpty() ? 0 : *extra.begin());
    }
    return QString();
}
