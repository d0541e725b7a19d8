#pragma once

// Whole reads and writes at an offset of a file descriptor, for the writer's
// files (the bank, its journal, its lock file): a call the system cuts short
// or interrupts is carried on until all the bytes are through.

#include <QByteArray>
#include <QString>

namespace JetFileIo {

// Reads size bytes at offset into a new array. Returns 0, the error, or -1
// when the file ends first.
int ReadAt(int fd, qint64 offset, qsizetype size, QByteArray *bytes);
// Writes all of bytes at offset. Returns 0 or the error.
int WriteAt(int fd, const QByteArray &bytes, qint64 offset);
// The system's sentence for an error ReadAt or WriteAt returned.
QString ErrorText(int error);

} // namespace JetFileIo
