#pragma once

// The banks the benchmarks run on: question texts of about 200 characters,
// options of about 30, one question in ten with a 50 KB bitmap, at any
// number of questions. A bank is built once per process in a temporary
// folder, or once for good in QB_BENCH_DIR when that is set.
//
// Also the bare SQLite read that the store's open is measured against, and
// the process's memory readings.

#include <QString>

// The bank of `rows` questions (built on first use).
QString BenchBankPath(int rows);

// The question table's non-picture columns, as the store reads them.
extern const char *const kBenchNonPictureSql;

// Reads every non-picture column of every row with plain SQLite calls, as
// a program of its own would; returns a checksum so that nothing is skipped.
qint64 BareSqliteRead(const QString &path);

// Bytes of the bank's non-picture values (UTF-8 text plus 8 for the number).
qint64 BenchNonPictureBytes(const QString &path);

// The process's resident memory now, and its peak so far (VmHWM).
qint64 ResidentBytes();
qint64 PeakResidentBytes();
