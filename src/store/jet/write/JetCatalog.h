#pragma once

// Finding a table by its name: the catalog table (MSysObjects, whose
// definition is always on page 2) holds a row for each object of the file,
// a table's row giving its name and, in its Id, its definition's page.

#include "store/jet/write/JetTableDef.h"

#include <optional>

// The definition of the table named so (exactly, else ignoring case), or
// nothing when the file holds no such table.
std::optional<JetTableDef> JetFindTable(const JetPages &pages, const QString &file, const QString &table);
