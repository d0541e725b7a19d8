// The table writer: each call reads the table's definition afresh, finds
// the row through the primary key's index, changes rows, long values and
// every index through the pieces below it, and commits its pages at once
// (or, on any failure, drops them all).

#include "store/jet/write/JetTableWriter.h"

#include "store/jet/write/JetColumnInfo.h"

#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetDataPage.h"
#include "store/jet/write/JetPageReader.h"
#include "store/jet/write/JetIndexTree.h"
#include "store/jet/write/JetLongValue.h"
#include "store/jet/write/JetPageAllocator.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetRowCodec.h"
#include "store/jet/write/JetTableRows.h"
#include "store/jet/write/JetUsageMap.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

using namespace JetProtocol;

namespace {


// Open refuses a table with any column outside this list, even one the caller would not touch,
// because an update splits the whole row and joins it again.
bool Writable(int type)
{
    switch (type) {
    case TypeBool: case TypeByte: case TypeInt: case TypeLongInt: case TypeMoney: case TypeFloat:
    case TypeDouble: case TypeDateTime: case TypeBinary: case TypeText: case TypeOle: case TypeMemo:
    case TypeRepId:
        return true;
    default:
        return false;
    }
}

// A column as the provider describes it (its kind, size and autonumber).
DbColumnInfo Described(const JetColumnDef &c)
{
    return JetColumnInfo(c.name, c.type, c.type == TypeText ? c.size / 2 : c.size, c.autoNumber);
}

// Whether a value the caller read still is the value the row holds, in the
// provider's forms (a whole number read as a real compares as a number).
bool Same(const QVariant &held, const QVariant &expected)
{
    // Null equals only null: an empty text or a zero does not match it.
    if (!held.isValid() || !expected.isValid())
        return held.isValid() == expected.isValid();
    const int a = held.typeId();
    const int b = expected.typeId();
    const auto numeric = [](int t) {
        return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double || t == QMetaType::UInt
            || t == QMetaType::ULongLong;
    };
    if (numeric(a) && numeric(b)) {
        // Two whole numbers are compared as 64-bit integers, which keeps large ones exact. Only
        // when one side is a real are both compared as reals, with no tolerance.
        if (a == QMetaType::Double || b == QMetaType::Double)
            return held.toDouble() == expected.toDouble();
        return held.toLongLong() == expected.toLongLong();
    }
    if (a == QMetaType::QDateTime && b == QMetaType::QDateTime)
        return held.toDateTime() == expected.toDateTime();
    // One side being bytes is enough for both to be compared as bytes.
    if (a == QMetaType::QByteArray || b == QMetaType::QByteArray)
        return held.toByteArray() == expected.toByteArray();
    return held == expected;
}

} // namespace

// What lasts from one call to the next: where the definition starts, the columns and key found by
// Open, and the hints. The definition itself is not kept; each call builds a Write that reads it
// again.
struct JetTableWriter::Private
{
    // Not owned: the file given to Open must outlive the writer.
    JetPageFile *file = nullptr;
    QString path;
    QString table;
    quint32 defPage = 0;
    QVector<DbColumnInfo> columns;
    // Places in `columns`, in the order of the key's columns, not column numbers.
    QVector<int> keyColumns;
    // The room seen on the table's listed pages, from one write to the next.
    JetRoomHints hints;

