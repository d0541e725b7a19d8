// A new Jet 4 file: its pages laid out and written.

#include "store/jet/write/JetNewFile.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetDataPage.h"
#include "store/jet/write/JetHeaderPage.h"
#include "store/jet/write/JetIndexPage.h"
#include "store/jet/write/JetNewTable.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetPageReader.h"
#include "store/jet/write/JetRowCodec.h"
#include "store/jet/write/JetSystemTables.h"
#include "store/jet/write/JetTableDefWriter.h"
#include "store/jet/write/JetUsageMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace JetProtocol;

namespace {

constexpr quint32 kFreePageMapPage = 1;
// An inline usage map that marks nothing: its kind, first page and bits.
constexpr int kUsageMapRowSize = 1 + 4 + 64;

// A file's pages held in memory while they are laid out.
class PagesInMemory final : public JetPages
{
public:
    quint32 PageCount() const override { return quint32(m_pages.size()); }
    QByteArray Page(quint32 number) const override
    {
        Q_ASSERT(number < PageCount());
        return m_pages.at(number);
    }
    void Put(quint32 number, const QByteArray &bytes) override
    {
        Q_ASSERT(number <= PageCount() && bytes.size() == kJetPageSize);
        if (number == PageCount())
            m_pages << bytes;
        else
            m_pages[number] = bytes;
    }
    QByteArray Bytes() const { return m_pages.join(); }

private:
    QByteArrayList m_pages;
};

// The new file's tables laid out: every usage map a row of the one
// usage-map page, each index's root a page of its own from a given page on,
// and the definitions and roots written once every place is known.
class Layout
{
public:
    explicit Layout(JetPages &pages, const QString &file, quint32 mapPage)
        : m_pages(pages)
        , m_file(file)
        , m_mapPage(mapPage)
        , m_maps(JetDataPage::NewPage(0))
    {}

    // A usage map marking nothing, a row of the usage-map page.
    JetRowPointer NewMap()
    {
        JetDataPage page{JetPageReader(m_maps, m_file, m_mapPage)};
        const std::optional<int> row = page.Insert(QByteArray(kUsageMapRowSize, '\0'));
        Q_ASSERT(row); // a new file's maps fit one page
        m_maps = page.Bytes();
        return {m_mapPage, quint8(*row)};
    }

    // Gives the table its maps and its indexes their roots from `next` on;
    // returns the page after them.
    quint32 Place(JetTableDef &def, quint32 next)
    {
        def.ownedPages = NewMap();
        def.freeSpacePages = NewMap();
        for (JetRealIndexDef &real : def.realIndexes) {
            real.usageMap = NewMap();
            real.firstPage = next++;
        }
        for (JetLongValueMaps &maps : def.longValueMaps) {
            maps.owned = NewMap();
            maps.free = NewMap();
        }
        return next;
    }

    // Writes the table's definition and the roots of its indexes, each
    // marked in its index's map (the map page already written).
    void WriteTable(const JetTableDef &def)
    {
        m_pages.Put(def.page, JetTableDefPage(def));
        for (const JetRealIndexDef &real : def.realIndexes) {
            JetIndexPage root;
            root.tableDef = def.page;
            m_pages.Put(real.firstPage, JetWriteIndexPage(root));
            JetUsageMap(m_pages, m_file, real.usageMap).Add(real.firstPage);
        }
    }

    const QByteArray &MapPage() const { return m_maps; }

private:
    JetPages &m_pages;
    QString m_file;
    quint32 m_mapPage;
    QByteArray m_maps;
};

QByteArray CatalogRow(const JetRowCodec &codec, const JetTableDef &catalog, const JetCatalogEntry &entry,
                      const QDateTime &created)
{
    JetRow row = codec.NewRow();
    const auto set = [&](const char *column, const QVariant &value) {
        const int place = catalog.PlaceOfName(QString::fromLatin1(column));
        Q_ASSERT(place >= 0);
        row.cells[place] = codec.Cell(place, value);
    };
    set("Id", entry.id);
    set("ParentId", entry.parentId);
    set("Name", entry.name);
    set("Type", qint64(entry.type));
    set("DateCreate", created);
    set("DateUpdate", created);
    set("Flags", entry.flags);
    return codec.Join(row);
}

} // namespace

