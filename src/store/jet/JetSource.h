#pragma once

// The Jet file a connection opened, as every table of it reads it: its path,
// the reader's options, what its header says, the account it was opened
// with, and the stamp (size and time
// of its last change) its rows were read at. A long value read later must
// come from the file as it was then; after a write of our own the stamp is
// taken again, so that only another program's change refuses the read.

#include "store/jet/JetHeader.h"
#include "store/jet/JetProvider.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

struct JetSource
{
    QString path;
    JetOptions options;
    JetFileHeader header;
    QString userName; // the account it was opened with
    qint64 size = -1;
    QDateTime modified;

    // Takes the file's stamp as it is now.
    void Stamp();
    // Whether the file still has the stamp taken.
    bool Unchanged() const;
    // The reader's options before its command.
    QStringList ReaderOptions() const;
};