    // One write's view of the table: the definition read afresh and the
    // pieces that change it.
    struct Write
    {
        explicit Write(Private &p)
            : def(JetReadTableDef(*p.file, p.path, p.defPage, p.table))
            , allocator(*p.file, p.path)
            , codec(def)
            , rows(*p.file, def, allocator, &p.hints)
            , longValues(*p.file, def, &allocator, &p.hints)
        {
            for (int i = 0; i < def.indexes.size(); ++i) {
                const int real = def.indexes.at(i).realIndex;
                // One tree for each real index, however many names it has. If two names both use
                // real index 0, a second tree would enter the same row twice in the same pages.
                const auto kept = std::find_if(trees.begin(), trees.end(), [&](const Kept &t) { return t.real == real; });
                if (kept != trees.end()) {
                    // a logical index sharing another's pages: kept once
                    if (i == def.PrimaryKey())
                        primary = kept->tree.get();
                    continue;
                }
                const JetRowPointer map = def.realIndexes.at(real).usageMap;
                JetPageFile &pages = *p.file;
                const QString file = p.path;
                JetPageAllocator *take = &allocator;
                trees.push_back(Kept{
                    real, std::make_unique<JetIndexTree>(
                              pages, def.Shape(i),
                              [&pages, file, map, take] {
                                  // A page the tree asks for is also entered in the index's own
                                  // usage map, which may itself need a page from the allocator.
                                  // The function below does the reverse, taking the page off the
                                  // map before releasing it.
                                  const quint32 page = take->Take();
                                  JetUsageMap(pages, file, map, [take] { return take->Take(); }).Add(page);
                                  return page;
                              },
                              [&pages, file, map, take](quint32 page) {
                                  JetUsageMap(pages, file, map, [take] { return take->Take(); }).Remove(page);
                                  take->Release(page);
                              })});
                if (i == def.PrimaryKey())
                    primary = trees.back().tree.get();
            }
            // Open has already checked this, but the definition is read again for each call and
            // the key may be gone since. Locate uses `primary` without a further test.
            if (!primary)
                JetRefuse(QStringLiteral("The table \"%1\" has no primary key any more").arg(def.name));
        }

        struct Kept
        {
            int real = 0;
            std::unique_ptr<JetIndexTree> tree;
        };

        // Members are built in the order they are declared. The definition comes first because the
        // codec, the rows and the long values are built from it, and the allocator comes before
        // the pieces that take pages from it.
        JetTableDef def;
        JetPageAllocator allocator;
        JetRowCodec codec;
        JetTableRows rows;
        JetLongValue longValues;
        std::vector<Kept> trees;
        // Points into one of the trees. Each tree is held by a unique_ptr, so it stays where it is
        // when the vector grows.
        JetIndexTree *primary = nullptr;
    };

    // The values of a row by column number, for index keys.
    static QVector<QVariant> ByNumber(const JetTableDef &def, const QVector<QVariant> &values)
    {
        // Sized by maxColumns because numbers may have gaps. With columns numbered 0, 1 and 3 and
        // a maxColumns of 4, the values at places 0, 1 and 2 go to slots 0, 1 and 3, and slot 2
        // stays null.
        QVector<QVariant> out(def.maxColumns);
        for (int i = 0; i < def.columns.size(); ++i)
            out[def.columns.at(i).number] = values.at(i);
        return out;
    }

    // Builds a row of nulls with only the key's columns filled in, which is enough for the primary
    // index to make its key. Gives nothing when the index has no such entry, and also when the
    // entry leads to a deleted row, so a caller may read the returned row without testing again.
    static std::optional<JetRowPointer> Locate(Write &w, const QVector<int> &keyColumns, const QVector<QVariant> &key)
    {
        if (key.size() != keyColumns.size())
            JetRefuse(QStringLiteral("A row of table \"%1\" is found by %2 key values, not %3")
                          .arg(w.def.name).arg(keyColumns.size()).arg(key.size()));
        QVector<QVariant> values(w.def.columns.size());
        for (int i = 0; i < keyColumns.size(); ++i)
            values[keyColumns.at(i)] = key.at(i);
        const std::optional<JetRowPointer> at = w.primary->Find(w.primary->Key(ByNumber(w.def, values)));
        if (!at || !w.rows.Read(*at))
            return std::nullopt;
        return at;
    }

    // The result is in the order of the definition's columns, like row.cells; ByNumber turns it
    // into the order that index keys need.
    static QVector<QVariant> Values(Write &w, JetRowPointer at, const JetRow &row)
    {
        QVector<QVariant> values;
        for (int i = 0; i < w.def.columns.size(); ++i)
            values << (w.def.columns.at(i).LongValue() ? w.longValues.Value(i, row.cells.at(i), at.page)
                                                       : w.codec.Value(i, row.cells.at(i)));
        return values;
    }

