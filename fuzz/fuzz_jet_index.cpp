// libFuzzer entry point: any bytes as the pages of one Jet 4 index, read
// and changed as the writer reads and changes an index. The first byte
// chooses the index's kind (unique or not, ascending or descending) and the
// keys tried; the rest are pages 1, 2, ... (the last one filled with
// zeros), the root on page 1. A page that is not a sound index page must
// raise EOleException naming the file and the page: never a crash, an
// assert, a hang or a read outside a page.

#include "base/Exception.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetIndexTree.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr quint32 kMostPages = 64;

class FuzzPages final : public JetPages
{
public:
    explicit FuzzPages(const QByteArray &bytes)
    {
        m_pages.append(QByteArray(kJetPageSize, '\0'));
        for (qsizetype at = 0; at < bytes.size() && m_pages.size() < qsizetype(kMostPages); at += kJetPageSize) {
            QByteArray page = bytes.mid(at, kJetPageSize);
            page.append(QByteArray(kJetPageSize - page.size(), '\0'));
            m_pages.append(page);
        }
    }
    quint32 PageCount() const override { return quint32(m_pages.size()); }
    QByteArray Page(quint32 number) const override
    {
        if (number >= PageCount())
            throw EOleException(QStringLiteral("Page %1 is outside 'fuzz.mdb'").arg(number), -1);
        return m_pages[qsizetype(number)];
    }
    void Put(quint32 number, const QByteArray &bytes) override
    {
        if (bytes.size() != kJetPageSize || number > PageCount())
            std::abort();
        if (number == PageCount())
            m_pages.append(bytes);
        else
            m_pages[qsizetype(number)] = bytes;
    }

private:
    QVector<QByteArray> m_pages;
};

void MustName(const EOleException &e)
{
    if (!e.Message().contains(QLatin1String("fuzz.mdb")))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const quint8 choice = data[0];
    FuzzPages pages(QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)));
    JetIndexShape shape;
    shape.file = QStringLiteral("fuzz.mdb");
    shape.name = QStringLiteral("Idx");
    shape.firstPage = 1;
    shape.unique = choice & 0x01;
    shape.columns = {JetIndexColumn{0, JetProtocol::TypeLongInt, !(choice & 0x02)}};
    JetIndexTree tree(
        pages, shape, [&pages]() -> quint32 { return pages.PageCount() < 2 * kMostPages ? pages.PageCount() : 0; },
        [](quint32) {});
    const qint64 base = qint64(choice >> 2) - 32;
    try {
        tree.ForEach([](const QByteArray &, JetRowPointer) {});
        tree.Find(tree.Key({QVariant(base)}));
        for (int i = 0; i < 200; ++i)
            tree.Insert(tree.Key({QVariant(base + i % 7)}), JetRowPointer{quint32(1000 + i), quint8(i)});
        for (int i = 0; i < 120; ++i)
            tree.Remove(tree.Key({QVariant(base + i % 7)}), JetRowPointer{quint32(1000 + i), quint8(i)});
        tree.ForEach([](const QByteArray &, JetRowPointer) {});
    } catch (const EOleException &e) {
        MustName(e);
    }
    return 0;
}
