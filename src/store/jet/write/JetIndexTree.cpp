// One Jet 4 index's B-tree: entries found, added and taken out, pages split
// and given back, the pages above and the links of each level kept true.
//
// An intermediate entry holds the last entry of the page below it, so the
// entry to follow for a key is the first one not below it. A page that
// overflows keeps its first half and gives the rest to a new page after
// it; an entry added after the last of the whole index leaves the full
// page as it is and starts the new page with that entry alone, so that
// numbers given in order fill their pages. The root never moves: when it
// overflows its entries go down to two new pages; when one page is left
// under it, that page's entries come back up. Leaves Jet added after the
// tree's last one without entries above them are found by following the
// leaf chain, and given their entries at the first change that reaches
// past the tree's last leaf.

#include "store/jet/write/JetIndexTree.h"

#include "base/Exception.h"
#include "store/jet/write/JetIndexKey.h"
#include "store/jet/write/JetIndexPage.h"
#include "store/jet/write/JetPageReader.h"

#include <QSet>
#include <algorithm>

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);
// Deeper than any index of a Jet file can be (a page holds hundreds of entries).
constexpr int kMaxDepth = 12;
constexpr int kMaxColumns = 10;

struct Node
{
    quint32 number = 0;
    QByteArray old;      // the page as it was read or last written
    JetIndexPage page;
    int slot = 0;        // the entry followed down, or the leaf's place of the entry
};

// The first entry not below `bytes` (entries.size() when all are).
int LowerBound(const QVector<JetIndexEntry> &entries, const QByteArray &bytes)
{
    const auto it = std::lower_bound(entries.cbegin(), entries.cend(), bytes,
                                     [](const JetIndexEntry &e, const QByteArray &b) { return e.bytes < b; });
    return int(it - entries.cbegin());
}

// The work of one call on the tree.
class Walk
{
public:
    Walk(JetPages &pages, const JetIndexShape &shape, const std::function<quint32()> *newPage,
         const std::function<void(quint32)> *freePage)
        : m_pages(pages), m_shape(shape), m_newPage(newPage), m_freePage(freePage)
    {
    }

    [[noreturn]] void Fail(quint32 page, const QString &what) const
    {
        JetFailPage(m_shape.file, page, QStringLiteral("in the index '%1', %2").arg(m_shape.name, what));
    }

    // The page an intermediate entry points at.
    quint32 Child(const Node &parent, const JetIndexEntry &entry) const
    {
        if (entry.child == 0 || entry.child >= m_pages.PageCount())
            Fail(parent.number, QStringLiteral("an entry points at page %1, outside the file").arg(entry.child));
        return entry.child;
    }

    Node Load(quint32 number) const
    {
        if (number == 0 || number >= m_pages.PageCount())
            Fail(number, QStringLiteral("the page is outside the file"));
        Node node;
        node.number = number;
        node.old = m_pages.Page(number);
        node.page = JetReadIndexPage(node.old, m_shape.file, number);
        return node;
    }

    // The pages from the root down to the leaf where `bytes` belongs (the
    // last leaf of the tree for nullptr); rightmost tells whether that is
    // the tree's last leaf.
    QVector<Node> PathTo(const QByteArray *bytes, bool *rightmost = nullptr) const
    {
        QVector<Node> path;
        bool last = true;
        quint32 number = m_shape.firstPage;
        for (;;) {
            if (path.size() > kMaxDepth)
                Fail(number, QStringLiteral("the tree is deeper than %1 levels").arg(kMaxDepth));
            Node node = Load(number);
            if (!path.isEmpty() && node.page.tableDef != path.first().page.tableDef)
                Fail(number, QStringLiteral("the page belongs to another table"));
            const int count = int(node.page.entries.size());
            if (node.page.Leaf()) {
                node.slot = bytes ? LowerBound(node.page.entries, *bytes) : count;
                path.append(node);
                if (rightmost)
                    *rightmost = last;
                return path;
            }
            node.slot = bytes ? std::min(LowerBound(node.page.entries, *bytes), count - 1) : count - 1;
            last = last && node.slot == count - 1;
            number = Child(node, node.page.entries[node.slot]);
            path.append(node);
        }
    }

