#pragma once

// The field kind a PostgreSQL column is shown as, from its type (the base
// type of a domain) and its type modifier.

#include <QtGlobal>

struct PgColumnKind
{
    int adoType = 0;
    int definedSize = 0;
    bool longData = false; // bytea: fetched when first needed
};

PgColumnKind PgKindFromType(quint32 typeOid, int typeModifier);
