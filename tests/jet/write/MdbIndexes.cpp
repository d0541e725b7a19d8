// libmdb's reading of a Jet file's indexes and rows, for comparing with ours.

#include "MdbIndexes.h"

#include "store/jet/JetProtocol.h"

#include <QFile>
#include <mdbtools.h>
#include <memory>

namespace {

struct MdbCloser
{
    void operator()(MdbHandle *mdb) const { mdb_close(mdb); }
};
using MdbPtr = std::unique_ptr<MdbHandle, MdbCloser>;

struct TableCloser
{
    void operator()(MdbTableDef *t) const { mdb_free_tabledef(t); }
};
using TablePtr = std::unique_ptr<MdbTableDef, TableCloser>;

// Gives a null pointer when libmdb cannot open the file; unique_ptr does not call its closer on
// null.
MdbPtr Open(const QString &path)
{
    return MdbPtr(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
}

// The chain holds libmdb's position in the tree between calls, so one chain must serve the whole
// walk. make_unique zeroes it, which is the state a walk starts from.
QVector<JetRowPointer> Walk(MdbHandle *mdb, MdbIndex *index)
{
    QVector<JetRowPointer> rows;
    auto chain = std::make_unique<MdbIndexChain>();
    guint32 page = 0;
    guint16 row = 0;
    while (mdb_index_find_next(mdb, index, chain.get(), &page, &row))
        rows.append(JetRowPointer{page, quint8(row)});
    return rows;
}

// Calls visit(table entry, table) for every table of the file.
template <typename Visit>
void ForEachTable(MdbHandle *mdb, Visit visit)
{
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        return;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE)
            continue;
        // The table is freed at the end of each turn, so `visit` must copy whatever it keeps, as
        // Describe does with the names and columns.
        TablePtr table(mdb_read_table(entry));
        if (!table)
            continue;
        // `table->columns` and `table->indices`, which the visitors go through, are filled by
        // these two calls.
        mdb_read_columns(table.get());
        mdb_read_indices(table.get());
        visit(entry, table.get());
    }
}

MdbIndexView Describe(MdbHandle *mdb, MdbCatalogEntry *entry, MdbTableDef *table, ::MdbIndex *index)
{
    MdbIndexView out;
    out.table = QString::fromUtf8(table->name);
    out.tableDef = quint32(entry->table_pg);
    out.name = QString::fromUtf8(index->name);
    out.shape.name = out.name;
    out.shape.firstPage = index->first_pg;
    out.shape.primary = index->index_type == 1;
    out.shape.unique = index->flags & 0x01;
    out.shape.ignoreNulls = index->flags & 0x02;
    for (unsigned k = 0; k < index->num_keys; ++k) {
        // libmdb numbers key columns from 1 and its columns array from 0: key column 3 is found at
        // place 2. An order of 0 is libmdb's ascending.
        const int place = index->key_col_num[k] - 1;
        const auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, place));
        out.shape.columns.append(JetIndexColumn{place, column->col_type, index->key_col_order[k] == 0});
    }
    // The walk is made now because it needs the open handle, which the caller closes before the
    // view is used.
    out.rows = Walk(mdb, index);
    return out;
}

} // namespace

QVector<MdbIndexView> MdbReadIndexes(const QString &path)
{
    QVector<MdbIndexView> out;
    const MdbPtr mdb = Open(path);
    if (!mdb)
        return out;
    ForEachTable(mdb.get(), [&](MdbCatalogEntry *entry, MdbTableDef *table) {
        for (unsigned j = 0; j < table->num_idxs; ++j) {
            auto *index = static_cast<::MdbIndex *>(g_ptr_array_index(table->indices, j));
            // Left out are indexes without key columns, those without a root page, and type 2,
            // which libmdb does not count among a table's real indexes.
            if (index->num_keys > 0 && index->first_pg != 0 && index->index_type != 2) {
                out.append(Describe(mdb.get(), entry, table, index));
                // Describe sees only the handle, so the path is added here.
                out.last().shape.file = path;
            }
        }
    });
    return out;
}