    // Sets a column of a row being built; long values are written (the
    // old one freed by the caller).
    static void Set(Write &w, JetRow &row, int place, const QVariant &value)
    {
        if (!w.def.columns.at(place).LongValue()) {
            row.cells[place] = w.codec.Cell(place, value);
            return;
        }
        // The cell is emptied first so that joining the row measures everything except this value.
        // What remains up to kMostRowBytes is the room offered to it: if the rest joins to 300
        // bytes, that is kMostRowBytes less 300. Long values set one after another each see the
        // room the earlier ones left.
        row.cells[place] = JetCell();
        const int room = JetDataPage::kMostRowBytes - int(w.codec.Join(row).size());
        row.cells[place] = w.longValues.Write(place, value, room);
    }

    // Raises instead of returning a result, so within OneWrite a wrong place ends the whole write.
    void CheckPlace(int column) const
    {
        if (column < 0 || column >= columns.size())
            JetRefuse(QStringLiteral("Table '%1' has no column %2").arg(table).arg(column));
    }

    // Runs one change as a unit. The pages are committed only when `f` returns, and an exception
    // from `f` or from the commit itself drops them and is passed on. `f` should build its Write
    // inside, so that the definition is read for this call. Returning Gone or Changed also
    // commits, so those must be returned before anything is altered.
    template <typename F> auto OneWrite(F f)
    {
        try {
            auto result = f();
            file->Commit();
            return result;
        } catch (...) {
            file->Abandon();
            hints.Forget(); // what it saw of pages now as they were
            throw;
        }
    }
};

JetTableWriter::JetTableWriter()
    : d(std::make_unique<Private>())
{
}

JetTableWriter::~JetTableWriter() = default;

// Checks everything that could prevent a later write, so that a table is refused here and not
// halfway through a change. A table that cannot be written gives nullptr and a reason in `why`,
// which may be null; a table that does not exist raises.
std::unique_ptr<JetTableWriter> JetTableWriter::Open(JetPageFile &file, const QString &table, QString *why)
{
    // Jet 4 only: its version byte in the header; Jet 3's pages are another size.
    constexpr int kVersionByte = 0x14;
    const QByteArray header = file.Page(0);
    // The size is tested first, so a short or empty header is refused without reading past its
    // end.
    if (header.size() <= kVersionByte || header.at(kVersionByte) != 1) {
        if (why)
            *why = QStringLiteral("The file is not in the Access 2000-2003 (Jet 4) format this program writes.");
        return nullptr;
    }
    const std::optional<JetTableDef> found = JetFindTable(file, file.Path(), table);
    if (!found)
        JetRefuse(QStringLiteral("The file '%1' has no table '%2'").arg(file.Path(), table));
    const JetTableDef &def = *found;
    const auto refused = [&](const QString &reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<JetTableWriter>();
    };
    for (const JetColumnDef &c : def.columns) {
        if (!Writable(c.type))
            return refused(QStringLiteral("The column \"%1\" of table \"%2\" is of a kind this program cannot write.")
                               .arg(c.name, def.name));
        // Without its own maps there is no record of which pages hold the column's long values, so
        // none could be added or freed.
        if (c.LongValue() && !def.LongValueMapsOf(c.number))
            return refused(QStringLiteral("The column \"%1\" of table \"%2\" keeps its long values in a way this program cannot write.")
                               .arg(c.name, def.name));
    }
    if (def.PrimaryKey() < 0)
        return refused(QStringLiteral("The table \"%1\" has no primary key, so its rows cannot be told apart.").arg(def.name));
    // All indexes are checked, not just the primary key's, because an insertion or a deletion has
    // to keep every one of them in step.
    for (int i = 0; i < def.indexes.size(); ++i) {
        const JetIndexShape shape = def.Shape(i);
        if (def.indexes.at(i).kind == 2)
            return refused(QStringLiteral("The index \"%1\" of table \"%2\" belongs to a relationship with another table, which this program cannot keep.")
                               .arg(shape.name, def.name));
        QString reason;
        if (!JetIndexTree::CanKeep(shape, &reason))
            return refused(reason);
    }
    std::unique_ptr<JetTableWriter> writer(new JetTableWriter);
    Private &p = *writer->d;
    p.file = &file;
    p.path = file.Path();
    p.table = def.name;
    p.defPage = def.page;
    for (const JetColumnDef &c : def.columns)
        p.columns << Described(c);
    // The shape names columns by number, while callers use places: a key on the column numbered 3
    // that stands third in the list gives 2.
    for (const JetIndexColumn &k : def.Shape(def.PrimaryKey()).columns)
        p.keyColumns << def.PlaceOfNumber(k.column);
    return writer;
}

