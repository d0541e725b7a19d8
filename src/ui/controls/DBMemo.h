#pragma once

// The data-aware multi-line text editor TDBMemo, bound to one field of a data
// source.
//
// It follows the current record of its data source and asks it for edit
// state before it changes the text. Its pending change reaches the field when
// it loses the focus and when the record is written (the update-record
// notification). Bound to a field the open data set lacks, it fails with
// "<control>: Field '<name>' not found" as the data set opens.

#include "ui/controls/Controls.h"

#include <QString>
#include <memory>

class TDataSource;
class TField;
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
