// Reading a table's rows through its usage map and data pages.

#include "store/jet/write/JetTableScan.h"

#include "store/jet/write/JetDataPage.h"
#include "store/jet/write/JetUsageMap.h"

namespace {

// Every row is read through this check, so a wrong pointer raises an error instead of returning
// bytes from another table's page.
JetDataPage PageOf(const JetPages &pages, const JetTableDef &def, quint32 number)
{
    JetDataPage page{JetPageReader(pages, def.file, number)};
    if (page.Owner() != def.page)
        JetFailPage(def.file, number, QStringLiteral("it is not a page of table '%1'").arg(def.name));
    return page;
}

} // namespace

std::optional<QByteArray> JetReadRow(const JetPages &pages, const JetTableDef &def, JetRowPointer row)
{
    const JetDataPage page = PageOf(pages, def, row.page);
    if (row.row >= page.RowCount())
        JetFailPage(def.file, row.page, QStringLiteral("it has no row %1").arg(row.row));
    // The lookup is tested before the deletion, since a place that is a lookup may carry the
    // deleted flag too.
    if (page.IsLookup(row.row)) {
        const JetRowPointer to = page.LookupTarget(row.row);
        const JetDataPage home = PageOf(pages, def, to.page);
        // A lookup may lead only one step, so a target that is itself a lookup is refused. The
        // target's deleted flag is not refused, as moved rows are stored with it.
        if (to.row >= home.RowCount() || home.IsLookup(to.row))
            JetFailPage(def.file, row.page, QStringLiteral("its moved row %1 leads nowhere").arg(row.row));
        return home.Row(to.row);
    }
    if (page.IsDeleted(row.row))
        return std::nullopt;
    return page.Row(row.row);
}

void JetScanRows(const JetPages &pages, const JetTableDef &def,
                 const std::function<bool(JetRowPointer row, const QByteArray &bytes)> &visit)
{
    const JetUsageMap owned(pages, def.file, def.ownedPages);
    for (quint32 number : owned.Pages()) {
        // Stopping here instead of skipping relies on the page numbers coming in ascending order.
        if (number >= pages.PageCount())
            break; // Access maps pages past the end of the file
        const JetPageReader reader(pages, def.file, number);
        if (reader.U8(0) != kJetDataPage || reader.U32(4) != def.page)
            continue; // a page the map keeps that holds no rows of the table
        const JetDataPage page(reader);
        for (int i = 0; i < page.RowCount(); ++i) {
            // Passes deleted rows and also the bytes of moved ones, which are reached through
            // their lookups.
            if (page.IsDeleted(i) && !page.IsLookup(i))
                continue;
            // Both calls use the place, not where a moved row's bytes are, so visit gets the
            // pointer the indexes hold.
            const std::optional<QByteArray> bytes = JetReadRow(pages, def, JetRowPointer{number, quint8(i)});
            if (bytes && !visit(JetRowPointer{number, quint8(i)}, *bytes))
                return;
        }
    }
}
