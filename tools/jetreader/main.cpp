// quizbank-jet-reader: reads one Jet (.mdb) or ACE (.accdb) file with mdbtools
// and writes what it finds on standard output in the form JetProtocol.h
// describes. The editor never links mdbtools itself: this program runs as a
// child under a time and memory limit, so a damaged file that makes the
// library loop, crash or print without end costs only this process.
//
//   quizbank-jet-reader [--codepage N] -- FILE tables
//   quizbank-jet-reader [--codepage N] [--defer-long-binary [--first-rows-whole N]] -- FILE dump TABLE
//   quizbank-jet-reader -- FILE blobs REF...
//
// --defer-long-binary sends long binary values (pictures) only as references
// to be read later with "blobs", except in the first N rows (at most 8 MB).
// The reading itself is JetFileReader's.

#include "JetFileReader.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Usage()
{
    std::fputs("usage: quizbank-jet-reader [--codepage N] -- FILE tables\n"
               "       quizbank-jet-reader [--codepage N] [--defer-long-binary [--first-rows-whole N]] -- FILE dump TABLE\n"
               "       quizbank-jet-reader -- FILE blobs REF...\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int codePage = 0;
    bool defer = false;
    std::uint32_t firstRowsWhole = 0;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--codepage" && i + 1 < argc) {
            char *end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v <= 0 || v > 65535)
                return Usage();
            codePage = int(v);
        } else if (arg == "--defer-long-binary") {
            defer = true;
        } else if (arg == "--first-rows-whole" && i + 1 < argc) {
            char *end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v < 0 || v > 1000000)
                return Usage();
            firstRowsWhole = std::uint32_t(v);
        } else {
            return Usage();
        }
    }
    if (argc - i < 2)
        return Usage();
    const std::string path = argv[i];
    const std::string command = argv[i + 1];
    char **rest = argv + i + 2;
    const int restCount = argc - i - 2;
    if (!((command == "tables" && restCount == 0) || (command == "dump" && restCount == 1)
          || (command == "blobs" && restCount >= 1)))
        return Usage();

    JetReaderRequest request;
    request.path = path;
    request.codePage = codePage;
    request.command = command;
    for (int k = 0; k < restCount; ++k)
        request.operands.emplace_back(rest[k]);
    request.deferLongBinary = defer;
    request.firstRowsWhole = firstRowsWhole;
    const int status = RunJetReaderRequest(request, stdout);
    if (status == 2)
        return Usage();
    return status;
}
