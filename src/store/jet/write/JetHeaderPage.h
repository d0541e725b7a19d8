#pragma once

// The first page of a new Jet 4 (Access 2000 format) file: the signature
// and version, then the part masked with the fixed key: the code page
// (1252), no database key, no password (its bytes only the creation date's
// mask), the text sort order "General" (1033) and the creation date.

#include <QByteArray>

// The page, kJetPageSize bytes, of a file created at `creationDate`, in
// the days since 30 December 1899 Jet keeps dates in.
QByteArray JetNewHeaderPage(double creationDate);
