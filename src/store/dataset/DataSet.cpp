// TDataSet: states, the record edit cycle, moves and the view the grid reads.

#include "DB.h"
#include "DataSetPrivate.h"
#include "WriteConflict.h"

#include "base/Exception.h"

#include <algorithm>
#include <exception>

namespace {

const char *const kClosed = "Cannot perform this operation on a closed dataset";
const char *const kEmpty = "Cannot perform this operation on an empty dataset";
const char *const kReadOnly = "Cannot modify a read-only dataset";
const char *const kNotEditing = "Dataset not in edit or insert mode";

// Both editing states share the buffers pending, assigned and changed. Code that also needs a
// stored row must still tell them apart, because a record being inserted has none.
bool IsEditing(TDataSetState s) { return s == dsEdit || s == dsInsert; }

} // namespace

// ---------------------------------------------------------------------------
// Private

void TDataSet::Private::ClearPending()
{
    // changed lists field indexes in order of first assignment, while pending and assigned have
    // one slot for each field. The slots are sized from fields as it stands now, so this has to
    // run again whenever fields has been filled or emptied.
    changed.clear();
    pending.assign(fields.size(), QVariant());
    assigned.assign(fields.size(), 0);
    modified = false;
}

void TDataSet::Private::SetState(TDataSetState newState)
{
    // Setting the state already held sends no event and leaves modified as it was.
    if (state == newState)
        return;
    // The provider holds the edited row against changes made by others.
    if (state == dsEdit)
        q->InternalEditRow(-1);
    else if (newState == dsEdit)
        q->InternalEditRow(cur);
    // The state changes only after InternalEditRow has returned, so if that call throws, the old
    // state stands and no control is told. Entering dsEdit passes cur, which must therefore
    // already be the row to edit.
    state = newState;
    modified = false;
    // The new state is in force by now. An exception raised by a control here reaches the caller
    // but does not undo the change.
    q->DataEvent(deUpdateState, 0);
}

// Turns a row as the grid counts it into a row of the snapshot; the two differ only while a new
// record is being inserted. With 5 rows and insertPlace 2, view rows 0 and 1 map to themselves,
// view row 2 is the new record (-1), and view rows 3 to 5 map to 2 to 4.
int TDataSet::Private::SnapshotRow(int viewRow) const
{
    if (state == dsInsert) {
        if (viewRow == insertPlace)
            return -1;
        if (viewRow > insertPlace)
            return viewRow - 1;
    }
    return viewRow;
}

QVariant TDataSet::Private::FieldValue(const TField *field) const
{
    const int i = field->Index();
    if (state == dsInactive || i < 0)
        return {};
    // A value assigned during this edit hides the stored one. The size test covers a field added
    // since ClearPending last sized the slots.
    if (IsEditing(state) && size_t(i) < assigned.size() && assigned[size_t(i)])
        return pending[size_t(i)];
    // During an insert cur still holds the row that was current before. Its values must not show
    // through, so an unassigned field of the new record reads as null.
    if (state == dsInsert || cur < 0)
        return {};
    // The current row is always one of the snapshot's.
    Q_ASSERT(cur < q->InternalRecordCount());
    return q->InternalGetValue(cur, field->FieldNo());
}

bool TDataSet::Private::FieldIsNull(const TField *field) const
{
    const int i = field->Index();
    if (state == dsInactive || i < 0)
        return true;
    // An assigned but invalid QVariant is a field deliberately set to null, which is different
    // from a field not assigned at all.
    if (IsEditing(state) && size_t(i) < assigned.size() && assigned[size_t(i)])
        return !pending[size_t(i)].isValid();
    if (state == dsInsert || cur < 0)
        return true;
    Q_ASSERT(cur < q->InternalRecordCount());
    return q->InternalIsNull(cur, field->FieldNo());
}

void TDataSet::Private::SetFieldValue(TField *field, const QVariant &value)
{
    if (!IsEditing(state))
        DatabaseError(QString::fromLatin1(kNotEditing), q);
    if (field->ReadOnly()) {
        const QString text = QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName());
        // Long text and byte data are written through a stream, which names
        // the data set.
        DatabaseError(text, field->IsBlob() ? q : nullptr);
    }
    // The index is used without a bounds test, so the field must belong to this data set and must
    // have been there when ClearPending last sized the slots.
    const size_t i = size_t(field->Index());
    if (!assigned[i]) {
        // The first change of a stored field: make sure the value as read is
        // held (long data is fetched on first use), so that the update can
        // check that the row still holds it.
        if (state == dsEdit && cur >= 0)
            (void)q->InternalGetValue(cur, field->FieldNo());
        // The flag puts each field into changed once. Assigning the same field twice leaves one
        // entry, and pending keeps the later value.
        assigned[i] = 1;
        changed.push_back(int(i));
    }
    pending[i] = value;
    // Set even when the new value equals the stored one, so such an assignment still makes
    // CheckBrowseMode post the record.
    modified = true;
    q->DataEvent(deFieldChange, reinterpret_cast<qintptr>(field));
}