    // Jet adds leaves after the tree's last one without entries above
    // them (the leaf chain goes on, the tail page names the newest): they
    // are given their entries, so that the whole index is in the tree.
    void Absorb()
    {
        for (quint32 turns = 0;; ++turns) {
            if (turns > m_pages.PageCount())
                Fail(m_shape.firstPage, QStringLiteral("its leaf chain loops"));
            QVector<Node> path = PathTo(nullptr);
            const Node &leaf = path.last();
            if (leaf.page.next == 0)
                return;
            if (path.size() == 1)
                Fail(leaf.number, QStringLiteral("the root is a leaf with a next page"));
            const Node next = Load(leaf.page.next);
            if (!next.page.Leaf() || next.page.prev != leaf.number || next.page.entries.isEmpty()
                || (!leaf.page.entries.isEmpty() && !(leaf.page.entries.last().bytes < next.page.entries.first().bytes)))
                Fail(next.number, QStringLiteral("the leaf after the tree's last one does not follow it"));
            path.removeLast();
            for (Node &n : path)
                n.page.tail = 0;
            Node &parent = path.last();
            parent.page.entries.append(JetIndexEntry{next.page.entries.last().bytes, next.number});
            parent.slot = int(parent.page.entries.size()) - 1;
            Settle(path, parent.slot);
        }
    }

    // Whether an entry with this key is beside the leaf's slot (the
    // entries of one key are together): the one before it and the one at
    // it, in the leaf before or after when the slot is at an end.
    bool HoldsNextTo(const Node &leaf, const QByteArray &key) const
    {
        const QVector<JetIndexEntry> &entries = leaf.page.entries;
        if (leaf.slot > 0 && entries[leaf.slot - 1].Key() == key)
            return true;
        if (leaf.slot < entries.size() && entries[leaf.slot].Key() == key)
            return true;
        if (leaf.slot == 0 && leaf.page.prev != 0) {
            const Node prev = Load(leaf.page.prev);
            if (!prev.page.entries.isEmpty() && prev.page.entries.last().Key() == key)
                return true;
        }
        if (leaf.slot == entries.size() && leaf.page.next != 0) {
            const Node next = Load(leaf.page.next);
            if (!next.page.entries.isEmpty() && next.page.entries.first().Key() == key)
                return true;
        }
        return false;
    }

    // The first entry not below `bytes`, in the tree or in the leaves Jet
    // added after its last one.
    std::optional<JetIndexEntry> Seek(const QByteArray &bytes) const
    {
        bool rightmost = false;
        const QVector<Node> path = PathTo(&bytes, &rightmost);
        const Node *leaf = &path.last();
        if (leaf->slot < leaf->page.entries.size())
            return leaf->page.entries[leaf->slot];
        if (!rightmost)
            return std::nullopt;
        Node next;
        for (quint32 number = leaf->page.next, turns = 0; number != 0; number = next.page.next, ++turns) {
            if (turns > m_pages.PageCount())
                Fail(number, QStringLiteral("its leaf chain loops"));
            next = Load(number);
            if (!next.page.Leaf())
                Fail(number, QStringLiteral("a leaf's next page is not a leaf"));
            const int slot = LowerBound(next.page.entries, bytes);
            if (slot < next.page.entries.size())
                return next.page.entries[slot];
        }
        return std::nullopt;
    }

    // Writes the node's page when it changed.
    void Store(Node &node)
    {
        // entries read from a damaged page may be too long to share one
        if (!node.page.Fits())
            Fail(node.number, QStringLiteral("its entries are too long for a page"));
        const QByteArray bytes = JetWriteIndexPage(node.page, node.old);
        if (bytes != node.old) {
            m_pages.Put(node.number, bytes);
            node.old = bytes;
        }
    }

