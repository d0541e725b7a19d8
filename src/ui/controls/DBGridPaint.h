#pragma once

// Drawing the grid: the sunken frame, the raised indicator and title cells
// with their black lines, the data cells with their silver lines, the
// indicator glyph of the current record (a triangle, an I-beam while
// editing, a star while inserting), the highlighted selected cell of a
// focused grid, and the resize line or move mark of a title gesture. Draws
// what it is given; decides nothing.

#include "DBGridLayout.h"
#include "DBGridTitle.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <vector>

class QPainter;
class TDataSet;
class TField;

struct GridPaintColumn
{
    QString title;
    TField *field = nullptr; // null while unbound or the data set is closed
};

struct GridPicture
{
    const GridLayout *layout = nullptr;
    const GridTitle *title = nullptr;
    TDataSet *dataSet = nullptr; // null while closed
    std::vector<GridPaintColumn> columns;
    QFont titleFont, cellFont;
    QColor titleColor, textColor;
    int topRow = 0;
    int rowCount = 1;    // rows drawn: at least the blank one
    int currentRow = -1; // view row of the current record
    int selected = 0;
    bool focused = false;
    bool editorOpen = false;
    bool hbarShown = false;
};

void PaintGrid(QPainter &p, const GridPicture &picture);

// A cell's text as the grid shows it: on one line, each line break a space.
QString GridShownText(const QString &text);
