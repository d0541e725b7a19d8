#pragma once

// A search through a data set's rows for a text in some of its fields: from
// a row on, round past the last row to the first and back to the start. It
// runs in slices of the event loop, each at most kSliceMs long, so that the
// window stays responsive however many rows there are; a long value read
// for a row is let go at once.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TField;

class RecordSearch
{
public:
    static constexpr int kSliceMs = 10;

    RecordSearch();
    ~RecordSearch();
    RecordSearch(const RecordSearch &) = delete;
    RecordSearch &operator=(const RecordSearch &) = delete;

    // Starts a search (ending the one under way) for `text` (letter case
    // ignored) in `fields` of the data set, checking row `from` (0-based)
    // first. It ends with OnFound(row) or OnNotFound(), called from the
    // event loop; an error raised while reading ends it too and goes on.
    void Start(TDataSet *dataSet, std::vector<const TField *> fields, const QString &text, int from);
    void Stop();
    bool Running() const;

    std::function<void(int row)> OnFound;
    std::function<void()> OnNotFound;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