MdbIndexView MdbReadIndex(const QString &path, const QString &tableName, const QString &indexName)
{
    MdbIndexView out;
    const MdbPtr mdb = Open(path);
    if (!mdb)
        return out;
    ForEachTable(mdb.get(), [&](MdbCatalogEntry *entry, MdbTableDef *table) {
        if (QString::fromUtf8(table->name) != tableName)
            return;
        for (unsigned j = 0; j < table->num_idxs; ++j) {
            auto *index = static_cast<::MdbIndex *>(g_ptr_array_index(table->indices, j));
            if (QString::fromUtf8(index->name) == indexName && index->num_keys > 0) {
                // The search goes on after a match, so a later index of the same table and index
                // name would replace this one.
                out = Describe(mdb.get(), entry, table, index);
                out.shape.file = path;
            }
        }
    });
    return out;
}

QHash<quint32, QVector<QVariant>> MdbRowsByPlace(const QString &path, const QString &tableName)
{
    QHash<quint32, QVector<QVariant>> out;
    const MdbPtr mdb = Open(path);
    if (!mdb)
        return out;
    ForEachTable(mdb.get(), [&](MdbCatalogEntry *, MdbTableDef *table) {
        if (QString::fromUtf8(table->name) != tableName)
            return;
        const int columns = int(table->num_cols);
        QVector<QByteArray> bound(columns, QByteArray(MDB_BIND_SIZE, '\0'));
        QVector<int> lengths(columns, 0);
        // The byte arrays of `bound` start out sharing one buffer; data() detaches each, giving
        // every column its own. libmdb keeps these addresses and writes to them on each fetch, so
        // neither vector may be resized or copied and changed before the loop ends. Column numbers
        // count from 1 here.
        for (int c = 0; c < columns; ++c)
            mdb_bind_column(table, c + 1, bound[c].data(), &lengths[c]);
        mdb_rewind_table(table);
        while (mdb_fetch_row(table)) {
            QVector<QVariant> values(columns);
            for (int c = 0; c < columns; ++c) {
                const auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, c));
                const bool whole = column->col_type == JetProtocol::TypeLongInt || column->col_type == JetProtocol::TypeInt
                    || column->col_type == JetProtocol::TypeByte;
                // libmdb binds values as text, so "42" is parsed into 42. A length of 0 leaves the
                // value null, as do the other column types.
                if (whole && lengths[c] > 0)
                    values[c] = QByteArray(bound[c].constData(), lengths[c]).toLongLong();
            }
            // the row just read: its page, and its place there before the count moved on
            out.insert(quint32(table->cur_phys_pg) << 8 | quint32(table->cur_row - 1), values);
        }
    });
    return out;
}

// Reads the page straight from the file, without libmdb. Place 1283 is page 5, row 3 (5 << 8 | 3),
// so the page starts at byte 20480. Whatever cannot be followed, such as a short page or a row
// that was not moved, gives back the place it was asked for.
quint32 MdbRowHome(const QString &path, quint32 place)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(place >> 8) * 4096))
        return place;
    const QByteArray page = file.read(4096);
    const int row = int(place & 0xff);
    const auto u16 = [&](int at) { return quint16(quint8(page[at]) | quint8(page[at + 1]) << 8); };
    // The size is tested first, since the other tests index into the page. Byte 0 must mark a data
    // page, and the row must be below the count at 0x0c.
    if (page.size() != 4096 || page[0] != 0x01 || row >= u16(0x0c))
        return place;
    const quint16 offset = u16(0x0e + 2 * row);
    // The low 13 bits are the row's offset and 0x4000 marks a pointer to a moved row. An entry of
    // 0x4f00 is thus a pointer at offset 3840. The mask allows offsets up to 8191, hence the test
    // against the page's end.
    const int at = offset & 0x1fff;
    if (!(offset & 0x4000) || at + 4 > 4096)
        return place;
    // the row's number, then its page, in four bytes
    return quint32(quint8(page[at + 1]) | quint8(page[at + 2]) << 8 | quint8(page[at + 3]) << 16) << 8 | quint8(page[at]);
}