    Node NewNode(const JetIndexPage &like)
    {
        Q_ASSERT(m_newPage && *m_newPage);
        const quint32 number = (*m_newPage)();
        if (number == 0 || number > m_pages.PageCount())
            throw EOleException(QStringLiteral("No page could be given to the index '%1' of '%2'")
                                    .arg(m_shape.name, m_shape.file),
                                kProviderError);
        Node node;
        node.number = number;
        node.page.type = like.type;
        node.page.tableDef = like.tableDef;
        // taken at once, so that the next page asked for is another
        m_pages.Put(number, QByteArray(kJetPageSize, '\0'));
        node.old = m_pages.Page(number);
        return node;
    }

    void FreePage(quint32 number)
    {
        Q_ASSERT(m_freePage && *m_freePage);
        (*m_freePage)(number);
    }

    // Points the neighbour at `number` (previous when `previous`) at `to`.
    void Relink(quint32 number, bool previous, quint32 expect, quint32 to)
    {
        if (number == 0)
            return;
        Node n = Load(number);
        quint32 &link = previous ? n.page.next : n.page.prev;
        if (link != expect)
            Fail(number, QStringLiteral("its link to page %1 does not match").arg(expect));
        link = to;
        Store(n);
    }

    // The entries from `from` on go to a new page after the node's.
    Node SplitOff(Node &node, int from)
    {
        Node right = NewNode(node.page);
        right.page.entries = node.page.entries.mid(from);
        node.page.entries.resize(from);
        right.page.prev = node.number;
        right.page.next = node.page.next;
        Relink(node.page.next, false, node.number, right.number);
        node.page.next = right.number;
        Store(node);
        Store(right);
        return right;
    }

    // Where a page that overflows is cut: its last entry alone moves when
    // it was just added at the end of the whole level, else about half of
    // the bytes.
    int CutOf(const Node &node, int lastTouched) const
    {
        const QVector<JetIndexEntry> &entries = node.page.entries;
        const int count = int(entries.size());
        const auto fitsCut = [&](int cut) {
            if (cut < 1 || cut >= count)
                return false;
            JetIndexPage part = node.page;
            part.entries = entries.mid(0, cut);
            if (!part.Fits())
                return false;
            part.entries = entries.mid(cut);
            return part.Fits();
        };
        if (node.page.next == 0 && lastTouched == count - 1 && fitsCut(count - 1))
            return count - 1;
        qint64 total = 0;
        for (const JetIndexEntry &e : entries)
            total += e.bytes.size();
        qint64 sum = 0;
        int cut = 0;
        while (cut < count && 2 * sum < total)
            sum += entries[cut++].bytes.size();
        for (const int tried : {cut, cut - 1, cut + 1, count / 2})
            if (fitsCut(tried))
                return tried;
        Fail(node.number, QStringLiteral("its entries are too long to be shared between two pages"));
    }

    // After the leaf of `path` changed (its entry at lastTouched the last
    // one changed): every page up to the root made whole again.
    void Settle(QVector<Node> &path, int lastTouched)
    {
        QVector<JetIndexEntry> up;
        bool replace = false;
        for (int level = int(path.size()) - 1; level >= 0; --level) {
            Node &node = path[level];
            if (replace) {
                node.page.entries.remove(node.slot);
                for (int i = 0; i < up.size(); ++i)
                    node.page.entries.insert(node.slot + i, up[i]);
                lastTouched = node.slot + int(up.size()) - 1;
            }
            if (level == 0) {
                SettleRoot(node, lastTouched);
                return;
            }
            up.clear();
            replace = true;
            if (node.page.entries.size() == 1 && !node.page.Fits())
                Fail(node.number, QStringLiteral("an entry is too long for a page"));
            if (node.page.entries.isEmpty()) {
                Relink(node.page.prev, true, node.number, node.page.next);
                Relink(node.page.next, false, node.number, node.page.prev);
                FreePage(node.number);
                continue;
            }
            if (!node.page.Fits()) {
                const Node right = SplitOff(node, CutOf(node, lastTouched));
                up.append(JetIndexEntry{node.page.entries.last().bytes, node.number});
                up.append(JetIndexEntry{right.page.entries.last().bytes, right.number});
                continue;
            }
            Store(node);
            const JetIndexEntry &above = path[level - 1].page.entries[path[level - 1].slot];
            if (above.bytes == node.page.entries.last().bytes)
                return; // nothing above changes
            up.append(JetIndexEntry{node.page.entries.last().bytes, node.number});
        }
    }

