#pragma once

// TDBGrid: the data-aware grid. It shows the rows of its data source's data
// set, one record a line, in an ordered list of columns, each bound to a
// field by name (letter case ignored). The current record is the grid's
// current row; the user browses, edits, inserts and deletes in place.
//
// Geometry, in logical pixels: a 2-pixel sunken frame inside the bounds; an
// indicator column 11 pixels wide at the far left; a 1-pixel grid line after
// every column and every row (indicator column and title row included); the
// title row as high as the title font's text height plus 4, each data row as
// high as the cell font's text height plus 4. A column's width is that of its
// cells, without the grid line after it; a column of width 0 takes no room
// and only its grid line is drawn.
//
// The grid raises OnMouseUp when any mouse button is released over it, and
// when the left button is released anywhere after a press in the grid; a
// column resize or move that the press began is applied first.
//
// Tab and Shift+Tab move between cells and never leave the grid; Ctrl+Tab
// and Ctrl+Shift+Tab take the focus to the next or previous control. When
// the focus goes to an editor or picture box of the same window bound to the
// same data source, a new record stays: that control now edits it. A click
// inside the current record does not leave it (its pending change stays).

#include "ui/controls/Controls.h"

#include <QString>
#include <memory>

class TDataSource;
class TField;
class TReader;
class TDBGrid;
class TDBGridColumns;

class TColumn
{
public:
    ~TColumn();
    TColumn(const TColumn &) = delete;
    TColumn &operator=(const TColumn &) = delete;

    TDBGridColumns *Collection() const;
    TDBGrid *Grid() const;

    // The 0-based place in the grid's column list; setting it moves the
    // column there, the others keeping their order.
    int Index() const;
    void SetIndex(int index);

    // Width of the column's cells in pixels, without the grid line after it.
    // A set value is kept unchanged (0 included); before any is set, 64.
    int Width() const;
    void SetWidth(int width);

    const QString &FieldName() const;
    void SetFieldName(const QString &fieldName);
    // The bound field of the open data set, or nullptr.
    TField *Field() const;

    bool Visible() const;
    void SetVisible(bool visible);
    bool Expanded() const;
    void SetExpanded(bool expanded);

    // What the title shows: the field's display name, or the stored field
    // name while the column has no field.
    QString TitleCaption() const;

private:
    friend class TDBGridColumns;
    friend class TDBGrid;
    explicit TColumn(TDBGridColumns *collection);
    struct Private;
    std::unique_ptr<Private> d;
};

class TDBGridColumns
{
public:
    ~TDBGridColumns();
    TDBGridColumns(const TDBGridColumns &) = delete;
    TDBGridColumns &operator=(const TDBGridColumns &) = delete;

    TDBGrid *Grid() const;
    int Count() const;
    // Raises EInvalidOperation for an index out of range.
    TColumn *Items(int index) const;
    TColumn *operator[](int index) const { return Items(index); }
    TColumn *Add();
    void Clear();

private:
    friend class TDBGrid;
    friend class TColumn;
    explicit TDBGridColumns(TDBGrid *grid);
    struct Private;
    std::unique_ptr<Private> d;
};

class TDBGrid : public TWinControl
{
public:
    explicit TDBGrid(TComponent *owner);
    ~TDBGrid() override;
    const char *ClassName() const override { return "TDBGrid"; }

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);

    TDBGridColumns *Columns() const;

    // The title font; the cells use Font().
    const TFontSpec &TitleFont() const;
    void SetTitleFont(const TFontSpec &font);
    const TFontSpec &Font() const;
    void SetFont(const TFontSpec &font);

    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    // The selected column's place in Columns().
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    // Whether the cell editor is open.
    bool EditorMode() const;
    void SetEditorMode(bool open);

    // The first column shown after the indicator (the sideways scroll).
    int LeftCol() const;
    // Rows shown whole in the data area.
    int VisibleRowCount() const;

    TMouseEvent OnMouseUp;

    // Reads DataSource, TitleFont.*, Font.*, ReadOnly, OnMouseUp and
    // Columns; the rest goes to TControl.
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;

    // Ends a column resize or move being dragged, without applying it.
    void CancelMode() override;

private:
    friend class TDBGridColumns;
    friend class TColumn;
    friend class GridAccessible;
    struct Private;
    std::unique_ptr<Private> d;
};

// Registers TDBGrid with the definition reader.
void RegisterGridClasses();
