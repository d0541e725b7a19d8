// libFuzzer entry point: any bytes as a journal found beside a Jet file, read
// as the writer's open reads one, both as they are and with a checksum that
// holds appended (so that what follows the checksum's test is reached). A
// journal read whole must write back to the very same bytes; the
// sanitizers catch everything else.

#include "store/jet/write/JetJournal.h"

#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(const QByteArray &bytes)
{
    const std::optional<JetJournalImage> image = JetJournal::Decode(bytes);
    if (image && JetJournal::Encode(*image) != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Check(bytes);
    Check(bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return 0;
}
