#pragma once

// A table of a server bank as a static snapshot: every row read when the
// table opens (long text and pictures only as their length), long values
// fetched when first needed and kept. Each write is one statement in its
// own transaction; an update or delete is sent with the key of the row, an
// update only succeeds while its changed columns still hold the values that
// were read.

#include "store/db/DbLayer.h"

#include <memory>

class PgSession;

// Opens the table with that identity (pg_class oid). Throws EOleException.
std::unique_ptr<IDbRecordset> PgOpenTable(std::shared_ptr<PgSession> session, quint32 tableOid);
