// Taking the rows a database holds now into a snapshot: comparing them row
// by row, and the changes said in order.

#include "DbRefresh.h"

#include <algorithm>

namespace {

bool SameBytes(const Snapshot &a, const Snapshot::Cell &x, const Snapshot &b, const Snapshot::Cell &y)
{
    return x.len == y.len && a.Bytes(x) == b.Bytes(y);
}

// The first place whose key is above key, where the keys run in order.
int PlaceAfter(const Snapshot &rows, qint64 key)
{
    int lo = 0, hi = rows.RowCount();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (rows.Key(mid) <= key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

int FindKey(const Snapshot &rows, qint64 key)
{
    const int after = PlaceAfter(rows, key);
    if (after > 0 && rows.Key(after - 1) == key)
        return after - 1;
    // Rows inserted at a place of the user's own break the order.
    for (int place = 0; place < rows.RowCount(); ++place)
        if (rows.Key(place) == key)
            return place;
    return -1;
}

bool RowDiffers(const Snapshot &rows, int place, const Snapshot &fresh, int f, const TakeInRules &rules)
{
    for (int c = 0; c < rows.Columns(); ++c) {
        const Snapshot::Cell a = rows.At(place, c);
        const Snapshot::Cell b = fresh.At(f, c);
        if (a.kind == Snapshot::Kind::Lazy || b.kind == Snapshot::Kind::Lazy) {
            // A long value: by its length, and a fetched one by its digest.
            if (a.kind != b.kind || a.len != b.len)
                return true;
            const int digest = size_t(c) < rules.digestColumn.size() ? rules.digestColumn[size_t(c)] : -1;
            if (digest < 0 || !rules.digest)
                continue;
            const Snapshot::Fetched *fetched = rows.FetchedValue(place, c);
            const Snapshot::Cell theirs = fresh.At(f, digest);
            if (fetched && (theirs.kind != Snapshot::Kind::Int || rules.digest(*fetched) != qint64(theirs.data)))
                return true;
            continue;
        }
        if (a.kind != b.kind)
            return true;
        switch (a.kind) {
        case Snapshot::Kind::Null:
            break;
        case Snapshot::Kind::Int:
        case Snapshot::Kind::Real:
            if (a.data != b.data)
                return true;
            break;
        default:
            if (!SameBytes(rows, a, fresh, b))
                return true;
        }
    }
    return false;
}

std::vector<Snapshot::Cell> FreshCells(Snapshot &rows, const Snapshot &fresh, int f)
{
    std::vector<Snapshot::Cell> cells(size_t(rows.Columns()));
    for (int c = 0; c < rows.Columns(); ++c) {
        const Snapshot::Cell b = fresh.At(f, c);
        switch (b.kind) {
        case Snapshot::Kind::Text: {
            const QByteArrayView bytes = fresh.Bytes(b);
            cells[size_t(c)] = rows.Text(bytes.data(), size_t(bytes.size()));
            break;
        }
        case Snapshot::Kind::Blob: {
            const QByteArrayView bytes = fresh.Bytes(b);
            cells[size_t(c)] = rows.Blob(bytes.data(), size_t(bytes.size()));
            break;
        }
        case Snapshot::Kind::Lazy:
            cells[size_t(c)] = Snapshot::Lazy(b.len);
            break;
        case Snapshot::Kind::Null:
            cells[size_t(c)] = Snapshot::Null();
            break;
        default:
            cells[size_t(c)] = b;
        }
    }
    return cells;
}

void TakeRow(Snapshot &rows, int place, const Snapshot &fresh, int f)
{
    const std::vector<Snapshot::Cell> cells = FreshCells(rows, fresh, f);
    for (int c = 0; c < rows.Columns(); ++c)
        rows.SetCell(place, c, cells[size_t(c)]);
}

TakenIn TakeIn(const std::vector<Snapshot *> &parts, const FreshRows &fresh, const TakeInRules &rules)
{
    Q_ASSERT(!parts.empty());
    TakenIn out;
    // The fresh rows by key, and the keys asked for.
    std::vector<std::pair<qint64, int>> byKey;
    byKey.reserve(size_t(fresh.rows.RowCount()));
    for (int f = 0; f < fresh.rows.RowCount(); ++f)
        byKey.emplace_back(fresh.rows.Key(f), f);
    std::sort(byKey.begin(), byKey.end());
    std::vector<qint64> asked = fresh.asked;
    std::sort(asked.begin(), asked.end());
    std::vector<char> matched(byKey.size(), 0);
    auto freshOf = [&](qint64 key) -> qsizetype {
        const auto it = std::lower_bound(byKey.begin(), byKey.end(), std::pair<qint64, int>(key, -1));
        return it != byKey.end() && it->first == key ? it - byKey.begin() : -1;
    };

    int first = 0;
    for (Snapshot *part : parts) {
        for (int place = 0; place < part->RowCount();) {
            const qint64 key = part->Key(place);
            if (fresh.whole && (key < fresh.from || key > fresh.to)) {
                ++place; // (a part of the table read again, not holding this row)
                continue;
            }
            const bool held = rules.held && *rules.held == key;
            const qsizetype at = freshOf(key);
            if (at >= 0) {
                matched[size_t(at)] = 1;
                if (RowDiffers(*part, place, fresh.rows, byKey[size_t(at)].second, rules)) {
                    if (held) {
                        out.heldChanged = true;
                    } else {
                        TakeRow(*part, place, fresh.rows, byKey[size_t(at)].second);
                        out.changes.push_back({DbRowChange::Changed, first + place});
                    }
                }
            } else if (fresh.whole ? key >= fresh.from && key <= fresh.to : std::binary_search(asked.begin(), asked.end(), key)) {
                if (held) {
                    out.heldChanged = true;
                } else {
                    part->Remove(place);
                    out.changes.push_back({DbRowChange::Removed, first + place});
                    continue;
                }
            }
            ++place;
        }
        first += part->RowCount();
    }

    // New rows: into the last part whose first key is not above theirs.
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (matched[i])
            continue;
        const auto [key, f] = byKey[i];
        size_t into = 0;
        for (size_t p = 0; p < parts.size(); ++p)
            if (parts[p]->RowCount() > 0 && parts[p]->Key(0) <= key)
                into = p;
        int before = 0;
        for (size_t p = 0; p < into; ++p)
            before += parts[p]->RowCount();
        Snapshot &part = *parts[into];
        const std::vector<Snapshot::Cell> cells = FreshCells(part, fresh.rows, f);
        const int place = part.Insert(PlaceAfter(part, key), key, cells.data());
        out.changes.push_back({DbRowChange::Inserted, before + place});
    }
    return out;
}

void TellFromLoop(QObject &context, const IDbRecordset::RowsChangedHandler &handler, std::vector<DbRowChange> changes)
{
    QMetaObject::invokeMethod(
        &context,
        [&handler, changes = std::move(changes)] {
            if (handler)
                handler(changes);
        },
        Qt::QueuedConnection);
}
