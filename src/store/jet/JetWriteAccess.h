#pragma once

// Whether a Jet table is opened for writing, decided once, at its open: only
// a Jet 4 (Access 2000 to 2003) file that is not encrypted, has no database
// password, may be written by this user and is marked writable; every other
// file opens read-only, with a sentence for the user saying why.

#include "store/jet/JetSource.h"

#include <QString>

struct JetWriteAccess
{
    bool writable = false;
    QString readOnlyReason; // why not, when not
};

JetWriteAccess JetDecideWriteAccess(const JetSource &source);
