#pragma once

// The rows of one reading of a bank kept in a temporary file and read back
// in any order, so that a command that needs them in another order than
// the bank's (a shuffled test sheet) reads the bank once and holds in
// memory only where each row lies. The file is removed with the object.

#include "QuestionBank.h"

#include <QTemporaryFile>

#include <vector>

class SpilledRows
{
public:
    SpilledRows(); // throws Exception when no temporary file can be made
    void Append(const BankRow &row); // throws Exception when the write fails
    size_t Size() const { return m_offsets.size(); }
    BankRow At(size_t index); // throws Exception when the read fails

private:
    QTemporaryFile m_file;
    std::vector<qint64> m_offsets;
};
