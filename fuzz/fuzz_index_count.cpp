// libFuzzer entry point: any bytes as a SQLite file, its index pages counted
// from every root page the file could hold (the first 64): a count either
// gives a number or none; the sanitizers catch everything else.

#include "store/sqlite/IndexCount.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FileRead read = [&](std::int64_t offset, void *out, int n) {
        if (offset < 0 || n < 0 || std::uint64_t(offset) + std::uint64_t(n) > size)
            return false;
        std::memcpy(out, data + offset, size_t(n));
        return true;
    };
    for (std::int64_t root = 0; root < 64; ++root)
        (void)CountIndexEntries(read, std::int64_t(size), root);
    return 0;
}
