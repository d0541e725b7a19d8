#pragma once

// A file layer for SQLite that can hold back reads, for tests of a table
// whose rows are still being read: installed as the default, it passes every
// call to the system's own layer, except that while the gate is closed a
// read of a file opened read-only, at an offset in the gated range, waits
// until the gate opens. Handles that write are never held back.

#include <QtGlobal>

namespace gated {

// Installs the layer as the default (once; before the bank is opened).
void Install();
// Holds back reads of read-only files at offsets in [from, to).
void Close(qint64 from, qint64 to);
void Open();
// Reads in the gated range since the last Close(), held back or not.
int ReadsInRange();

// Opens the gate after a delay, from a thread of its own (joined when the
// object goes).
class OpenLater
{
public:
    explicit OpenLater(int milliseconds);
    ~OpenLater();
    OpenLater(const OpenLater &) = delete;
    OpenLater &operator=(const OpenLater &) = delete;

private:
    struct Private;
    Private *d;
};

} // namespace gated
