// libFuzzer entry point: any bytes as an answer of the Jet reader, read as
// the editor reads it: as a dump answer (read into the table's snapshot as
// it arrives, in two pieces split where the input's last byte says, then
// every cell's value and every long value's reference read), as a "tables"
// answer and as a "blobs" answer. An answer either is read or raises the
// editor's error; the sanitizers catch everything else.

#include "base/Exception.h"
#include "store/jet/JetAnswer.h"
#include "store/jet/JetProtocol.h"
#include "store/snapshot/Snapshot.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = QStringLiteral("fuzz.mdb");
    try {
        JetTableReader table(path);
        const qsizetype split = size ? qsizetype(data[size - 1]) * answer.size() / 256 : 0;
        table.Feed(QByteArrayView(answer).first(split));
        table.Feed(QByteArrayView(answer).sliced(split));
        table.Finish();
        const std::unique_ptr<Snapshot> rows = table.TakeRows();
        for (int r = 0; r < rows->RowCount(); ++r) {
            for (int c = 0; c < rows->Columns(); ++c) {
                const Snapshot::Cell &cell = rows->At(r, c);
                if (cell.kind == Snapshot::Kind::Lazy)
                    (void)rows->Locator(cell).size(), (void)cell.len;
                else
                    (void)JetShownValue(table.Types().at(c), rows->Value(r, c, {})).toString();
            }
        }
    } catch (const Exception &) {
    }
    try {
        (void)JetParseTables(answer, path);
    } catch (const Exception &) {
    }
    try {
        const QVector<quint32> lengths = {0, 3, 16};
        (void)JetParseBlobs(answer, path, lengths);
    } catch (const Exception &) {
    }
    return 0;
}
