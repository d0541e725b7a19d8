#pragma once

// Export's rows in order with their pictures turned into PNG on worker
// threads: the reading and writing thread hands each row in and gets rows
// back in the same order, the pictures decoded by the editor's reader and
// encoded meanwhile. At most `window` pictures (and 4,096 rows) are in
// flight, so memory stays bounded by that many of the largest picture.

#include "QuestionBank.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct EncodedRow
{
    BankRow row;
    QByteArray png;      // empty: no picture, or one that could not be read
    QString pictureError; // the reader's message for an unreadable picture
};

class PicturePipeline
{
public:
    // `done` gets every row, in the order they were added, on the calling
    // thread (inside Add and Finish).
    PicturePipeline(std::function<void(const EncodedRow &)> done, int workers = 3, int window = 8);
    ~PicturePipeline();
    PicturePipeline(const PicturePipeline &) = delete;
    PicturePipeline &operator=(const PicturePipeline &) = delete;

    void Add(const BankRow &row);
    // Hands out the rows still in flight.
    void Finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