    void SettleRoot(Node &root, int lastTouched)
    {
        if (root.page.entries.isEmpty()) {
            root.page.type = kJetLeafIndexPage;
        } else if (!root.page.Fits()) {
            if (root.page.entries.size() == 1)
                Fail(root.number, QStringLiteral("an entry is too long for a page"));
            Node left = NewNode(root.page);
            Node right = NewNode(root.page);
            const int cut = CutOf(root, lastTouched);
            left.page.entries = root.page.entries.mid(0, cut);
            right.page.entries = root.page.entries.mid(cut);
            left.page.next = right.number;
            right.page.prev = left.number;
            Store(left);
            Store(right);
            root.page.type = kJetIntermediateIndexPage;
            root.page.entries = {JetIndexEntry{left.page.entries.last().bytes, left.number},
                                 JetIndexEntry{right.page.entries.last().bytes, right.number}};
        } else if (!root.page.Leaf() && root.page.entries.size() == 1) {
            const Node only = Load(Child(root, root.page.entries.first()));
            if (only.page.prev != 0 || only.page.next != 0)
                Fail(only.number, QStringLiteral("the only page below the root has neighbours"));
            root.page.type = only.page.type;
            root.page.entries = only.page.entries;
            FreePage(only.number);
        }
        Store(root);
    }

    // Visits the leaves under `number` in order; every leaf at one depth.
    void Visit(quint32 number, int depth, int &leafDepth, QSet<quint32> &seen, quint32 &lastLeaf,
               const std::function<void(const QByteArray &, JetRowPointer)> &visit) const
    {
        if (depth > kMaxDepth)
            Fail(number, QStringLiteral("the tree is deeper than %1 levels").arg(kMaxDepth));
        if (seen.contains(number))
            Fail(number, QStringLiteral("the page is reached twice"));
        seen.insert(number);
        const Node node = Load(number);
        if (node.page.Leaf()) {
            if (leafDepth < 0)
                leafDepth = depth;
            else if (leafDepth != depth)
                Fail(number, QStringLiteral("leaf pages are at different depths"));
            for (const JetIndexEntry &e : node.page.entries)
                visit(e.Key(), e.Row());
            lastLeaf = number;
            return;
        }
        for (const JetIndexEntry &e : node.page.entries)
            Visit(Child(node, e), depth + 1, leafDepth, seen, lastLeaf, visit);
    }

private:
    JetPages &m_pages;
    const JetIndexShape &m_shape;
    const std::function<quint32()> *m_newPage;
    const std::function<void(quint32)> *m_freePage;
};

} // namespace

JetIndexTree::JetIndexTree(JetPages &pages, JetIndexShape shape, std::function<quint32()> newPage,
                           std::function<void(quint32)> freePage)
    : m_pages(pages)
    , m_shape(std::move(shape))
    , m_newPage(std::move(newPage))
    , m_freePage(std::move(freePage))
{
}

bool JetIndexTree::CanKeep(const JetIndexShape &shape, QString *why)
{
    QString reason;
    if (shape.columns.isEmpty() || shape.columns.size() > kMaxColumns) {
        reason = QStringLiteral("The index '%1' has %2 columns.").arg(shape.name).arg(shape.columns.size());
    } else {
        for (const JetIndexColumn &c : shape.columns) {
            if (!JetIndexKey::Kept(c.type)) {
                reason = QStringLiteral("The index '%1' is on a column of the kind %2 (column number %3), "
                                        "whose index entries this program cannot write.")
                             .arg(shape.name, JetIndexKey::KindName(c.type))
                             .arg(c.column);
                break;
            }
        }
    }
    if (why)
        *why = reason;
    return reason.isEmpty();
}

QByteArray JetIndexTree::Key(const QVector<QVariant> &rowByColumnNumber) const
{
    QByteArray key;
    for (const JetIndexColumn &c : m_shape.columns) {
        Q_ASSERT(c.column >= 0 && c.column < rowByColumnNumber.size());
        if (!JetIndexKey::Kept(c.type)) {
            QString why;
            CanKeep(m_shape, &why);
            throw EOleException(why, kProviderError);
        }
        JetIndexKey::Append(key, c.type, c.ascending, rowByColumnNumber.value(c.column));
    }
    return key;
}

