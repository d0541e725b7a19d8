// libFuzzer entry point: any bytes as the pages of a Jet 4 file, read and
// changed as the table writer reads and changes them: a table found by its
// name through the catalog, its definition, its usage maps, every row split
// and read (long values too), then a row added, the first row changed and
// deleted, and its long values freed, all in memory. A file either is read
// and changed or raises EOleException; the sanitizers catch everything else.

#include "base/Exception.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetLongValue.h"
#include "store/jet/write/JetPageAllocator.h"
#include "store/jet/write/JetRowCodec.h"
#include "store/jet/write/JetTableRows.h"
#include "store/jet/write/JetTableScan.h"
#include "store/jet/write/JetUsageMap.h"

#include <QVector>
#include <cstdint>

namespace {

class BytePages final : public JetPages
{
public:
    explicit BytePages(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size(); at += kJetPageSize)
            m_pages << bytes.mid(at, kJetPageSize).leftJustified(kJetPageSize, '\0');
    }
    quint32 PageCount() const override { return quint32(m_pages.size()); }
    QByteArray Page(quint32 number) const override
    {
        if (number >= PageCount())
            throw EOleException(QStringLiteral("no page %1").arg(number), -1);
        return m_pages.at(int(number));
    }
    void Put(quint32 number, const QByteArray &bytes) override
    {
        if (number == PageCount())
            m_pages << bytes;
        else
            m_pages[int(number)] = bytes;
    }

private:
    QVector<QByteArray> m_pages;
};

void Tried(JetPages &pages, const QString &table)
{
    const QString file = QStringLiteral("fuzz.mdb");
    const std::optional<JetTableDef> found = JetFindTable(pages, file, table);
    if (!found)
        return;
    const JetTableDef &def = *found;
    (void)JetUsageMap(pages, file, def.ownedPages).Pages();
    (void)JetUsageMap(pages, file, def.freeSpacePages).Pages();
    const JetRowCodec codec(def);
    JetPageAllocator allocator(pages, file);
    JetLongValue longValues(pages, def, &allocator);
    std::optional<JetRowPointer> first;
    int rows = 0;
    JetScanRows(pages, def, [&](JetRowPointer at, const QByteArray &bytes) {
        const JetRow row = codec.Split(bytes, at.page);
        for (int i = 0; i < def.columns.size(); ++i)
            (void)(def.columns.at(i).LongValue() ? longValues.Value(i, row.cells.at(i), at.page) : codec.Value(i, row.cells.at(i)));
        (void)codec.Join(row);
        if (!first)
            first = at;
        return ++rows < 2000;
    });
    JetTableRows tableRows(pages, def, allocator);
    tableRows.Insert(codec.Join(codec.NewRow()));
    if (first) {
        const std::optional<QByteArray> bytes = tableRows.Read(*first);
        if (!bytes)
            return;
        const JetRow row = codec.Split(*bytes, first->page);
        for (int i = 0; i < def.columns.size(); ++i)
            if (def.columns.at(i).LongValue())
                longValues.Free(i, row.cells.at(i), first->page);
        tableRows.Update(*first, *bytes + *bytes);
        tableRows.Delete(*first);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 * size_t(kJetPageSize))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *table : {"MSP_PROJECTS", "Table", "DateTest", "t_noroman", "MSysObjects"}) {
        BytePages pages(bytes);
        try {
            Tried(pages, QString::fromLatin1(table));
        } catch (const EOleException &) {
            // a damaged file, said so
        }
    }
    return 0;
}
