#pragma once

// The data-aware picture box TDBImage, bound to one picture field of a data
// source.
//
// It follows the current record of its data source and loads its field's
// picture at every record change. A changed picture reaches the field when
// the box loses the focus and when the record is written (the update-record
// notification). Bound to a field the open data set lacks, it fails with
// "<control>: Field '<name>' not found" as the data set opens.

#include "ui/controls/Controls.h"

#include <QString>
#include <memory>

class TDataSource;
class TField;
class TPicture;
class TReader;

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
