#pragma once

// Rows other sessions changed, taken into a provider's snapshot. A provider
// reads the rows as the database holds them now (every row, or those it
// heard had changed) into FreshRows, on whatever thread it likes; TakeIn
// then compares them, on the snapshot's own thread, with the rows the
// snapshot holds and takes in what differs, saying each change in order.
// The row being edited is never touched: that it changed is only reported.
//
// A long value is not read with the fresh rows, only its length and, where
// the provider can have the database make one, a digest of its bytes; a
// value never fetched needs no comparing (it is fetched as the database
// holds it when first shown), a fetched one is compared by that digest.

#include "DbInterfaces.h"

#include "store/snapshot/Snapshot.h"

#include <QObject>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

struct FreshRows
{
    FreshRows(int columns, int digests) : rows(columns + digests) {}

    // The rows read, in key order where the provider can: the snapshot's
    // columns (long values as lazy cells with their length), then the
    // digests of the long values, as Int cells (null for a null value).
    Snapshot rows;
    bool whole = false;        // every row whose key lies in [from, to]: a row missing here is gone
    qint64 from = std::numeric_limits<qint64>::min();
    qint64 to = std::numeric_limits<qint64>::max();
    std::vector<qint64> asked; // otherwise: the keys read; one missing here is gone
};

struct TakeInRules
{
    // By snapshot column: the fresh column holding the digest of its long
    // value, -1 where there is none (compared by its length alone).
    std::vector<int> digestColumn;
    // A fetched long value's digest, as the database's digest of it reads.
    std::function<qint64(const Snapshot::Fetched &value)> digest;
    std::optional<qint64> held; // the key of the row being edited
};

struct TakenIn
{
    std::vector<DbRowChange> changes;
    bool heldChanged = false; // the held row differs from its fresh one, or is gone
};

// Takes fresh into the snapshot held in parts (places running on from one
// part to the next; keys ascending from part to part): a row that differs
// takes the fresh cells (its fetched long values let go), a row gone leaves,
// a new key joins the part and place its key falls at.
TakenIn TakeIn(const std::vector<Snapshot *> &parts, const FreshRows &fresh, const TakeInRules &rules);

// One row: whether the snapshot's row at place differs from fresh row f
// (fresh's columns beyond the snapshot's being digests), and its taking in.
bool RowDiffers(const Snapshot &rows, int place, const Snapshot &fresh, int f, const TakeInRules &rules);
void TakeRow(Snapshot &rows, int place, const Snapshot &fresh, int f);
// The cells of fresh row f, the bytes copied into rows' arena.
std::vector<Snapshot::Cell> FreshCells(Snapshot &rows, const Snapshot &fresh, int f);

// Tells handler of changes from the event loop of context's thread, not
// from within the call that found them (handler and context live as long as
// each other; a call still queued when context goes is dropped).
void TellFromLoop(QObject &context, const IDbRecordset::RowsChangedHandler &handler, std::vector<DbRowChange> changes);

// The place of a key, -1 when the snapshot has none (halving the places,
// where the keys run in order, before looking at each).
int FindKey(const Snapshot &rows, qint64 key);