const QVector<DbColumnInfo> &JetTableWriter::Columns() const { return d->columns; }
const QVector<int> &JetTableWriter::KeyColumns() const { return d->keyColumns; }

// Only reads, so it runs outside OneWrite and commits nothing.
std::optional<QVector<QVariant>> JetTableWriter::Find(const QVector<QVariant> &key)
{
    Private::Write w(*d);
    const std::optional<JetRowPointer> at = Private::Locate(w, d->keyColumns, key);
    if (!at)
        return std::nullopt;
    return Private::Values(w, *at, w.codec.Split(*w.rows.Read(*at), at->page));
}

// Finds the row, compares, rewrites the row and then corrects the indexes. Only the columns being
// assigned are compared with `expected`, so a change someone else made to another column neither
// stops the update nor is overwritten by it.
JetTableWriter::Outcome JetTableWriter::Update(const QVector<QVariant> &key,
                                               const QVector<IDbRecordset::Assignment> &changes,
                                               const QVector<QVariant> &expected)
{
    return d->OneWrite([&] {
        Private::Write w(*d);
        const std::optional<JetRowPointer> at = Private::Locate(w, d->keyColumns, key);
        if (!at)
            return Outcome::Gone;
        JetRow row = w.codec.Split(*w.rows.Read(*at), at->page);
        const QVector<QVariant> before = Private::Values(w, *at, row);
        // All the comparisons come before the first alteration, so Changed leaves the row as it
        // was. An assigned column that `expected` does not reach also counts as changed.
        for (const IDbRecordset::Assignment &a : changes) {
            d->CheckPlace(a.column);
            if (a.column >= expected.size() || !Same(before.at(a.column), expected.at(a.column)))
                return Outcome::Changed;
        }
        QVector<QVariant> after = before;
        row.slack.clear();
        for (const IDbRecordset::Assignment &a : changes) {
            // Assigning an autonumber column the value it already holds is allowed; any other
            // value is refused.
            if (w.def.columns.at(a.column).autoNumber && !Same(before.at(a.column), a.value))
                JetRefuse(QStringLiteral("The column \"%1\" is numbered by the file and cannot be changed").arg(w.def.columns.at(a.column).name));
            // Must come before Set, which overwrites the cell that tells where the old value is
            // kept.
            if (w.def.columns.at(a.column).LongValue())
                w.longValues.Free(a.column, row.cells.at(a.column), at->page);
            Private::Set(w, row, a.column, a.value);
            after[a.column] = a.value;
        }
        // The row keeps its place even if its bytes move, so `*at` still serves for the index
        // entries below.
        w.rows.Update(*at, w.codec.Join(row));
        const QVector<QVariant> oldNumbers = Private::ByNumber(w.def, before);
        // Taken back from the cells and not from the assignments, so that the keys are made from
        // the values as the row stores them.
        const QVector<QVariant> newNumbers = Private::ByNumber(w.def, Private::Values(w, *at, row));
        for (auto &t : w.trees) {
            const QByteArray oldKey = t.tree->Key(oldNumbers);
            const QByteArray newKey = t.tree->Key(newNumbers);
            // An entry holds the key and the row's place. If neither the key nor whether the index
            // skips the row has changed, the entry is still right.
            if (oldKey == newKey && t.tree->Skips(oldNumbers) == t.tree->Skips(newNumbers))
                continue;
            // Each side is tested alone. In an index that ignores nulls, going from null to 5 only
            // inserts, and going from 5 to null only removes.
            if (!t.tree->Skips(oldNumbers) && !t.tree->Remove(oldKey, *at))
                JetRefuse(QStringLiteral("The index of table \"%1\" lacks the row being changed").arg(d->table));
            // By now the row is rewritten and earlier trees may be changed, and raising here makes
            // OneWrite drop all of it.
            if (!t.tree->Skips(newNumbers) && !t.tree->Insert(newKey, *at))
                JetRefuse(QStringLiteral("The change would give two rows of table \"%1\" the same value in a unique index").arg(d->table));
        }
        return Outcome::Written;
    });
}

