#pragma once

// The printed test sheet: an A4 PDF with the title, a line for the
// student's name, the numbered questions with their options and letters,
// pictures scaled to fit with their aspect kept, and optionally the answer
// key after the questions; every page numbered, and with a shuffled sheet
// its variant named on every page of the sheet and of its key. Several
// sheets (variants) may follow one another in one PDF. Pages are laid out
// and written one question at a time, so memory is bounded by the largest
// picture, however many questions there are. Fonts are embedded, so
// Cyrillic text shows on any printer; combining marks (a stress accent)
// are drawn on their letters.

#include "Question.h"

#include <QImage>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QIODevice;

struct SheetQuestion
{
    Question question; // options in the order printed; answer its letter
    QImage picture;    // null: none
};

// What heads a sheet: the title on its first page (empty: none) and the
// variant named on each of its pages (empty: not shuffled).
struct SheetHeading
{
    QString title;
    QString variant;
};

class TestSheetWriter
{
public:
    // Writes to `out` (open for writing). Needs the GUI application (fonts).
    explicit TestSheetWriter(QIODevice &out);
    ~TestSheetWriter();
    TestSheetWriter(const TestSheetWriter &) = delete;
    TestSheetWriter &operator=(const TestSheetWriter &) = delete;

    // Starts a sheet on a new page; its pages are numbered from 1.
    void BeginSheet(const SheetHeading &heading);
    // The sheet's next question, numbered from 1.
    void Add(const SheetQuestion &question);
    // The key of the sheet's questions so far, on a page of its own: the
    // right letter of each (or "?" where the answer names no option).
    void AddKey();
    // Ends the document; throws Exception when it cannot be written.
    void Finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The order of a shuffled sheet: which question goes at each place and, for
// each place, which of its options is printed as "А" "Б" "В" "Г". The same
// seed gives the same order.
struct SheetOrder
{
    std::vector<quint32> questions;
    std::vector<std::array<quint8, 4>> options;
};
SheetOrder ShuffledOrder(size_t count, quint64 seed);

// The question with its options in that order, the answer following its
// option.
Question Reordered(const Question &question, const std::array<quint8, 4> &options);
