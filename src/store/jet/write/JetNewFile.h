#pragma once

// A new Jet 4 (Access 2000 format) bank written from nothing: the header
// page, the file's map of free pages (none), the system tables (MSysObjects
// on page 2 with a row for each object, MSysACEs, MSysQueries and
// MSysRelationships, empty), and the question table, empty, with its
// primary key "PrimaryKey" on "#" (an empty root leaf). Every table's
// usage maps, and those of its indexes and long-value columns, are rows of
// one usage-map page.

#include "store/jet/write/JetTableDef.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class JetPageFile;

// The question table's definition: named `table`, with the eight columns
// named `columns` in the question record's order: "#" an autonumber long
// integer and the primary key, the question text a memo, the four options
// and the answer text of 255 characters in compressed Unicode, the picture
// an OLE object.
JetTableDef JetQuestionTableDef(const QString &table, const QStringList &columns);

// Writes a new file's pages into `pages`, which holds none yet; `file`
// names it in messages. `table` is a definition laid out for a new table
// (JetLayOutTable), its maps and roots not yet placed.
void JetWriteNewFile(JetPages &pages, const QString &file, const QDateTime &created, JetTableDef table);

// Makes the bank at `path` (mode 0600) holding `table`. It is written
// under a temporary name beside it, `fill` (when given) runs on it once its
// pages are on disk, and only then does it get its name. Raises Exception
// with a one-line message; an existing file at `path` is left as it is.
void JetCreateFile(const QString &path, const JetTableDef &table, const std::function<void(JetPageFile &)> &fill = {});