bool JetIndexTree::Skips(const QVector<QVariant> &rowByColumnNumber) const
{
    if (!m_shape.ignoreNulls)
        return false;
    return std::all_of(m_shape.columns.cbegin(), m_shape.columns.cend(), [&](const JetIndexColumn &c) {
        const QVariant v = rowByColumnNumber.value(c.column);
        return !v.isValid() || v.isNull();
    });
}

std::optional<JetRowPointer> JetIndexTree::Find(const QByteArray &key) const
{
    const Walk walk(m_pages, m_shape, &m_newPage, &m_freePage);
    const std::optional<JetIndexEntry> found = walk.Seek(JetIndexEntryBytes(key, JetRowPointer{}));
    if (found && found->Key() == key)
        return found->Row();
    return std::nullopt;
}

bool JetIndexTree::Insert(const QByteArray &key, JetRowPointer row)
{
    Walk walk(m_pages, m_shape, &m_newPage, &m_freePage);
    // a unique index holds any number of keys with a null in them
    const bool unique = m_shape.unique && !JetIndexKey::HasNull(key, m_shape.columns);
    const QByteArray bytes = JetIndexEntryBytes(key, row);
    bool rightmost = false;
    QVector<Node> path = walk.PathTo(&bytes, &rightmost);
    if (rightmost && path.last().page.next != 0) {
        if (unique && Find(key))
            return false;
        if (const std::optional<JetIndexEntry> same = walk.Seek(bytes); same && same->bytes == bytes)
            return false;
        walk.Absorb();
        path = walk.PathTo(&bytes);
    } else if (unique && walk.HoldsNextTo(path.last(), key)) {
        return false;
    }
    Node &leaf = path.last();
    if (leaf.slot < leaf.page.entries.size() && leaf.page.entries[leaf.slot].bytes == bytes)
        return false;
    leaf.page.entries.insert(leaf.slot, JetIndexEntry{bytes, 0});
    walk.Settle(path, leaf.slot);
    return true;
}

bool JetIndexTree::Remove(const QByteArray &key, JetRowPointer row)
{
    Walk walk(m_pages, m_shape, &m_newPage, &m_freePage);
    const QByteArray bytes = JetIndexEntryBytes(key, row);
    bool rightmost = false;
    QVector<Node> path = walk.PathTo(&bytes, &rightmost);
    if (rightmost && path.last().page.next != 0) {
        if (const std::optional<JetIndexEntry> found = walk.Seek(bytes); !found || found->bytes != bytes)
            return false;
        walk.Absorb();
        path = walk.PathTo(&bytes);
    }
    Node &leaf = path.last();
    if (leaf.slot >= leaf.page.entries.size() || leaf.page.entries[leaf.slot].bytes != bytes)
        return false;
    leaf.page.entries.remove(leaf.slot);
    walk.Settle(path, leaf.slot - 1);
    return true;
}

void JetIndexTree::ForEach(const std::function<void(const QByteArray &key, JetRowPointer row)> &visit) const
{
    const Walk walk(m_pages, m_shape, &m_newPage, &m_freePage);
    int leafDepth = -1;
    QSet<quint32> seen;
    quint32 lastLeaf = 0;
    walk.Visit(m_shape.firstPage, 0, leafDepth, seen, lastLeaf, visit);
    // leaves Jet added after the tree's last one, not yet in the tree
    for (quint32 next = walk.Load(lastLeaf).page.next; next != 0;) {
        if (seen.contains(next))
            walk.Fail(next, QStringLiteral("the page is reached twice"));
        seen.insert(next);
        const Node node = walk.Load(next);
        if (!node.page.Leaf())
            walk.Fail(next, QStringLiteral("a leaf's next page is not a leaf"));
        for (const JetIndexEntry &e : node.page.entries)
            visit(e.Key(), e.Row());
        next = node.page.next;
    }
}
