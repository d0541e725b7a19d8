#pragma once

// The data set, its fields, the data source and the data links that bound
// controls hold. A data set keeps one current record; the pending record holds
// the values of a record being edited or inserted until it is posted.
//
// Notifications flow data set -> every data source -> every data link:
//   deUpdateState      state changed (opened, closed, edit, insert, browse)
//   deFieldChange      a field of the current record was assigned (info: TField*)
//   deRecordChange     the current record entered edit state
//   deDataSetChange    the rows were re-read (insert, append, post, cancel,
//                      delete, moves to first or last)
//   deDataSetScroll    any other move (info: distance in rows)
//   deUpdateRecord     every link writes its pending change into its field
//   deCheckBrowseMode  the grid finishes its cell editing
//   deLayoutChange     the fields changed

#include "base/Component.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class EWriteConflict;
class TDataSet;
class TDataSource;
class TDataLink;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TFieldType {
    ftUnknown,
    ftString,
    ftFixedChar,
    ftWideString,
    ftMemo,
    ftWideMemo,
    ftBlob,
    ftGraphic,
    ftTypedBinary,
    ftSmallint,
    ftInteger,
    ftWord,
    ftAutoInc,
    ftLargeint,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftBoolean,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftGuid,
};

enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    deFocusControl,
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A change of the snapshot's rows that another session made (see
// TDataSet::SnapshotChanged): a row holding other values, one joining at a
// place, one leaving from a place.
struct TSnapshotChange
{
    enum Kind { Changed, Inserted, Removed };
    Kind kind;
    int row; // the place as it was when this change was made
};

class TField
{
public:
    TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size, bool readOnly, int fieldNo);
    virtual ~TField();

    TDataSet *DataSet() const;
    const QString &FieldName() const;
    // The name as the table writes it (the grid's title).
    const QString &DisplayName() const;
    TFieldType DataType() const;
    int Size() const;
    int FieldNo() const;    // 1-based column number in the provider's snapshot
    int Index() const;      // 0-based place in the data set's field list
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    bool CanModify() const; // not read-only, in a data set that can modify
    TAlignment Alignment() const; // numbers right, all else left

    bool IsBlob() const;    // long text or byte data
    bool IsMemo() const;    // long text
    bool IsNumeric() const;
    // Whether typing ch into the grid's cell editor is accepted.
    bool IsValidChar(QChar ch) const;

    // The current record's value (the pending record's in edit and insert).
    bool IsNull() const;
    QVariant AsVariant() const;
    QString AsString() const;
    qint64 AsInteger() const;
    QByteArray AsBytes() const;
    // The text a bound control shows; Text() is the edit text.
    QString DisplayText() const;
    QString Text() const;

    // Writing (only in edit or insert state, see TDataSet). A text longer
    // than the field's size is cut to the size, at a whole character; a text
    // that the row already stores longer than the size (another program put
    // it there) may keep that stored length. A blob written empty is null.
    void SetAsString(const QString &value);
    void SetAsVariant(const QVariant &value);
    void SetAsBytes(const QByteArray &value);
    void SetText(const QString &text);
    void Clear();

private:
    friend class TDataSet;
    struct Private;
    std::unique_ptr<Private> d;
};

class TDataSet : public TComponent
{
public:
    explicit TDataSet(TComponent *owner);
    ~TDataSet() override;
    const char *ClassName() const override { return "TDataSet"; }

    TDataSetState State() const;
    bool Active() const;
    void SetActive(bool active);
    void Open();
    void Close();

    // The edit cycle. Errors are EDatabaseError, prefixed with the data set's
    // name where the data-access classes raise them.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Leaving a record: check-browse-mode, then in edit or insert the update
    // request and Post when modified, Cancel otherwise.
    void CheckBrowseMode();
    // Every bound link writes its pending change (the update request).
    void UpdateRecord();
    // Reads the current record again from the database, after a post that
    // was refused because another program changed it (EWriteConflict): its
    // stored values become what the database holds now, which a later post
    // checks against; in edit state the typed values stay. Returns false
    // when the database no longer holds the record: it then leaves the data
    // set as a deleted record does, and a pending edit of it is dropped.
    // A new record being inserted has nothing to read (true).
    bool RefreshRecord();
    // The same with the values a write conflict found (EWriteConflict::Row),
    // while the database still holds exactly those, so that a post then
    // writes over just what the user was shown; false, and nothing changes,
    // when it holds something else by now (a post is then refused again).
    bool ResyncRecord(const EWriteConflict &conflict);
    // The fields written in the pending record, in the order of their first
    // assignment, with their values; empty outside edit and insert state.
    std::vector<std::pair<TField *, QVariant>> ChangedFields() const;
    // Makes the first record whose field holds value current (leaving the
    // pending record first, as a move does); false, and no move, when none does.
    bool Locate(const QString &fieldName, const QVariant &value);

    // Moves (each leaves the pending record first).
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance); // returns the distance moved
    bool Bof() const;
    bool Eof() const;

    int RecordCount() const;  // rows of the snapshot
    int RecNo() const;        // 1-based; -1 when empty or inserting
    void SetRecNo(int recNo);
    bool IsEmpty() const;
    bool CanModify() const;
    bool Modified() const;

    int FieldCount() const;
    TField *Fields(int index) const;
    TField *FindField(const QString &fieldName) const; // letter case ignored
    TField *FieldByName(const QString &fieldName) const; // raises "Field '%s' not found"

    // The rows as the grid shows them: the snapshot rows, plus the new record
    // at its place while inserting. Reading does not move the current record;
    // the current record reads its pending values.
    int ViewCount() const;
    int ViewIndex() const; // the current record's 0-based place in the view, -1 when none
    bool ViewIsNull(int viewRow, const TField *field) const;
    // Whether the field's text in snapshot row `row` (0-based, the current
    // record's stored values) holds `text`, letter case ignored. A long
    // value fetched for it is not kept; nothing moves.
    bool RowTextContains(int row, const TField *field, const QString &text);
    QString ViewDisplayText(int viewRow, const TField *field) const;

