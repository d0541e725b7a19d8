// libFuzzer entry point: any bytes as an answer of the Jet reader, read as
// the editor reads it: as a dump answer (a table's snapshot, every cell's
// value read), as a "tables" answer and as a "blobs" answer. An answer
// either is read or raises the editor's error; the sanitizers catch
// everything else.

#include "base/Exception.h"
#include "store/jet/JetAnswer.h"
#include "store/jet/JetProtocol.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = QStringLiteral("fuzz.mdb");
    try {
        const JetSnapshot snapshot(answer, path);
        for (int r = 0; r < snapshot.RowCount(); ++r) {
            for (int c = 0; c < snapshot.Columns().size(); ++c) {
                if (snapshot.State(r, c) == JetProtocol::CellDeferred)
                    (void)snapshot.DeferredRef(r, c).size(), (void)snapshot.DeferredLength(r, c);
                else
                    (void)snapshot.Value(r, c).toString();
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
