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

QString Pointer(quint64 p)
{
    return QStringLiteral("page %1 row %2").arg(p >> 8).arg(p & 0xff);
}

QList<quint32> Sorted(const QSet<quint32> &set)
{
    QList<quint32> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

class Checker
{
public:
    explicit Checker(const QByteArray &file) : m_file(file), m_pages(file) {}

    QList<JetFault> Run()
    {
        if (m_file.size() % kPage != 0 || m_pages.Count() < 3) {
            Fault(0, QStringLiteral("the file is %1 bytes, not a whole number of 4096-byte pages past the first three").arg(m_file.size()));
            return m_faults;
        }
        const QByteArray header = m_pages.Page(0, QString());
        if (header.at(0) != PageHeader || header.at(0x14) != 1) {
            Fault(0, QStringLiteral("page 0 is not the header of a Jet 4 file"));
            return m_faults;
        }
        if (!Guard([&] { m_free = UsageMapPages(m_pages, 1u << 8, QStringLiteral("the file's map of free pages"), &m_mapPages); }))
            return m_faults;
        FindTables();
        for (const quint32 t : m_tablePages)
            Guard([&] { CheckTable(t); });
        CheckPagesInUse();
        std::sort(m_faults.begin(), m_faults.end(), [](const JetFault &a, const JetFault &b) { return a.page < b.page; });
        return m_faults;
    }

private:
    void Fault(quint32 page, const QString &what) { m_faults << JetFault{page, what}; }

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

    quint8 TypeOf(quint32 page) const { return quint8(m_file.at(qsizetype(page) * kPage)); }

    // The first page of every table definition in use.
    void FindTables()
    {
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

    // Marks the pages of one map as owned by `who`; each page is of the given kind.
    void Own(const QSet<quint32> &marked, const QString &who, quint32 table, int kind)
    {
        for (const quint32 n : Sorted(marked)) {
            if (m_owner.contains(n)) {
                Fault(n, QStringLiteral("page %1 is in %2 and in %3").arg(n).arg(m_owner.value(n), who));
                continue;
            }
            m_owner.insert(n, who);
            if (n >= m_pages.Count()) {
                Fault(n, QStringLiteral("page %1, in %2, is past the end of the file").arg(n).arg(who));
                continue;
            }
            if (m_free.contains(n))
                Fault(n, QStringLiteral("page %1, in %2, is free in the file's map of free pages").arg(n).arg(who));
            const QByteArray p = m_pages.Page(n, who);
            const quint8 type = quint8(p.at(0));
            const bool lval = p.mid(4, 4) == "LVAL";
            bool right = false;
            switch (kind) {
            case PageData: right = type == PageData && !lval && Le32(p, 4) == table; break;
            case 'L': right = type == PageData && lval; break;
            default: right = (type == PageIndexNode || type == PageIndexLeaf) && Le32(p, 4) == table; break;
            }
            if (!right)
                Fault(n, QStringLiteral("page %1, in %2, is of type %3 owned by page %4")
                             .arg(n).arg(who).arg(type).arg(lval ? QStringLiteral("LVAL") : QString::number(Le32(p, 4))));
        }
    }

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

    void CheckTable(quint32 t)
    {
        const TableDef def = ReadTableDef(m_pages, t);
        const QString table = QStringLiteral("the table defined at page %1").arg(t);
        const QString dataMap = QStringLiteral("the usage map of %1").arg(table);
        const QSet<quint32> used = Map(def.usedMap, dataMap);
        Own(used, dataMap, t, PageData);
        m_dataPagesOf.insert(t, used);
        Guard([&] { Subset(Map(def.freeMap, QStringLiteral("the free-space map of %1").arg(table)), used,
                           QStringLiteral("the free-space map of %1").arg(table), dataMap); });
        for (const LongValueMap &lv : def.longValueMaps) {
            const QString name = QStringLiteral("the long-value map of column %1 of %2").arg(lv.column).arg(table);
            Guard([&] {
                if (lv.usedMap == 0)
                    return;
                const QSet<quint32> lvPages = Map(lv.usedMap, name);
                Own(lvPages, name, t, 'L');
                if (lv.freeMap)
                    Subset(Map(lv.freeMap, QStringLiteral("the long-value free-space map of column %1 of %2").arg(lv.column).arg(table)),
                           lvPages, QStringLiteral("the long-value free-space map of column %1 of %2").arg(lv.column).arg(table), name);
            });
        }

        // The rows: free space of each page, the live rows, the count.
        QSet<quint64> live;
        QSet<quint64> moved; // where lookup rows point
        for (const quint32 n : Sorted(used)) {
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
        live -= moved;
        if (def.rowCount != quint32(live.size()))
            Fault(t, QStringLiteral("%1 counts %2 rows, its pages hold %3").arg(table).arg(def.rowCount).arg(live.size()));

        for (int i = 0; i < def.indexes.size(); ++i)
            Guard([&] { CheckIndex(def, i, live); });
    }

    void CheckIndex(const TableDef &def, int i, const QSet<quint64> &live)
    {
        const RealIndexDef &index = def.indexes.at(i);
        const QString name = QStringLiteral("index %1 of the table defined at page %2").arg(i).arg(def.page);
        const QString mapName = QStringLiteral("the usage map of %1").arg(name);
        const QSet<quint32> mapped = Map(index.usedMap, mapName);
        Own(mapped, mapName, def.page, PageIndexLeaf);

        // The tree from its root, then the leaf chain from its first leaf.
        QSet<quint32> reached;
        QList<quint32> leaves;
        QHash<quint32, IndexPage> read;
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
                leaves << n;
                return;
            }
            for (const QByteArray &e : ip.entries)
                visit(Be32(e, e.size() - 4), depth + 1);
        };
        visit(index.firstPage, 0);
        QList<quint32> chain;
        for (quint32 n = leaves.value(0), prev = 0; n != 0;) {
            if (chain.contains(n))
                throw JetCheckError{n, QStringLiteral("the leaf chain of %1 comes back to page %2").arg(name).arg(n)};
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
        if (chain.mid(0, leaves.size()) != leaves)
            Fault(index.firstPage, QStringLiteral("the leaves of %1's tree are not the start of its leaf chain").arg(name));
        for (const quint32 n : Sorted(reached - mapped))
            Fault(n, QStringLiteral("page %1 of %2 is not in its usage map").arg(n).arg(name));
        for (const quint32 n : Sorted(mapped - reached))
            Fault(n, QStringLiteral("page %1 is in %2 but not in the index").arg(n).arg(mapName));

        // The entries against the rows.
        QHash<quint64, int> entries;
        QByteArray previous;
        const bool integerKey = std::all_of(index.columns.begin(), index.columns.end(), [&](int c) {
            const ColumnDef *col = Column(def, c);
            return col && col->fixed && (col->type == 3 || col->type == 4);
        }) && !index.ascending.contains(false);
        for (const quint32 n : chain) {
            for (const QByteArray &e : read.value(n).entries) {
                if (!previous.isNull() && !(previous < e))
                    Fault(n, QStringLiteral("an entry of leaf page %1 of %2 is not after the one before it").arg(n).arg(name));
                previous = e;
                const quint64 pointer = (quint64(Be24(e, e.size() - 4)) << 8) | quint8(e.at(e.size() - 1));
                ++entries[pointer];
                if (!live.contains(pointer)) {
                    Fault(n, QStringLiteral("an entry of leaf page %1 of %2 points at %3, no live row").arg(n).arg(name, Pointer(pointer)));
                    continue;
                }
                if (integerKey)
                    CheckIntegerKey(def, index, e.left(e.size() - 4), pointer, n, name);
            }
        }
        for (const quint64 row : live)
            if (entries.value(row) != 1)
                Fault(quint32(row >> 8), QStringLiteral("the row at %1 has %2 entries in %3").arg(Pointer(row)).arg(entries.value(row)).arg(name));
    }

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
        const QByteArray row = RowBytes(m_pages, quint32(pointer), name);
        const DataPage d = ReadDataPage(m_pages, quint32(pointer >> 8));
        if (d.rows.at(int(pointer & 0xff)).lookup || row.size() < 2)
            return;
        const int columnsInRow = int(Le16(row, 0));
        const int maskSize = (columnsInRow + 7) / 8;
        QByteArray expected;
        for (const int c : index.columns) {
            const ColumnDef *col = Column(def, c);
            const int size = col->type == 3 ? 2 : 4;
            const qsizetype maskAt = row.size() - maskSize + col->number / 8;
            const bool present = col->number < columnsInRow && maskAt >= 2 && (quint8(row.at(maskAt)) & (1 << (col->number % 8)));
            if (!present) {
                expected += char(0x00);
                continue;
            }
            if (2 + col->fixedOffset + size > row.size() - maskSize) {
                Fault(quint32(pointer >> 8), QStringLiteral("the row at %1 is too short for column %2").arg(Pointer(pointer), col->name));
                return;
            }
            expected += char(0x7f);
            for (int b = size - 1; b >= 0; --b) {
                quint8 byte = quint8(row.at(2 + col->fixedOffset + b));
                if (b == size - 1)
                    byte ^= 0x80;
                expected += char(byte);
            }
        }
        if (expected != key)
            Fault(leaf, QStringLiteral("the entry of leaf page %1 of %2 for the row at %3 holds the key %4, the row's values make %5")
                            .arg(leaf).arg(name, Pointer(pointer), QString::fromLatin1(key.toHex()), QString::fromLatin1(expected.toHex())));
    }

    // Every page in use belongs where its type and owner say.
    void CheckPagesInUse()
    {
        for (quint32 n = 2; n < m_pages.Count(); ++n) {
            if (m_free.contains(n) || m_owner.contains(n))
                continue;
            const QByteArray p = m_pages.Page(n, QString());
            const quint8 type = quint8(p.at(0));
            const quint32 owner = Le32(p, 4);
            if (type == PageData && p.mid(4, 4) == "LVAL")
                Fault(n, QStringLiteral("long-value page %1 is in use and in no long-value map").arg(n));
            else if (type == PageData && owner != 0)
                Fault(n, QStringLiteral("data page %1 of the table defined at page %2 is in use and not in that table's usage map").arg(n).arg(owner));
            else if (type == PageIndexNode || type == PageIndexLeaf)
                Fault(n, QStringLiteral("index page %1 of the table defined at page %2 is in use and in none of its index maps").arg(n).arg(owner));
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
    QHash<quint32, QString> m_owner;
    QHash<quint32, QSet<quint32>> m_dataPagesOf;
};

} // namespace

QList<JetFault> JetStructureCheck(const QByteArray &file)
{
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