JetTableDef JetQuestionTableDef(const QString &table, const QStringList &columns)
{
    Q_ASSERT(columns.size() == 8);
    constexpr int kTextBytes = 510; // 255 characters
    QVector<JetNewColumn> laid = {{columns.at(0), TypeLongInt, 4, true, false},
                                  {columns.at(1), TypeMemo, 0, false, false}};
    for (int i = 2; i <= 6; ++i)
        laid << JetNewColumn{columns.at(i), TypeText, kTextBytes, false, true};
    laid << JetNewColumn{columns.at(7), TypeOle, 0, false, false};
    // Unique and required, as Access makes a primary key.
    return JetLayOutTable(table, false, laid, {{QStringLiteral("PrimaryKey"), {0}, 1, 0x01 | 0x08}});
}

void JetWriteNewFile(JetPages &pages, const QString &file, const QDateTime &created, JetTableDef table)
{
    Q_ASSERT(pages.PageCount() == 0);
    QVector<JetTableDef> system = JetSystemTableDefs();
    quint32 next = kJetCatalogPage;
    for (JetTableDef &def : system)
        def.page = next++;
    const quint32 mapPage = next++;
    const quint32 catalogPage = next++;
    Layout layout(pages, file, mapPage);
    for (JetTableDef &def : system)
        next = layout.Place(def, next);
    table.page = next++;
    next = layout.Place(table, next);
    for (JetTableDef *def : {&system[0], &system[1], &system[2], &system[3], &table})
        def->file = file;

    // Every page first, so that each can then be written in any order.
    for (quint32 n = 0; n < next; ++n)
        pages.Put(n, QByteArray(kJetPageSize, '\0'));
    pages.Put(0, JetNewHeaderPage(JetRowCodec::Days(created)));

    // No page is free: the file has none to spare.
    JetDataPage freeMap{JetPageReader(JetDataPage::NewPage(kFreePageMapPage), file, kFreePageMapPage)};
    freeMap.Insert(QByteArray(kUsageMapRowSize, '\0'));
    freeMap.Insert(QByteArray(kUsageMapRowSize, '\0'));
    pages.Put(kFreePageMapPage, freeMap.Bytes());

    JetTableDef &catalog = system[0];
    QVector<JetCatalogEntry> entries = JetSystemCatalog(system);
    entries << JetUserTableEntry(table.name, table.page);
    catalog.rowCount = quint32(entries.size());
    const JetRowCodec codec(catalog);
    JetDataPage catalogRows{JetPageReader(JetDataPage::NewPage(catalog.page), file, catalogPage)};
    for (const JetCatalogEntry &entry : entries) {
        const bool placed = bool(catalogRows.Insert(CatalogRow(codec, catalog, entry, created)));
        Q_ASSERT(placed); // the catalog's first rows fit its first page
    }
    pages.Put(catalogPage, catalogRows.Bytes());

    pages.Put(mapPage, layout.MapPage());
    JetUsageMap(pages, file, catalog.ownedPages).Add(catalogPage);
    JetUsageMap(pages, file, catalog.freeSpacePages).Add(catalogPage);
    for (const JetTableDef &def : system)
        layout.WriteTable(def);
    layout.WriteTable(table);
}

void JetCreateFile(const QString &path, const JetTableDef &table, const std::function<void(JetPageFile &)> &fill)
{
    const QFileInfo target(path);
    const QString exists = QStringLiteral("The file '%1' exists already; it is left as it is").arg(target.absoluteFilePath());
    if (target.exists() || target.isSymLink())
        throw Exception(exists);
    const QString dir = target.absolutePath();
    if (!QDir().mkpath(dir))
        throw Exception(QStringLiteral("Cannot create the folder '%1'").arg(dir));

    PagesInMemory pages;
    JetWriteNewFile(pages, target.fileName(), QDateTime::currentDateTime(), table);
    PublishedFile bank(target.absoluteFilePath(), 0600);
    const QByteArray bytes = pages.Bytes();
    if (bank.File().write(bytes) != bytes.size() || !bank.File().flush())
        throw Exception(QStringLiteral("Cannot write '%1': %2").arg(target.absoluteFilePath(), bank.File().errorString()));
    if (fill) {
        try {
            JetPageFile file(bank.TemporaryPath());
            fill(file);
        } catch (const Exception &e) {
            QFile::remove(bank.TemporaryPath() + QStringLiteral(".orig"));
            throw Exception(QStringLiteral("Cannot create the bank: %1").arg(e.Message()));
        }
        // The copy JetPageFile keeps before a file's first write is of a
        // bank that never had its name: nothing to keep.
        QFile::remove(bank.TemporaryPath() + QStringLiteral(".orig"));
    }
    if (!bank.Publish(PublishedFile::Replace::Never))
        throw Exception(exists);
}
