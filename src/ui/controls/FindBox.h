#pragma once

// The window's find box, opened with Ctrl+F: a line below the other controls
// where the text typed finds the next record, from the current one on, whose
// fields (the question and its options) hold it, letter case ignored; Enter
// finds the next one after it, round past the last record to the first;
// Escape closes the box. It is the window's own, not modal: the rest of the
// window works while it is open, and a search under way never holds the
// window up (RecordSearch).

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TDataSet;
class TField;

class FindBox
{
public:
    // The box lies in `client` (the window's client area) at the given
    // place; Ctrl+F anywhere in `window` opens it. `target` names the data
    // set and the fields searched when a search starts.
    struct Target
    {
        TDataSet *dataSet = nullptr;
        std::vector<const TField *> fields;
    };
    FindBox(QWidget *window, QWidget *client, int left, int top, int width, std::function<Target()> target);
    ~FindBox();
    FindBox(const FindBox &) = delete;
    FindBox &operator=(const FindBox &) = delete;

    bool IsOpen() const;
    void Open();
    void Close();
    // What the status beside the text says: empty, "Searching…" or
    // "Not found".
    QString Status() const;
    QWidget *Editor() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
