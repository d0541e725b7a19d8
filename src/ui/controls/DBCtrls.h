#pragma once

// Data-aware controls bound to one field of a data source: the multi-line
// text editor TDBMemo and the picture box TDBImage.
//
// Both follow the current record of their data source and ask it for edit
// state before they change a value. Their pending change reaches the field
// when they lose the focus and when the record is written (the update-record
// notification). A control bound to a field the open data set lacks fails
// with "<control>: Field '<name>' not found" as the data set opens.

#include "ui/controls/Controls.h"

#include <QString>
#include <memory>

class TDataSource;
class TField;
class TPicture;
class TReader;

class TDBMemo : public TWinControl
{
public:
    // The longest text, in characters, the editor takes from its field; a
    // longer one shows "(Text exceeds memo capacity)" and cannot be edited.
    static constexpr int MemoCapacity = 1 << 20;

    explicit TDBMemo(TComponent *owner);
    ~TDBMemo() override;
    const char *ClassName() const override { return "TDBMemo"; }

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QString DataField() const;
    void SetDataField(const QString &fieldName);
    TField *Field() const;

    // The editor's text as the field stores it: line breaks as CR LF.
    QString Text() const;
    // Whether the text differs from the field's value.
    bool Modified() const;

    // Reads DataField and DataSource; the rest goes to TControl.
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

class TDBImage : public TWinControl
{
public:
    explicit TDBImage(TComponent *owner);
    ~TDBImage() override;
    const char *ClassName() const override { return "TDBImage"; }

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QString DataField() const;
    void SetDataField(const QString &fieldName);
    TField *Field() const;

    // The one picture the box holds. A change made through it (other than
    // the box's own load from the field) sets the picture-changed flag.
    TPicture *Picture() const;
    // Set when the picture changed since it was last loaded from the field;
    // only a set flag makes the box write its picture into the field.
    bool PictureChanged() const;

    // Stretch: the picture fills the area inside the frame; otherwise it is
    // drawn at its own size, centred when Center is set. QuickDraw is kept
    // for the stored definition and changes no drawing. The box always
    // loads its field's picture at every record change.
    bool Stretch() const;
    void SetStretch(bool stretch);
    bool Center() const;
    void SetCenter(bool center);
    bool QuickDraw() const;
    void SetQuickDraw(bool quickDraw);

    TNotifyEvent OnClick;

    // The clipboard operations of the box's keys.
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

    // Reads DataField, DataSource, Stretch, Center, QuickDraw and OnClick;
    // the rest goes to TControl.
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Registers TDBMemo, TDBImage and TOpenDialog with the definition reader.
void RegisterDBCtrlsClasses();
