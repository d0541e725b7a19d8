#pragma once

// A Jet 4 table definition written as Access lays it out on its page: the
// header (the length, row count and last autonumber, the table's kind, the
// counts, its usage maps), each column's entry and name, the index pages'
// entries (their columns, usage map, root and flags), the named indexes
// that use them, and the long-value columns' maps. JetReadTableDef reads it
// back as it was given.

#include "store/jet/write/JetTableDef.h"

#include <QByteArray>

// The definition's page, for a definition that fits one page; raises
// Exception naming the table when it does not.
QByteArray JetTableDefPage(const JetTableDef &def);
