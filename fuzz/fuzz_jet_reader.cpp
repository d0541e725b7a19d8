// libFuzzer entry point: any bytes as a Jet file given to the Jet reader.
// The bytes are put in an in-memory file; the reader lists its tables and
// dumps each of them (long values read whole) into a sink that discards
// them. A file either gives an answer or the reader's failure record; the
// sanitizers catch everything else.

#include "JetFileReader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The table names of a "tables" answer ("QBJR" version 'T' count name*).
std::vector<std::string> TableNames(const char *p, size_t n)
{
    std::vector<std::string> names;
    if (n < 10 || std::memcmp(p, "QBJR", 4) != 0 || p[5] != 'T')
        return names;
    auto u32 = [p](size_t at) {
        return uint32_t(uint8_t(p[at])) | uint32_t(uint8_t(p[at + 1])) << 8 | uint32_t(uint8_t(p[at + 2])) << 16
               | uint32_t(uint8_t(p[at + 3])) << 24;
    };
    const uint32_t count = u32(6);
    size_t at = 10;
    for (uint32_t i = 0; i < count && at + 4 <= n; ++i) {
        const uint32_t len = u32(at);
        at += 4;
        if (len > n - at)
            break;
        names.emplace_back(p + at, len);
        at += len;
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::FILE *discard = std::fopen("/dev/null", "w");
    const int fd = memfd_create("jet", MFD_CLOEXEC);
    if (fd < 0 || !discard)
        std::abort();
    if (size > 0 && ::write(fd, data, size) != ssize_t(size))
        std::abort();
    JetReaderRequest request;
    request.path = "/proc/self/fd/" + std::to_string(fd);
    request.command = "tables";

    char *answer = nullptr;
    size_t answerSize = 0;
    std::FILE *memory = open_memstream(&answer, &answerSize);
    RunJetReaderRequest(request, memory);
    std::fclose(memory);
    const std::vector<std::string> names = TableNames(answer, answerSize);
    std::free(answer);

    for (size_t i = 0; i < names.size() && i < 4; ++i) {
        JetReaderRequest dump = request;
        dump.command = "dump";
        dump.operands = {names[i]};
        RunJetReaderRequest(dump, discard);
    }
    ::close(fd);
    return 0;
}
