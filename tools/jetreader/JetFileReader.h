#pragma once

// One run of quizbank-jet-reader over one Jet or ACE file: the user tables
// ("tables"), one table's columns and rows ("dump TABLE") or long values
// left in the file ("blobs REF..."), written to a stream in the form
// JetProtocol.h describes. A file that cannot be read gives the answer's
// failure record, never a crash of the caller's making.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct JetReaderRequest
{
    std::string path;
    int codePage = 0;                  // of Jet 3 text; 0: the file's own
    std::string command;               // "tables", "dump" or "blobs"
    std::vector<std::string> operands; // dump: the table's name; blobs: references in hex
    bool deferLongBinary = false;      // dump: long binary values as references ...
    std::uint32_t firstRowsWhole = 0;  // ... except in the first rows
};

// Writes the answer to sink. Returns 0, 1 when the answer ends in the
// reader's failure record, 2 for a reference that is not one.
int RunJetReaderRequest(const JetReaderRequest &request, std::FILE *sink);