// Returns the row as it was stored, including an autonumber the file gave.
QVector<QVariant> JetTableWriter::Insert(const QVector<IDbRecordset::Assignment> &values)
{
    return d->OneWrite([&] {
        Private::Write w(*d);
        JetRow row = w.codec.NewRow();
        // Marks what the caller gave, so that an autonumber column is numbered by the file only
        // when it was left out.
        QVector<bool> assigned(w.def.columns.size(), false);
        for (const IDbRecordset::Assignment &a : values) {
            d->CheckPlace(a.column);
            assigned[a.column] = true;
        }
        for (int i = 0; i < w.def.columns.size(); ++i) {
            const JetColumnDef &c = w.def.columns.at(i);
            if (c.autoNumber && !assigned.at(i)) {
                // The counter stops at 2147483647, the largest signed 32-bit number. Below that it
                // is raised first and then used, so after 41 the row gets 42.
                if (w.def.lastAutoNumber >= 0x7fffffffu)
                    JetRefuse(QStringLiteral("The table \"%1\" has given every number its column \"%2\" can hold").arg(d->table, c.name));
                ++w.def.lastAutoNumber;
                row.cells[i] = w.codec.Cell(i, qint64(w.def.lastAutoNumber));
            }
        }
        // Fixed and short columns first, long values last (inline while the row has room).
        for (int pass = 0; pass < 2; ++pass)
            for (const IDbRecordset::Assignment &a : values)
                if (w.def.columns.at(a.column).LongValue() == (pass == 1))
                    Private::Set(w, row, a.column, a.value);
        // A number given by the caller moves the counter up but never down. With the counter at
        // 41, a given 100 makes it 100 and the next row gets 101, while a given 7 leaves it at 41.
        for (int i = 0; i < w.def.columns.size(); ++i) {
            const JetColumnDef &c = w.def.columns.at(i);
            if (c.autoNumber && assigned.at(i)) {
                const qint64 given = w.codec.Value(i, row.cells.at(i)).toLongLong();
                if (given > qint64(w.def.lastAutoNumber))
                    w.def.lastAutoNumber = quint32(given);
            }
        }
        // The row goes in before its index entries, because each entry needs the place this
        // returns.
        const JetRowPointer at = w.rows.Insert(w.codec.Join(row));
        const QVector<QVariant> written = Private::Values(w, at, row);
        const QVector<QVariant> numbers = Private::ByNumber(w.def, written);
        for (auto &t : w.trees)
            if (!t.tree->Skips(numbers) && !t.tree->Insert(t.tree->Key(numbers), at))
                JetRefuse(QStringLiteral("The new row would give two rows of table \"%1\" the same value in a unique index").arg(d->table));
        ++w.def.rowCount;
        // Stores the row count and the autonumber together. A failure before the commit loses
        // both, so the number is then free to be given again.
        JetWriteTableCounters(*d->file, w.def);
        return written;
    });
}

// Removes the index entries, then the long values, then the row, and lowers the row count. The
// last autonumber is left alone, so deleting the newest row does not free its number.
JetTableWriter::Outcome JetTableWriter::Delete(const QVector<QVariant> &key)
{
    return d->OneWrite([&] {
        Private::Write w(*d);
        const std::optional<JetRowPointer> at = Private::Locate(w, d->keyColumns, key);
        if (!at)
            return Outcome::Gone;
        const JetRow row = w.codec.Split(*w.rows.Read(*at), at->page);
        // Reads the long values too, so it must come before they are freed below.
        const QVector<QVariant> numbers = Private::ByNumber(w.def, Private::Values(w, *at, row));
        for (auto &t : w.trees)
            if (!t.tree->Skips(numbers) && !t.tree->Remove(t.tree->Key(numbers), *at))
                JetRefuse(QStringLiteral("The index of table \"%1\" lacks the row being deleted").arg(d->table));
        for (int i = 0; i < w.def.columns.size(); ++i)
            if (w.def.columns.at(i).LongValue())
                w.longValues.Free(i, row.cells.at(i), at->page);
        w.rows.Delete(*at);
        // The count is unsigned, so lowering it from zero would wrap round to 4294967295.
        if (w.def.rowCount > 0)
            --w.def.rowCount;
        JetWriteTableCounters(*d->file, w.def);
        return Outcome::Written;
    });
}
