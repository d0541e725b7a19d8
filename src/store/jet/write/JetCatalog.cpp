// The catalog's rows read for a table's definition page.

#include "store/jet/write/JetCatalog.h"

#include "store/jet/write/JetPageReader.h"
#include "store/jet/write/JetRowCodec.h"
#include "store/jet/write/JetTableScan.h"

namespace {

// Reads the catalog's own definition first to learn where its columns lie, then scans its rows
// once, keeping the name and page of those that are tables. The search runs over that list
// afterwards, and only the matching table's definition is read.
constexpr quint32 kCatalogPage = 2;
constexpr qint64 kTableObject = 1;
// Keeps the low 24 bits: an Id of 0x0100002A gives page 0x2A.
constexpr qint64 kPageOfId = 0x00ffffff;

} // namespace

std::optional<JetTableDef> JetFindTable(const JetPages &pages, const QString &file, const QString &table)
{
    const JetTableDef catalog = JetReadTableDef(pages, file, kCatalogPage, QStringLiteral("MSysObjects"));
    const int name = catalog.PlaceOfName(QStringLiteral("Name"));
    const int type = catalog.PlaceOfName(QStringLiteral("Type"));
    const int id = catalog.PlaceOfName(QStringLiteral("Id"));
    if (name < 0 || type < 0 || id < 0)
        JetFailPage(file, kCatalogPage, QStringLiteral("the catalog lacks its Name, Type or Id column"));
    const JetRowCodec codec(catalog);
    struct Found { QString name; quint32 page; };
    QVector<Found> tables;
    JetScanRows(pages, catalog, [&](JetRowPointer row, const QByteArray &bytes) {
        const QVector<JetCell> cells = codec.Split(bytes, row.page).cells;
        if (codec.Value(type, cells.at(type)).toLongLong() == kTableObject)
            tables.push_back({codec.Value(name, cells.at(name)).toString(),
                              quint32(codec.Value(id, cells.at(id)).toLongLong() & kPageOfId)});
        return true;
    });
    // The whole list is tried in exact case before case is ignored, so a search for "BANK" finds
    // "BANK" even when "Bank" comes earlier.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const Found &f : tables)
            if (f.name.compare(table, cs) == 0)
                return JetReadTableDef(pages, file, f.page, f.name);
    return std::nullopt;
}
