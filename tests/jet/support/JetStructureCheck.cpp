// Our own structural check of a Jet 4 file: see JetStructureCheck.h.

#include "JetStructureCheck.h"

#include "JetCheckPages.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace qbtest {

using namespace jetcheck;

namespace {

// A row pointer keeps the page number above its low byte and the row number in it: 0x0205 reads as
// page 2 row 5.
QString Pointer(quint64 p)
{
    return QStringLiteral("page %1 row %2").arg(p >> 8).arg(p & 0xff);
}

// A QSet has no fixed order of iteration; going through the pages in ascending order gives the
// same faults in the same order on each run.
QList<quint32> Sorted(const QSet<quint32> &set)
{
    QList<quint32> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

// The same for row pointers. With the page in the higher bits, ascending order means by page, then
// by row.
QList<quint64> Sorted64(const QSet<quint64> &set)
{
    QList<quint64> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Checks one file in a single pass of Run, collecting faults instead of stopping at the first. The
// steps build on each other through the members: the map of free pages comes first, since finding
// tables and judging pages depend on it; the names only serve the messages; CheckTable then
// records which map claims each page and which value uses each long-value row. The two closing
// passes read those records to find pages and long-value rows that nothing claimed, so they give
// false faults if they run earlier.
class Checker
{
public:
    explicit Checker(const QByteArray &file) : m_file(file), m_pages(file) {}

    QList<JetFault> Run()
    {
        // Page 0 is the header, page 1 holds the map of free pages and page 2 defines the catalog,
        // so a file of fewer than three pages has nothing to start from.
        if (m_file.size() % kPage != 0 || m_pages.Count() < 3) {
            Fault(0, QStringLiteral("the file is %1 bytes, not a whole number of 4096-byte pages past the first three").arg(m_file.size()));
            return m_faults;
        }
        const QByteArray header = m_pages.Page(0, QString());
        if (header.at(0) != PageHeader || header.at(0x14) != 1) {
            Fault(0, QStringLiteral("page 0 is not the header of a Jet 4 file"));
            return m_faults;
        }
        // 1u << 8 is the pointer 256, page 1 row 0. Without this map no later step can tell a page
        // in use from a free one, so a failure here ends the whole check.
        if (!Guard([&] { m_free = UsageMapPages(m_pages, 1u << 8, QStringLiteral("the file's map of free pages"), &m_mapPages); }))
            return m_faults;
        FindTables();
        // A failure here costs only the names: TableName falls back to the page number, and the
        // tables are still checked.
        Guard([&] { ReadTableNames(); });
        // One Guard per table, so a definition or map that cannot be read ends the check of that
        // table and the next one still gets its turn.
        for (const quint32 t : m_tablePages)
            Guard([&] { CheckTable(t); });
        CheckPagesInUse();
        CheckLongValuePages();
        // Stable, so the faults of one page stay in the order in which they were found.
        std::stable_sort(m_faults.begin(), m_faults.end(), [](const JetFault &a, const JetFault &b) { return a.page < b.page; });
        return m_faults;
    }

private:
    void Fault(quint32 page, const QString &what) { m_faults << JetFault{page, what}; }

    // Turns a JetCheckError thrown anywhere inside f into a fault. The rest of f is skipped, so
    // the extent of each guarded block decides how much checking one unreadable structure costs.
    // Other exceptions pass through.
    template <typename F> bool Guard(F f)
    {
        try {
            f();
            return true;
        } catch (const JetCheckError &e) {
            Fault(e.page, e.what);
            return false;
        }
    }

    // The type is the first byte of a page. The page must lie inside the file, which is why
    // callers compare n with m_pages.Count() before asking.
    quint8 TypeOf(quint32 page) const { return quint8(m_file.at(qsizetype(page) * kPage)); }

    // The first page of every table definition in use.
    void FindTables()
    {
        // A long definition goes on in further pages of the same type, each naming the next at
        // offset 4, 0 at the end. Only pages that no other one names are first pages: if page 5
        // names page 9, both land in defs, continued holds 9, and 5 alone becomes a table.
        QSet<quint32> continued;
        QList<quint32> defs;
        for (quint32 n = 2; n < m_pages.Count(); ++n) {
            if (m_free.contains(n) || TypeOf(n) != PageTableDef)
                continue;
            defs << n;
            const quint32 next = Le32(m_pages.Page(n, QString()), 4);
            if (next)
                continued.insert(next);
        }
        for (const quint32 n : defs)
            if (!continued.contains(n))
                m_tablePages << n;
    }

    // The tables' names, from the catalog (the table defined at page 2):
    // each row of type 1 names a table whose definition is at the page its
    // Id gives.
    void ReadTableNames()
    {
        const TableDef catalog = ReadTableDef(m_pages, 2);
        // These point into catalog.columns, so catalog has to stay alive and unchanged while they
        // are used.
        const ColumnDef *id = nullptr, *name = nullptr, *type = nullptr;
        for (const ColumnDef &c : catalog.columns) {
            // Storage and type are tested along with the name because the rows are read below with
            // fixed widths, 4 bytes for Id and 2 for Type.
            if (c.name == QLatin1String("Id") && c.fixed && c.type == 4)
                id = &c;
            else if (c.name == QLatin1String("Name") && c.type == 0x0a)
                name = &c;
            else if (c.name == QLatin1String("Type") && c.fixed && c.type == 3)
                type = &c;
        }
        if (!id || !name || !type)
            return;
        // A set of its own, not m_mapPages: looking up names must not mark map pages as accounted
        // for. Map does that when the tables are checked.
        QSet<quint32> mapPages;
        for (const quint32 n : Sorted(UsageMapPages(m_pages, catalog.usedMap, QStringLiteral("the catalog's usage map"), &mapPages))) {
            if (n >= m_pages.Count() || TypeOf(n) != PageData)
                continue;
            const DataPage d = ReadDataPage(m_pages, n);
            for (int r = 0; r < d.rows.size(); ++r) {
                // A lookup row holds a pointer where the columns would be, so there is nothing to
                // decode in it.
                if (d.rows.at(r).deleted || d.rows.at(r).lookup)
                    continue;
                const RowView row(RowBytes(m_pages, (n << 8) | quint32(r), QStringLiteral("the catalog")), n);
                const QByteArray t = row.Fixed(*type, 2);
                const QByteArray i = row.Fixed(*id, 4);
                // The size tests drop rows in which either column is null. The low 24 bits of Id
                // are the definition's page: 0x01000005 gives page 5.
                if (t.size() == 2 && Le16(t, 0) == 1 && i.size() == 4)
                    m_names.insert(Le32(i, 0) & 0x00ffffff, JetText(row.Variable(*name)));
            }
        }
    }

    QString TableName(quint32 page) const
    {
        const auto found = m_names.constFind(page);
        return found == m_names.constEnd() ? QStringLiteral("the table defined at page %1").arg(page)
                                           : QStringLiteral("table \"%1\" (defined at page %2)").arg(found.value()).arg(page);
    }

    // Marks the pages of one map as owned by `who`; each page is of the given kind.
    void Own(const QSet<quint32> &marked, const QString &who, quint32 table, int kind)
    {
        for (const quint32 n : Sorted(marked)) {
            // The first map to claim a page keeps it; a later claim is a fault that names both
            // maps, and the page is not examined again.
            if (m_owner.contains(n)) {
                Fault(n, QStringLiteral("page %1 is in %2 and in %3").arg(n).arg(m_owner.value(n), who));
                continue;
            }
            // Recorded before the tests below, so a page that fails them counts as claimed and
            // CheckPagesInUse does not report it a second time.
            m_owner.insert(n, who);
            if (n >= m_pages.Count()) {
                Fault(n, QStringLiteral("page %1, in %2, is past the end of the file").arg(n).arg(who));
                continue;
            }
            // No continue here: the type and owner of a page marked free are still worth checking.
            if (m_free.contains(n))
                Fault(n, QStringLiteral("page %1, in %2, is free in the file's map of free pages").arg(n).arg(who));
            const QByteArray p = m_pages.Page(n, who);
            const quint8 type = quint8(p.at(0));
            // Long-value pages carry these four letters at offset 4, where data and index pages
            // have the page number of their table's definition. They therefore name no table, and
            // case 'L' has no owner to compare.
            const bool lval = p.mid(4, 4) == "LVAL";
            bool right = false;
            switch (kind) {
            case PageData: right = type == PageData && !lval && Le32(p, 4) == table; break;
            case 'L': right = type == PageData && lval; break;
            // CheckIndex passes PageIndexLeaf and ends up here, where nodes and leaves are both
            // accepted, since one map covers the whole tree.
            default: right = (type == PageIndexNode || type == PageIndexLeaf) && Le32(p, 4) == table; break;
            }
            if (!right)
                Fault(n, QStringLiteral("page %1, in %2, is of type %3 owned by page %4")
                             .arg(n).arg(who).arg(type).arg(lval ? QStringLiteral("LVAL") : QString::number(Le32(p, 4))));
        }
    }

    // Reads a map that has to exist. The throw on a zero pointer reaches the nearest Guard, so
    // whatever the caller would have done with the pages is skipped. The pages holding the map
    // itself are added to m_mapPages for CheckPagesInUse.
    QSet<quint32> Map(quint32 pointer, const QString &what)
    {
        if (pointer == 0)
            throw JetCheckError{0, QStringLiteral("%1 is missing").arg(what)};
        return UsageMapPages(m_pages, pointer, what, &m_mapPages);
    }

    void Subset(const QSet<quint32> &part, const QSet<quint32> &whole, const QString &partName, const QString &wholeName)
    {
        for (const quint32 n : Sorted(part - whole))
            Fault(n, QStringLiteral("page %1 is in %2 but not in %3").arg(n).arg(partName, wholeName));
    }

    // Errors in the definition or the main usage map leave this method, since the rest depends on
    // them. The free-space map, each long-value map, each data page, each row and each index have
    // a Guard of their own and fail separately.
    void CheckTable(quint32 t)
    {
        const TableDef def = ReadTableDef(m_pages, t);
        const QString table = TableName(t);
        const QString dataMap = QStringLiteral("the usage map of %1").arg(table);
        const QSet<quint32> used = Map(def.usedMap, dataMap);
        Own(used, dataMap, t, PageData);
        Guard([&] { Subset(Map(def.freeMap, QStringLiteral("the free-space map of %1").arg(table)), used,
                           QStringLiteral("the free-space map of %1").arg(table), dataMap); });
        for (const LongValueMap &lv : def.longValueMaps) {
            const QString name = QStringLiteral("the long-value map of column %1 of %2").arg(lv.column).arg(table);
            Guard([&] {
                // Zero is accepted here as a column without a map, whereas Map would throw on it.
                if (lv.usedMap == 0)
                    return;
                const QSet<quint32> lvPages = Map(lv.usedMap, name);
                Own(lvPages, name, t, 'L');
                // Keyed by the map's pointer, so that CheckLongValuePages can go through the maps
                // of all tables after the last one is done.
                m_lvPagesOf.insert(lv.usedMap, lvPages);
                if (lv.freeMap)
                    Subset(Map(lv.freeMap, QStringLiteral("the long-value free-space map of column %1 of %2").arg(lv.column).arg(table)),
                           lvPages, QStringLiteral("the long-value free-space map of column %1 of %2").arg(lv.column).arg(table), name);
            });
        }

        // The rows: free space of each page, the live rows, the count.
        QSet<quint64> live;
        // A moved row takes two slots, the lookup row and the row it points at. Both enter live,
        // and the targets are taken out once all pages are read, because a target may lie on an
        // earlier or a later page than its lookup row. With 0x501 pointing at 0x702, live ends up
        // with 0x501 only, the pointer an index entry is expected to hold.
        QSet<quint64> moved; // where lookup rows point
        for (const quint32 n : Sorted(used)) {
            // Own has already reported such a page, so it is passed over without another fault.
            if (n >= m_pages.Count() || TypeOf(n) != PageData)
                continue;
            Guard([&] {
                const DataPage d = ReadDataPage(m_pages, n);
                if (d.freeField != d.freeActual)
                    Fault(n, QStringLiteral("data page %1 of %2 says %3 bytes free, its rows leave %4")
                                 .arg(n).arg(table).arg(d.freeField).arg(d.freeActual));
                const QByteArray p = m_pages.Page(n, table);
                for (int r = 0; r < d.rows.size(); ++r) {
                    const RowSlot &s = d.rows.at(r);
                    if (s.deleted)
                        continue;
                    live.insert((quint64(n) << 8) | quint64(r));
                    if (s.lookup) {
                        if (s.end - s.start < 4)
                            Fault(n, QStringLiteral("row %1 of data page %2 is a lookup row too short for its pointer").arg(r).arg(n));
                        else
                            moved.insert(Le32(p, s.start));
                    }
                }
            });
        }
        // From here on live has one pointer per row. The row count and the index checks below rely
        // on that, so this must come before them.
        live -= moved;
        QSet<quint32> lvPages;
        for (const LongValueMap &lv : def.longValueMaps)
            lvPages += m_lvPagesOf.value(lv.usedMap);
        // Guarded row by row: one that cannot be read does not keep the others from being checked,
        // nor their long values from being recorded in m_lvUsers.
        for (const quint64 row : Sorted64(live))
            Guard([&] {
                CheckLongValues(def, lvPages, row, LiveRowBytes(row, table));
            });
        if (def.rowCount != quint32(live.size()))
            Fault(t, QStringLiteral("%1 counts %2 rows, its pages hold %3").arg(table).arg(def.rowCount).arg(live.size()));

        for (int i = 0; i < def.indexes.size(); ++i)
            Guard([&] { CheckIndex(def, i, live); });
    }

    // Walks the tree, then the leaf chain, and compares the pages found with the index's map and
    // the entries found with live. A broken tree or chain throws, and the entries are then not
    // compared at all, as a partial walk would report rows as missing that are merely unread.
    void CheckIndex(const TableDef &def, int i, const QSet<quint64> &live)
    {
        const RealIndexDef &index = def.indexes.at(i);
        const QString name = QStringLiteral("index %1 \"%2\" of %3").arg(i).arg(index.name, TableName(def.page));
        const QString mapName = QStringLiteral("the usage map of %1").arg(name);
        const QSet<quint32> mapped = Map(index.usedMap, mapName);
        Own(mapped, mapName, def.page, PageIndexLeaf);

        // The tree from its root, then the leaf chain from its first leaf.
        QSet<quint32> reached;
        QList<quint32> leaves;
        // Pages parsed during the tree walk are kept for the chain and entry passes, so each is
        // parsed once.
        QHash<quint32, IndexPage> read;
        // A std::function because the lambda calls itself by name. The set of reached pages stops
        // cycles and the depth limit bounds the recursion in a damaged file.
        std::function<void(quint32, int)> visit = [&](quint32 n, int depth) {
            if (reached.contains(n) || depth > 16)
                throw JetCheckError{n, QStringLiteral("%1 reaches page %2 twice").arg(name).arg(n)};
            reached.insert(n);
            const IndexPage ip = ReadIndexPage(m_pages, n);
            read.insert(n, ip);
            if (ip.owner != def.page)
                Fault(n, QStringLiteral("index page %1 of %2 names page %3 as its table").arg(n).arg(name).arg(ip.owner));
            if (ip.freeField != ip.freeActual)
                Fault(n, QStringLiteral("index page %1 of %2 says %3 bytes free, its entries leave %4")
                             .arg(n).arg(name).arg(ip.freeField).arg(ip.freeActual));
            if (ip.type == PageIndexLeaf) {
                // Children are visited in the order of their entries, so this list runs from the
                // leftmost leaf to the rightmost.
                leaves << n;
                return;
            }
            for (const QByteArray &e : ip.entries)
                visit(Be32(e, e.size() - 4), depth + 1);
        };
        visit(index.firstPage, 0);
        QList<quint32> chain;
        // value(0) is 0 for an empty list, so the loop is then not entered. With prev starting at
        // 0, the first leaf must name no page before it.
        for (quint32 n = leaves.value(0), prev = 0; n != 0;) {
            if (chain.contains(n))
                throw JetCheckError{n, QStringLiteral("the leaf chain of %1 comes back to page %2").arg(name).arg(n)};
            // The chain can lead to a leaf the tree did not. It is read now and counted as
            // reached, so the comparison with the map below covers it too.
            if (!read.contains(n)) {
                reached.insert(n);
                read.insert(n, ReadIndexPage(m_pages, n));
            }
            const IndexPage &ip = read[n];
            if (ip.type != PageIndexLeaf)
                throw JetCheckError{n, QStringLiteral("page %1 in the leaf chain of %2 is no leaf").arg(n).arg(name)};
            if (ip.prev != prev)
                Fault(n, QStringLiteral("leaf page %1 of %2 names page %3 before it, the chain has %4").arg(n).arg(name).arg(ip.prev).arg(prev));
            chain << n;
            prev = n;
            n = ip.next;
        }
        // The chain may run on past the tree's last leaf: leaves 10, 12 with the chain 10, 12, 15
        // pass, while the chain 10, 15, 12 does not.
        if (chain.mid(0, leaves.size()) != leaves)
            Fault(index.firstPage, QStringLiteral("the leaves of %1's tree are not the start of its leaf chain").arg(name));
        for (const quint32 n : Sorted(reached - mapped))
            Fault(n, QStringLiteral("page %1 of %2 is not in its usage map").arg(n).arg(name));
        for (const quint32 n : Sorted(mapped - reached))
            Fault(n, QStringLiteral("page %1 is in %2 but not in the index").arg(n).arg(mapName));

        // The entries against the rows.
        QHash<quint64, int> entries;
        QByteArray previous;
        // Holds only if every key column is a fixed integer of type 3 or 4 and none is descending.
        // An unknown column number makes it false, so CheckIntegerKey can use the result of Column
        // without a null test.
        const bool integerKey = std::all_of(index.columns.begin(), index.columns.end(), [&](int c) {
            const ColumnDef *col = Column(def, c);
            return col && col->fixed && (col->type == 3 || col->type == 4);
        }) && !index.ascending.contains(false);
        for (const quint32 n : chain) {
            for (const QByteArray &e : read.value(n).entries) {
                // previous is carried from leaf to leaf, so the first entry of a page must also
                // follow the last one of the page before. Equal keys still pass in order, as the
                // row pointer at the end of the entry is compared too.
                if (!previous.isNull() && !(previous < e))
                    Fault(n, QStringLiteral("an entry of leaf page %1 of %2 is not after the one before it").arg(n).arg(name));
                previous = e;
                // The last four bytes are the page in three, big-endian, and the row in one: 00 01
                // 2c 05 is page 300 row 5, the pointer 0x12c05.
                const quint64 pointer = (quint64(Be24(e, e.size() - 4)) << 8) | quint8(e.at(e.size() - 1));
                ++entries[pointer];
                if (!live.contains(pointer)) {
                    Fault(n, QStringLiteral("an entry of leaf page %1 of %2 points at %3, no live row").arg(n).arg(name, Pointer(pointer)));
                    // Without a live row there are no values to build the expected key from.
                    continue;
                }
                if (integerKey)
                    CheckIntegerKey(def, index, e.left(e.size() - 4), pointer, n, name);
            }
        }
        for (const quint64 row : Sorted64(live))
            if (entries.value(row) != 1)
                Fault(quint32(row >> 8), QStringLiteral("the row at %1 has %2 entries in %3").arg(Pointer(row)).arg(entries.value(row)).arg(name));
    }

    // A live row's bytes, read where it moved to when it is a lookup row.
    QByteArray LiveRowBytes(quint64 pointer, const QString &what) const
    {
        const QByteArray bytes = RowBytes(m_pages, quint32(pointer), what);
        // The slot in the row table, not the row's bytes, tells whether it is a lookup row; only
        // then are its first four bytes read as a pointer.
        if (!ReadDataPage(m_pages, quint32(pointer >> 8)).rows.at(int(pointer & 0xff)).lookup)
            return bytes;
        if (bytes.size() < 4)
            throw JetCheckError{quint32(pointer >> 8), QStringLiteral("the lookup row at %1 is too short for its pointer").arg(Pointer(pointer))};
        return RowBytes(m_pages, Le32(bytes, 0), what, true);
    }

    // Searches by the column's own number, which need not be its position in the list. Null when
    // no column has it.
    static const ColumnDef *Column(const TableDef &def, int number)
    {
        for (const ColumnDef &c : def.columns)
            if (c.number == number)
                return &c;
        return nullptr;
    }

    // An ascending key of integer columns: per column 0x00 for null, or
    // 0x7f and the value big-endian with its sign bit flipped.
    void CheckIntegerKey(const TableDef &def, const RealIndexDef &index, const QByteArray &key, quint64 pointer, quint32 leaf,
                         const QString &name)
    {
        const RowView row(LiveRowBytes(pointer, name), quint32(pointer >> 8));
        QByteArray expected;
        for (const int c : index.columns) {
            const ColumnDef *col = Column(def, c);
            const QByteArray value = row.Fixed(*col, col->type == 3 ? 2 : 4);
            // Fixed gives no bytes for a null column, and its key is then the single byte 0x00,
            // which sorts before the 0x7f of a value.
            if (value.isEmpty()) {
                expected += char(0x00);
                continue;
            }
            expected += char(0x7f);
            // The row stores the value little-endian, so walking down from the last byte gives
            // big-endian, and that last byte holds the sign. The 16-bit value 5 becomes 7f 80 05
            // and -1 becomes 7f 7f ff, so comparing bytes puts -1 first.
            for (qsizetype b = value.size() - 1; b >= 0; --b)
                expected += char(quint8(value.at(b)) ^ (b == value.size() - 1 ? 0x80 : 0));
        }
        if (expected != key)
            Fault(leaf, QStringLiteral("the entry of leaf page %1 of %2 for the row at %3 holds the key %4, the row's values make %5")
                            .arg(leaf).arg(name, Pointer(pointer), QString::fromLatin1(key.toHex()), QString::fromLatin1(expected.toHex())));
    }

    // The memo and OLE values of a live row: inline, in one long-value
    // row, or in a chain of them; each long-value row in the column's map
    // and used by one value only; the lengths adding up to the value's.
    void CheckLongValues(const TableDef &def, const QSet<quint32> &lvPagesOf, quint64 pointer, const QByteArray &bytes)
    {
        const quint32 page = quint32(pointer >> 8);
        const RowView row(bytes, page);
        for (const ColumnDef &col : def.columns) {
            if (col.type != 0x0b && col.type != 0x0c)
                continue;
            const QByteArray field = row.Variable(col);
            if (field.isEmpty())
                continue;
            const QString value = QStringLiteral("the value of column %1 of the row at %2").arg(col.name, Pointer(pointer));
            if (field.size() < 12) {
                Fault(page, QStringLiteral("%1 is %2 bytes, shorter than a long value's header").arg(value).arg(field.size()));
                continue;
            }
            // The top two bits of the first four bytes give the kind, the other 30 the length. An
            // inline value of 5 bytes starts 05 00 00 80, and its field is 12 + 5 = 17 bytes.
            const qint64 length = Le32(field, 0) & 0x3fffffff;
            const quint8 kind = quint8(field.at(3)) & 0xc0;
            if (kind == 0x80) {
                if (field.size() - 12 != length)
                    Fault(page, QStringLiteral("%1 is inline, %2 bytes long, and holds %3").arg(value).arg(length).arg(field.size() - 12));
                continue;
            }
            QSet<quint32> pages = lvPagesOf;
            qint64 held = 0;
            QSet<quint32> seen;
            // A zero pointer ends the chain. If the first one is zero, held stays 0 and the length
            // test after the loop reports any value that claims bytes.
            for (quint32 lv = Le32(field, 4); lv != 0;) {
                if (seen.contains(lv)) {
                    Fault(page, QStringLiteral("the long-value rows of %1 loop").arg(value));
                    break;
                }
                seen.insert(lv);
                if (!pages.contains(lv >> 8))
                    Fault(lv >> 8, QStringLiteral("%1 is on page %2, which is not in its column's long-value map").arg(value).arg(lv >> 8));
                // m_lvUsers covers all tables of the file, so a row shared by values of two
                // different tables is found as well.
                if (m_lvUsers.contains(lv))
                    Fault(lv >> 8, QStringLiteral("long-value %1 holds %2 and %3").arg(Pointer(lv), m_lvUsers.value(lv), value));
                m_lvUsers.insert(lv, value);
                const QByteArray part = RowBytes(m_pages, lv, value);
                // Kind 0x40 is a single row, all of it value. Otherwise each row begins with a
                // four-byte pointer to the next, which is not part of the value: rows of 104 and
                // 54 bytes hold 100 + 50 = 150.
                if (kind == 0x40) {
                    held += part.size();
                    break;
                }
                if (part.size() < 4) {
                    Fault(lv >> 8, QStringLiteral("long-value %1 of %2 is too short for its pointer").arg(Pointer(lv), value));
                    break;
                }
                held += part.size() - 4;
                lv = Le32(part, 0);
            }
            if (held != length)
                Fault(page, QStringLiteral("%1 is %2 bytes long, its long-value rows hold %3").arg(value).arg(length).arg(held));
        }
    }

    // Every live row of a long-value page in a map holds part of a value;
    // each page's free-space field matches its rows.
    void CheckLongValuePages()
    {
        // A set, so a page that stands in several maps is checked once.
        QSet<quint32> pages;
        for (const QSet<quint32> &set : std::as_const(m_lvPagesOf))
            pages += set;
        for (const quint32 n : Sorted(pages)) {
            if (n >= m_pages.Count() || TypeOf(n) != PageData)
                continue;
            Guard([&] {
                const DataPage d = ReadDataPage(m_pages, n);
                if (d.freeField != d.freeActual)
                    Fault(n, QStringLiteral("long-value page %1 says %2 bytes free, its rows leave %3").arg(n).arg(d.freeField).arg(d.freeActual));
                for (int r = 0; r < d.rows.size(); ++r)
                    if (!d.rows.at(r).deleted && !m_lvUsers.contains((n << 8) | quint32(r)))
                        Fault(n, QStringLiteral("long-value %1 is live and holds no row's value").arg(Pointer((quint64(n) << 8) | quint64(r))));
            });
        }
    }

    // Every page in use belongs where its type and owner say.
    void CheckPagesInUse()
    {
        for (quint32 n = 2; n < m_pages.Count(); ++n) {
            // Pages with an owner went through Own, so what remains is in use but claimed by no
            // table, long-value or index map.
            if (m_free.contains(n) || m_owner.contains(n))
                continue;
            const QByteArray p = m_pages.Page(n, QString());
            const quint8 type = quint8(p.at(0));
            const quint32 owner = Le32(p, 4);
            // Tested before the owner is used: on a long-value page the bytes at offset 4 are
            // letters, not a page number.
            if (type == PageData && p.mid(4, 4) == "LVAL")
                Fault(n, QStringLiteral("long-value page %1 is in use and in no long-value map").arg(n));
            else if (type == PageData && owner != 0)
                Fault(n, QStringLiteral("data page %1 of %2 is in use and not in that table's usage map").arg(n).arg(TableName(owner)));
            else if (type == PageIndexNode || type == PageIndexLeaf)
                Fault(n, QStringLiteral("index page %1 of %2 is in use and in none of its index maps").arg(n).arg(TableName(owner)));
            else if (type == PageUsageMap && !m_mapPages.contains(n))
                Fault(n, QStringLiteral("map page %1 is in use and named by no usage map").arg(n));
        }
    }

    QByteArray m_file;
    Pages m_pages;
    QList<JetFault> m_faults;
    QSet<quint32> m_free;
    QSet<quint32> m_mapPages;
    QList<quint32> m_tablePages;
    // Page to the description of the map that claimed it first; Own is the only writer.
    QHash<quint32, QString> m_owner;
    QHash<quint32, QString> m_names; // of the tables, by their definitions' pages
    QHash<quint32, QSet<quint32>> m_lvPagesOf; // by the map's pointer
    QHash<quint32, QString> m_lvUsers;         // long-value rows: the value each holds
};

} // namespace

QList<JetFault> JetStructureCheck(const QByteArray &file)
{
    // A new Checker for each file, since Run adds to members that must start out empty.
    return Checker(file).Run();
}

QList<JetFault> JetStructureCheck(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {JetFault{0, QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString())}};
    return JetStructureCheck(f.readAll());
}

QString JetFaultsText(const QList<JetFault> &faults)
{
    QStringList lines;
    for (const JetFault &f : faults)
        lines << QStringLiteral("page %1: %2").arg(f.page).arg(f.what);
    return lines.join(QLatin1Char('\n'));
}

} // namespace qbtest
