/*
 * Walks a data set's rows from a zero-interval timer, so that other events are handled between
 * slices. Start stores the request and resets the progress count; each timeout runs Step, which
 * resumes from that count. The data set and fields are held as plain pointers and must outlive a
 * running search.
 */
#include "RecordSearch.h"

#include "store/dataset/DB.h"

#include <QElapsedTimer>
#include <QTimer>

struct RecordSearch::Private
{
    QTimer timer;
    TDataSet *dataSet = nullptr;
    std::vector<const TField *> fields;
    QString text;
    int from = 0;
    qint64 checked = 0; // rows checked so far, from `from` on

    // One slice: true when the search has ended.
    bool Step(RecordSearch &search)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kSliceMs) {
            // The rows may change between slices (a write, a reading that
            // stopped): the count is taken anew.
            const int count = dataSet->RecordCount();
            // An empty data set ends here too, before the remainder below could divide by zero.
            if (checked >= count) {
                if (search.OnNotFound)
                    search.OnNotFound();
                return true;
            }
            // From row 3 of 5 the order is 3, 4, 0, 1, 2.
            const int row = int((from + checked) % count);
            ++checked;
            for (const TField *field : fields) {
                if (dataSet->RowTextContains(row, field, text)) {
                    if (search.OnFound)
                        search.OnFound(row);
                    return true;
                }
            }
        }
        return false;
    }
};

RecordSearch::RecordSearch()
    : d(std::make_unique<Private>())
{
    d->timer.setInterval(0);
    QObject::connect(&d->timer, &QTimer::timeout, [this] {
        bool ended = true;
        try {
            ended = d->Step(*this);
        } catch (...) {
            // Left running, the timer would carry on with the next row after the error.
            d->timer.stop();
            throw;
        }
        if (ended)
            d->timer.stop();
    });
}

RecordSearch::~RecordSearch() = default;

void RecordSearch::Start(TDataSet *dataSet, std::vector<const TField *> fields, const QString &text, int from)
{
    Q_ASSERT(dataSet);
    d->dataSet = dataSet;
    d->fields = std::move(fields);
    d->text = text;
    // A negative start could make the remainder, and so the row, negative.
    d->from = std::max(0, from);
    d->checked = 0;
    d->timer.start();
}

void RecordSearch::Stop() { d->timer.stop(); }

bool RecordSearch::Running() const { return d->timer.isActive(); }