protected:
    // What a concrete data set provides.
    virtual void InternalOpen() = 0;   // open the snapshot, make the fields
    virtual void InternalClose() = 0;
    virtual bool InternalCanModify() const = 0;
    // Why the rows cannot be modified, in a sentence for the user, the first
    // time it is asked for; empty after that, or when there is nothing to say.
    virtual QString InternalReadOnlyReason() { return {}; }
    // The snapshot's rows, addressed by their 0-based place; fieldNo is the
    // field's FieldNo(). Reading never moves anything.
    virtual int InternalRecordCount() const = 0;
    virtual QVariant InternalGetValue(int row, int fieldNo) = 0;
    virtual bool InternalIsNull(int row, int fieldNo) = 0; // never fetches long data
    // A value for a look at many rows: a long value fetched is not kept.
    virtual QVariant InternalPeekValue(int row, int fieldNo) { return InternalGetValue(row, fieldNo); }
    // Writes the pending record at once: an update of `row`, or a new row
    // joining the snapshot at place `row`. changes: the changed fields in the
    // order of their first assignment. Returns the written row's place.
    struct FieldChange
    {
        const TField *field;
        QVariant value;
    };
    virtual int InternalPost(bool inserting, int row, const std::vector<FieldChange> &changes) = 0;
    virtual void InternalDelete(int row) = 0;
    // The row's stored values are read again from the database. With
    // expected (a write conflict's row), only while the database holds
    // exactly those; without, a row the database no longer holds leaves the
    // snapshot (Gone).
    enum class RowRefresh { Taken, Changed, Gone };
    virtual RowRefresh InternalRefresh(int row, const QVector<QVariant> *expected) = 0;
    // The row about to be shown as the current record, before the controls
    // are told (a move, the rows re-read).
    virtual void InternalRowShown(int row) { (void)row; }
    // The row whose record is being edited, when the edit begins; -1 when
    // it ends (posted, cancelled, deleted or closed).
    virtual void InternalEditRow(int row) { (void)row; }

    // For InternalOpen: adds a field, in column order. Fields are freed when
    // the data set closes. A concrete data set must Close() in its destructor.
    TField *AddField(const QString &fieldName, TFieldType type, int size, bool readOnly, int fieldNo);
    // For a concrete data set whose snapshot lost rows at its end (reading
    // them stopped on an error): when the current record is gone, the last
    // one becomes current; the bound controls show the rows that remain.
    void SnapshotShrank();
    // For a concrete data set whose snapshot took in what other sessions
    // changed, in order: the current record stays the same record (a
    // deleted one gives way as a delete does), and the bound controls show
    // the rows as they are now. While a record is being edited or inserted
    // they are told once it is posted or cancelled, so that nothing changes
    // under the typing.
    void SnapshotChanged(const std::vector<TSnapshotChange> &changes);

    friend class TDataSource;
    friend class TField;
    void DataEvent(TDataEvent event, qintptr info);

private:
    // Raises "Cannot modify a read-only dataset" (with the reason the rows
    // give the first time) unless the rows can be modified.
    void CheckCanModify();

    struct Private;
    std::unique_ptr<Private> d;
};

class TDataSource : public TComponent
{
public:
    explicit TDataSource(TComponent *owner);
    ~TDataSource() override;
    const char *ClassName() const override { return "TDataSource"; }
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;

    TDataSet *DataSet() const;
    void SetDataSet(TDataSet *dataSet);
    bool AutoEdit() const;
    void SetAutoEdit(bool autoEdit);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    TDataSetState State() const;
    // The edit request: with AutoEdit and the data set in browse state, Edit.
    void Edit();

private:
    friend class TDataSet;
    friend class TDataLink;
    void NotifyDataLinks(TDataEvent event, qintptr info);
    void AddDataLink(TDataLink *link);
    void RemoveDataLink(TDataLink *link);
    struct Private;
    std::unique_ptr<Private> d;
};

// The link a data-aware control holds to its data source.
class TDataLink
{
public:
    TDataLink();
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    bool Active() const;  // the data source's data set is open
    bool Editing() const; // ... and in edit or insert state
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    // Asks the data source for edit state; returns Editing().
    bool Edit();
    // Writes this link's pending change now (as the update request would).
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void RecordChanged(TField *field) { (void)field; }
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}
    virtual void FocusControl(TField *field) { (void)field; }

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, qintptr info);
    struct Private;
    std::unique_ptr<Private> d;
};

// The link of a control bound to one field by name.
class TFieldDataLink : public TDataLink
{
public:
    // control: the bound control, whose name prefixes "Field '%s' not found".
    explicit TFieldDataLink(TComponent *control);
    ~TFieldDataLink() override;

    const QString &FieldName() const;
    void SetFieldName(const QString &fieldName);
    TField *Field() const;
    TComponent *Control() const;
    bool CanModify() const;
    // The control's value differs from its field's.
    bool Modified() const;
    void SetModified(bool modified = true);
    // The control shows the field's value again; clears Modified.
    void Reset();

    // What the control does on each notification.
    std::function<void()> OnDataChange;    // show the field's current value
    std::function<void()> OnEditingChange; // became editable or not
    std::function<void()> OnUpdateData;    // write the control's value into the field
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void RecordChanged(TField *field) override;
    void LayoutChanged() override;
    void UpdateData() override;
    void FocusControl(TField *field) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
