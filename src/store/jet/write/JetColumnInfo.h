#pragma once

// How a column of a Jet file is described to the store, by the reader's
// snapshot and the writer alike: its ADO kind and defined size from the
// file's type code, and whether it is numbered by the file.

#include "store/db/DbInterfaces.h"

#include <QString>

// size: text in characters, byte data in bytes (other kinds have their
// own). An autonumber column is not updatable; a long integer one is the
// auto-increment field. A type with no field kind is AdoType::Empty.
DbColumnInfo JetColumnInfo(const QString &name, int type, int size, bool autoNumber);