qsizetype TDataSet::Private::StoredTextLength(const TField *field) const
{
    // Only a stored row under edit has a stored length; an insert or plain browsing gives 0.
    if (state != dsEdit || cur < 0 || field->Index() < 0)
        return 0;
    return ValueText(field, q->InternalGetValue(cur, field->FieldNo())).size();
}

QString TDataSet::Private::ValueText(const TField *field, const QVariant &v)
{
    if (!v.isValid())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
        // A Boolean may arrive as a number: 0 reads as False and every other value, such as -1 or
        // 2, as True.
        if (field->DataType() == ftBoolean)
            return v.toLongLong() ? QStringLiteral("True") : QStringLiteral("False");
        return QString::number(v.toLongLong());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
        if (field->DataType() == ftBoolean)
            return v.toDouble() != 0 ? QStringLiteral("True") : QStringLiteral("False");
        // Fifteen significant digits hide binary rounding: 0.30000000000000004 is shown as 0.3.
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        // Memo bytes are decoded as UTF-8. For other fields Latin-1 turns each byte into exactly
        // one character, so no byte sequence is invalid.
        if (field->IsMemo())
            return QString::fromUtf8(v.toByteArray());
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

QString TDataSet::Private::BlobKindText(const TField *field, bool isNull)
{
    QString kind;
    switch (field->DataType()) {
    case ftMemo:
        kind = QStringLiteral("Memo");
        break;
    case ftWideMemo:
        kind = QStringLiteral("WideMemo");
        break;
    case ftGraphic:
        kind = QStringLiteral("Graphic");
        break;
    default:
        kind = QStringLiteral("Blob");
        break;
    }
    const QString text = QStringLiteral("(%1)").arg(kind);
    // Letter case tells the grid's reader whether there is content: a null memo shows "(Memo)", a
    // filled one "(MEMO)".
    return isNull ? text : text.toUpper();
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(TComponent *owner)
    : TComponent(owner)
    , d(std::make_unique<Private>())
{
    d->q = this;
}

// The derived part of the object is already destroyed here, so a virtual Internal call would not
// reach the concrete data set. Closing has to happen in the derived destructor.
TDataSet::~TDataSet()
{
    // The concrete data set has closed itself; the data sources forget us.
    const std::vector<TDataSource *> sources = d->sources;
    // The walk uses a copy, so it stays valid if SetDataSet changes d->sources.
    for (TDataSource *s : sources)
        s->SetDataSet(nullptr);
}

TDataSetState TDataSet::State() const { return d->state; }
bool TDataSet::Active() const { return d->state != dsInactive; }

void TDataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

TField *TDataSet::AddField(const QString &fieldName, TFieldType type, int size, bool readOnly, int fieldNo)
{
    auto field = std::make_unique<TField>(this, fieldName, type, size, readOnly, fieldNo);
    // The index is the position the field is about to take in fields. ChangedFields, Post and the
    // pending slots all rely on the two being equal.
    Private::SetFieldIndex(field.get(), int(d->fields.size()));
    d->fields.push_back(std::move(field));
    // The data set owns the field. The pointer survives later additions, since only the unique_ptr
    // moves, but it dies when Close clears fields.
    return d->fields.back().get();
}

void TDataSet::SnapshotShrank()
{
    if (!Active())
        return;
    const int count = InternalRecordCount();
    // With cur at 7 and 5 rows left, row 4 becomes current and Eof is true. With no rows left cur
    // becomes -1.
    if (d->cur >= count) {
        d->cur = count - 1;
        d->eof = true;
    }
    d->insertPlace = std::min(d->insertPlace, count);
    d->bof = d->bof || count == 0;
    DataEvent(deDataSetChange, 0);
}

void TDataSet::SnapshotChanged(const std::vector<TSnapshotChange> &changes)
{
    if (!Active() || changes.empty())
        return;
    const bool inserting = d->state == dsInsert;
    bool currentGone = false;
    // Changes are applied in order, and each is compared with cur and insertPlace as already
    // shifted by those before it. So c.row must be the row number at that step, not in the first
    // or the final snapshot.
    for (const TSnapshotChange &c : changes) {
        switch (c.kind) {
        case TSnapshotChange::Changed:
            break;
        case TSnapshotChange::Inserted:
            // A row arriving at or above the current one pushes it down. The exception is a row
            // landing exactly on cur during an insert: Insert puts insertPlace at cur, and neither
            // moves, so the arriving row appears just below the new record.
            if (d->cur >= 0 && c.row <= d->cur && !(inserting && c.row == d->cur))
                ++d->cur;
            if (inserting && c.row < d->insertPlace)
                ++d->insertPlace;
            break;
        case TSnapshotChange::Removed:
            // (The record being edited is never removed under the typing.)
            Q_ASSERT(d->state != dsEdit || c.row != d->cur);
            // When the current row itself goes, cur keeps its number and so already points at the
            // row that followed.
            if (c.row < d->cur)
                --d->cur;
            else if (c.row == d->cur)
                currentGone = true;
            if (inserting && c.row < d->insertPlace)
                --d->insertPlace;
            break;
        }
    }
    const int count = InternalRecordCount();
    if (count == 0) {
        d->cur = -1;
        d->bof = d->eof = true;
    } else if (currentGone || d->cur >= count) {
        // As after a delete: the row after it is current, or the new last.
        const bool wasPast = d->cur >= count;
        // If row 4 of 5 goes, count is 4, so row 3 becomes current and Eof is true. If row 1 goes,
        // cur stays 1, now the next row, and Eof is false.
        d->cur = std::min(d->cur, count - 1);
        d->bof = d->cur <= 0;
        d->eof = wasPast;
    } else if (d->cur < 0) {
        // Rows have arrived in a data set that was empty, so the first one becomes current.
        d->cur = 0;
        d->bof = true;
        d->eof = false;
    }
    d->insertPlace = std::min(d->insertPlace, count);
    // A post, a cancel or a delete ends an edit by telling the controls.
    if (!IsEditing(d->state))
        DataEvent(deDataSetChange, 0);
}

void TDataSet::Open()
{
    if (Active())
        return;
    try {
        InternalOpen();
    } catch (...) {
        try {
            // An error while tidying up is swallowed, so that the caller gets the one that made
            // the opening fail.
            InternalClose();
        } catch (...) {
        }
        d->fields.clear();
        throw;
    }
    // InternalOpen comes first, because the slots are sized from the fields. The position is set
    // before SetState, whose event lets controls read the current row.
    d->ClearPending();
    const int count = InternalRecordCount();
    d->cur = count > 0 ? 0 : -1;
    d->insertPlace = -1;
    d->bof = true;
    d->eof = count == 0;
    // The bound controls bind to their fields now; an error they raise
    // leaves the data set open.
    d->SetState(dsBrowse);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    // A pending edit or insert is dropped unwritten.
    d->ClearPending();
    d->cur = -1;
    d->insertPlace = -1;
    d->bof = d->eof = true;
    std::exception_ptr error;
    try {
        // Controls are told while the fields still exist, so they can let go of them before the
        // fields are cleared below. An error here is kept until InternalClose has had its turn.
        d->SetState(dsInactive);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        InternalClose();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    d->fields.clear();
    // The second call runs on an empty field list and so shrinks the slots to nothing.
    d->ClearPending();
    if (error)
        std::rethrow_exception(error);
}

void TDataSet::DataEvent(TDataEvent event, qintptr info)
{
    // The provider hears which row is on show before the controls do, and only while browsing.
    if ((event == deDataSetChange || event == deDataSetScroll) && d->state == dsBrowse && d->cur >= 0)
        InternalRowShown(d->cur);
    // Every data source hears of it, even when one of them fails; the first
    // failure travels on afterwards.
    std::exception_ptr first;
    const std::vector<TDataSource *> sources = d->sources;
    for (TDataSource *s : sources) {
        // An earlier source's handler may have detached, or even destroyed, a later one. The
        // pointer is therefore looked up in the live list before it is used. A source attached
        // during the walk misses this event.
        if (std::find(d->sources.begin(), d->sources.end(), s) == d->sources.end())
            continue;
        try {
            s->NotifyDataLinks(event, info);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void TDataSet::CheckBrowseMode()
{
    if (!Active())
        DatabaseError(QString::fromLatin1(kClosed), this);
    // A control may end the edit in response, so the state is tested only afterwards.
    DataEvent(deCheckBrowseMode, 0);
    if (IsEditing(d->state)) {
        // Controls hand over what they still hold before modified is read. An untouched record is
        // then cancelled rather than written. If the write fails, the exception stops the caller
        // before it moves, and the record stays in edit.
        UpdateRecord();
        if (d->modified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::UpdateRecord()
{
    if (!IsEditing(d->state))
        DatabaseError(QString::fromLatin1(kNotEditing), this);
    DataEvent(deUpdateRecord, 0);
}

bool TDataSet::RefreshRecord()
{
    if (!Active())
        DatabaseError(QString::fromLatin1(kClosed), this);
    // With no stored row there is nothing to refresh; false is returned only when the row has
    // gone.
    if (d->state == dsInsert || d->cur < 0)
        return true;
    // An edit under way goes on after the refresh: assigned fields keep their pending values, and
    // the others show the newly read row.
    if (InternalRefresh(d->cur, nullptr) == RowRefresh::Taken) {
        DataEvent(deDataSetChange, 0);
        return true;
    }
    // Gone from the database: as after a delete of it.
    const int gone = d->cur;
    const int count = InternalRecordCount();
    d->cur = count == 0 ? -1 : std::min(gone, count - 1);
    d->bof = d->cur <= 0;
    d->eof = count == 0 || gone >= count;
    // The row these values were meant for no longer exists, so an edit ends here without a post.
    d->ClearPending();
    d->SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
    return false;
}

bool TDataSet::ResyncRecord(const EWriteConflict &conflict)
{
    Q_ASSERT(conflict.DataSet() == this);
    if (!Active())
        DatabaseError(QString::fromLatin1(kClosed), this);
    if (d->state == dsInsert || d->cur < 0 || conflict.Deleted())
        return false;
    // Unlike RefreshRecord, a refusal here leaves position, state and pending values alone.
    if (InternalRefresh(d->cur, &conflict.Row()) != RowRefresh::Taken)
        return false;
    DataEvent(deDataSetChange, 0);
    return true;
}

std::vector<std::pair<TField *, QVariant>> TDataSet::ChangedFields() const
{
    std::vector<std::pair<TField *, QVariant>> out;
    if (!IsEditing(d->state))
        return out;
    // The order is that of first assignment, not of the fields. The values are copies, but the
    // field pointers are good only until the data set closes.
    for (int i : d->changed)
        out.emplace_back(d->fields[size_t(i)].get(), d->pending[size_t(i)]);
    return out;
}

bool TDataSet::Locate(const QString &fieldName, const QVariant &value)
{
    // The name is resolved first, so an unknown field raises its error before a pending edit is
    // touched. After that the edit is posted or dropped even if no row matches.
    const TField *field = FieldByName(fieldName);
    CheckBrowseMode();
    const int count = InternalRecordCount();
    for (int row = 0; row < count; ++row) {
        if (InternalGetValue(row, field->FieldNo()) != value)
            continue;
        // The distance is signed. It is 0 when the first match is already current, and then no
        // scroll event is sent.
        const int moved = row - d->cur;
        d->cur = row;
        d->bof = d->eof = false;
        if (moved != 0)
            DataEvent(deDataSetScroll, moved);
        return true;
    }
    return false;
}

void TDataSet::CheckCanModify()
{
    if (InternalCanModify())
        return;
    // The first refusal says why, when the rows know.
    const QString why = InternalReadOnlyReason();
    DatabaseError(why.isEmpty() ? QString::fromLatin1(kReadOnly) : QStringLiteral("%1. %2").arg(QLatin1String(kReadOnly), why),
                  this);
}

void TDataSet::Edit()
{
    if (IsEditing(d->state))
        return;
    // An empty data set has no row to edit, so a first record is inserted instead. A closed one
    // goes the same way, and Insert raises the error through CheckBrowseMode.
    if (!Active() || InternalRecordCount() == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    // Refusal has to come before the state changes, so that a read-only data set stays in browse.
    CheckCanModify();
    d->ClearPending();
    d->SetState(dsEdit);
    DataEvent(deRecordChange, 0);
}

void TDataSet::Insert()
{
    CheckBrowseMode();
    CheckCanModify();
    // The new record appears in front of the current row, or at 0 when there is none. cur is left
    // alone.
    d->insertPlace = d->cur >= 0 ? d->cur : 0;
    d->ClearPending();
    d->SetState(dsInsert);
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Append()
{
    CheckBrowseMode();
    CheckCanModify();
    // One past the last row: with 5 rows the new record is view row 5 and the view has 6.
    d->insertPlace = InternalRecordCount();
    d->ClearPending();
    d->SetState(dsInsert);
    d->eof = true;
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Post()
{
    // This also serves as the check that an edit is under way, since it raises an error otherwise.
    UpdateRecord();
    DataEvent(deCheckBrowseMode, 0);
    if (!IsEditing(d->state))
        return; // a control ended the edit while finishing its own
    const bool inserting = d->state == dsInsert;
    // The list is built only now, because both events above let controls change field values.
    std::vector<FieldChange> changes;
    changes.reserve(d->changed.size());
    for (int i : d->changed)
        changes.push_back({d->fields[size_t(i)].get(), d->pending[size_t(i)]});
    int place = -1;
    try {
        // Nothing has been reset yet, so after a failure the state and all pending values stand
        // and the record can be corrected and posted again. On success the result is the row where
        // the record now lies, which becomes current.
        place = InternalPost(inserting, inserting ? d->insertPlace : d->cur, changes);
    } catch (const EDatabaseError &) {
        throw;
    } catch (const Exception &e) {
        // The provider's message, not prefixed; the record stays as it is.
        throw EDatabaseError(e.Message());
    }
    d->cur = place;
    d->insertPlace = -1;
    d->bof = d->eof = false;
    d->ClearPending();
    d->SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Cancel()
{
    if (!IsEditing(d->state))
        return;
    DataEvent(deCheckBrowseMode, 0);
    if (!IsEditing(d->state))
        return;
    if (d->state == dsInsert) {
        const int count = InternalRecordCount();
        // With 5 rows, cancelling an insert at 2 makes row 2 current again, while cancelling an
        // append at 5 lands on row 4. A cancelled edit of a stored row does not move.
        d->cur = count == 0 ? -1 : std::min(d->insertPlace, count - 1);
        d->insertPlace = -1;
        d->bof = d->eof = count == 0;
    }
    d->ClearPending();
    d->SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Delete()
{
    if (!Active())
        DatabaseError(QString::fromLatin1(kClosed), this);
    if (d->state == dsInsert) {
        Cancel();
        return;
    }
    if (InternalRecordCount() == 0)
        DatabaseError(QString::fromLatin1(kEmpty), this);
    // CheckBrowseMode is not used here, because it would post changes to a record about to go.
    // They are discarded below once the delete has succeeded.
    DataEvent(deCheckBrowseMode, 0);
    // Read after the event, since a control's response may have moved the current row.
    const int deleted = d->cur;
    try {
        InternalDelete(deleted);
    } catch (const EDatabaseError &) {
        throw;
    } catch (const Exception &e) {
        throw EDatabaseError(e.Message());
    }
    const int count = InternalRecordCount();
    if (count == 0)
        d->cur = -1;
    else
        d->cur = std::min(deleted, count - 1);
    d->bof = d->cur <= 0;
    // The row after the deleted one is current and has not been seen yet,
    // even when it is the last row; only when none followed is this the end.
    d->eof = count == 0 || deleted >= count;
    d->ClearPending();
    d->SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TDataSet::First()
{
    CheckBrowseMode();
    const int count = InternalRecordCount();
    d->cur = count > 0 ? 0 : -1;
    d->bof = true;
    // False even with a single row, so a loop that starts with First and runs until Eof visits it.
    d->eof = count == 0;
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Last()
{
    CheckBrowseMode();
    const int count = InternalRecordCount();
    // An empty data set gives -1, the value for no current row.
    d->cur = count - 1;
    d->eof = true;
    d->bof = count == 0;
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    const int count = InternalRecordCount();
    if (count == 0) {
        d->bof = d->eof = true;
        return 0;
    }
    // The sum is made in 64 bits, so a very large distance cannot overflow before it is clamped.
    const qint64 wanted = qint64(d->cur) + distance;
    const int target = int(std::clamp<qint64>(wanted, 0, count - 1));
    const int moved = target - d->cur;
    d->bof = distance < 0 && wanted < 0;
    // Eof needs a step beyond the last row, not merely arrival there. With 5 rows, Next from row 3
    // reaches row 4 with Eof false; another Next wants 5, stays on 4, sets Eof and sends no scroll
    // event. Bof mirrors this at the top.
    d->eof = distance > 0 && wanted > count - 1;
    d->cur = target;
    if (moved != 0)
        DataEvent(deDataSetScroll, moved);
    return moved;
}

bool TDataSet::Bof() const { return d->bof; }
bool TDataSet::Eof() const { return d->eof; }

int TDataSet::RecordCount() const { return Active() ? InternalRecordCount() : 0; }

int TDataSet::RecNo() const
{
    if (!Active() || d->state == dsInsert || d->cur < 0)
        return -1;
    // Record numbers count from 1, snapshot rows from 0.
    return d->cur + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    CheckBrowseMode();
    const int count = InternalRecordCount();
    if (count == 0)
        return;
    // Numbers out of range are pulled in: with 5 rows, 0 selects the first record and 99 the
    // fifth.
    const int target = std::clamp(recNo, 1, count) - 1;
    const int moved = target - d->cur;
    d->cur = target;
    d->bof = d->eof = false;
    if (moved != 0)
        DataEvent(deDataSetScroll, moved);
}

bool TDataSet::IsEmpty() const
{
    if (!Active())
        return true;
    // A record being inserted counts, so an empty table in dsInsert is not empty.
    return d->state != dsInsert && InternalRecordCount() == 0;
}

bool TDataSet::CanModify() const { return Active() && InternalCanModify(); }
bool TDataSet::Modified() const { return d->modified; }

int TDataSet::FieldCount() const { return int(d->fields.size()); }

TField *TDataSet::Fields(int index) const
{
    if (index < 0 || size_t(index) >= d->fields.size())
        return nullptr;
    return d->fields[size_t(index)].get();
}

TField *TDataSet::FindField(const QString &fieldName) const
{
    // The exact name wins; letter case is only a fallback (a table may hold
    // names that differ only in it).
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const auto &f : d->fields)
            if (f->FieldName().compare(fieldName, cs) == 0)
                return f.get();
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &fieldName) const
{
    TField *f = FindField(fieldName);
    if (!f)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(fieldName), this);
    return f;
}

int TDataSet::ViewCount() const
{
    if (!Active())
        return 0;
    return InternalRecordCount() + (d->state == dsInsert ? 1 : 0);
}

int TDataSet::ViewIndex() const
{
    if (!Active())
        return -1;
    // After Append this equals the snapshot's row count, which is a valid view row only because
    // ViewCount adds one for the new record.
    if (d->state == dsInsert)
        return d->insertPlace;
    return d->cur;
}

bool TDataSet::ViewIsNull(int viewRow, const TField *field) const
{
    if (!Active() || !field || field->DataSet() != this || viewRow < 0 || viewRow >= ViewCount())
        return true;
    // The current row is read through the edit buffers, so the grid shows what has been typed but
    // not posted.
    if (viewRow == ViewIndex())
        return d->FieldIsNull(field);
    const int row = d->SnapshotRow(viewRow);
    if (row < 0)
        return true;
    return const_cast<TDataSet *>(this)->InternalIsNull(row, field->FieldNo());
}

// Here row is a snapshot row, not a view row, and values typed but not posted are not searched.
bool TDataSet::RowTextContains(int row, const TField *field, const QString &text)
{
    Q_ASSERT(field && field->DataSet() == this);
    if (!Active() || row < 0 || row >= InternalRecordCount())
        return false;
    const QVariant value = InternalPeekValue(row, field->FieldNo());
    // The raw value is searched, not the text the grid shows: a Boolean held as the number 1
    // matches "1" but not "True". Null never matches, and an empty text matches every other value.
    return value.isValid() && value.toString().contains(text, Qt::CaseInsensitive);
}

QString TDataSet::ViewDisplayText(int viewRow, const TField *field) const
{
    if (!Active() || !field || field->DataSet() != this || viewRow < 0 || viewRow >= ViewCount())
        return QString();
    if (viewRow == ViewIndex())
        return field->DisplayText();
    const int row = d->SnapshotRow(viewRow);
    // A blob cell needs only the null test, so its content is not asked for.
    if (field->IsBlob())
        return Private::BlobKindText(field, row < 0 || const_cast<TDataSet *>(this)->InternalIsNull(row, field->FieldNo()));
    if (row < 0)
        return QString();
    return Private::ValueText(field, const_cast<TDataSet *>(this)->InternalGetValue(row, field->FieldNo()));
}
