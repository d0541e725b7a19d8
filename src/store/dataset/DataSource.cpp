// TDataSource and the data links of bound controls.

#include "DB.h"
#include "DataSetPrivate.h"

#include "base/Exception.h"
#include "base/Reader.h"

#include <algorithm>
#include <exception>

namespace {

// Carries data set events to bound controls and carries edits back. A source registers with one
// data set and keeps a list of links; an event reaches NotifyDataLinks, then each link's
// DataEvent, which calls the virtual hook for it. The links cache active and editing flags, and
// UpdateState alone recomputes them, so a change of data set, source or state has to arrive as
// deUpdateState. TFieldDataLink adds a field bound by name and a modified flag, which decides
// whether UpdateData asks the control to write. In the other direction, Edit goes from link to
// source to data set.
bool IsEditingState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

} // namespace

// ---------------------------------------------------------------------------
// TDataSource

struct TDataSource::Private
{
    TDataSet *dataSet = nullptr;
    bool autoEdit = true;
    bool enabled = true;
    std::vector<TDataLink *> links;
};

struct TDataLink::Private
{
    TDataSource *source = nullptr;
    bool readOnly = false;
    bool active = false;
    bool editing = false;
    bool updating = false;

    void UpdateState(TDataLink *q);
};

TDataSource::TDataSource(TComponent *owner)
    : TComponent(owner)
    , d(std::make_unique<Private>())
{
}

TDataSource::~TDataSource()
{
    try {
        // Leaves the data set's list first, so the set keeps no pointer to a dying source. Errors
        // from the links' callbacks are swallowed here and below because a destructor must not
        // throw.
        SetDataSet(nullptr);
    } catch (...) {
    }
    // Works on a copy, since the callbacks run by UpdateState may alter the list. Each link loses
    // its source pointer before its callbacks run, so it sees itself as detached and won't call
    // back into this object later.
    const std::vector<TDataLink *> links = d->links;
    for (TDataLink *link : links) {
        link->d->source = nullptr;
        try {
            link->d->UpdateState(link);
        } catch (...) {
        }
    }
    d->links.clear();
}

void TDataSource::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    if (name.compare(u"DataSet", Qt::CaseInsensitive) == 0) {
        if (value.kind != TPropValue::Ident)
            throw EPropertyError(QStringLiteral("Invalid property value"));
        // The property holds only a component's name, so the binding is handed to the reader as a
        // callback that takes the component. The cast refuses a component that is not a data set.
        reader.Fixup(value.text, [this](TComponent *target) {
            auto *dataSet = dynamic_cast<TDataSet *>(target);
            if (!dataSet)
                throw EPropertyError(QStringLiteral("Invalid property value"));
            SetDataSet(dataSet);
        });
    } else if (name.compare(u"AutoEdit", Qt::CaseInsensitive) == 0) {
        d->autoEdit = value.AsBool();
    } else if (name.compare(u"Enabled", Qt::CaseInsensitive) == 0) {
        d->enabled = value.AsBool();
    } else if (name.compare(u"Left", Qt::CaseInsensitive) == 0 || name.compare(u"Top", Qt::CaseInsensitive) == 0) {
        (void)value.AsInt(); // design position only
    } else {
        TComponent::ReadProperty(name, value, reader);
    }
}

TDataSet *TDataSource::DataSet() const { return d->dataSet; }

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (d->dataSet == dataSet)
        return;
    // The order matters: the old set forgets this source, the new one registers it, and only then
    // do the links recompute their state, so their callbacks already see the new data set.
    if (d->dataSet) {
        auto &list = d->dataSet->d->sources;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    d->dataSet = dataSet;
    if (dataSet)
        dataSet->d->sources.push_back(this);
    NotifyDataLinks(deUpdateState, 0);
}

bool TDataSource::AutoEdit() const { return d->autoEdit; }
void TDataSource::SetAutoEdit(bool autoEdit) { d->autoEdit = autoEdit; }
bool TDataSource::Enabled() const { return d->enabled; }

void TDataSource::SetEnabled(bool enabled)
{
    if (d->enabled == enabled)
        return;
    d->enabled = enabled;
    NotifyDataLinks(deUpdateState, 0);
}

TDataSetState TDataSource::State() const
{
    // A disabled source reports dsInactive even while its data set is open.
    return d->dataSet && d->enabled ? d->dataSet->State() : dsInactive;
}

void TDataSource::Edit()
{
    // Only a browsing data set is switched to editing. One that is already in dsEdit or dsInsert
    // is left alone, so a pending record isn't disturbed.
    if (d->autoEdit && d->dataSet && d->enabled && d->dataSet->State() == dsBrowse)
        d->dataSet->Edit();
}

void TDataSource::NotifyDataLinks(TDataEvent event, qintptr info)
{
    // Every link hears of it, even when one of them fails; the first failure
    // travels on afterwards.
    std::exception_ptr first;
    // A callback may add or remove links, which would invalidate iteration over the live list. The
    // copy keeps the loop valid, and the lookup below skips a link that has been removed since the
    // copy was made; a link added meanwhile doesn't get this event.
    const std::vector<TDataLink *> links = d->links;
    for (TDataLink *link : links) {
        if (std::find(d->links.begin(), d->links.end(), link) == d->links.end())
            continue;
        try {
            link->DataEvent(event, info);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void TDataSource::AddDataLink(TDataLink *link) { d->links.push_back(link); }

void TDataSource::RemoveDataLink(TDataLink *link)
{
    d->links.erase(std::remove(d->links.begin(), d->links.end(), link), d->links.end());
}

// ---------------------------------------------------------------------------
// TDataLink

void TDataLink::Private::UpdateState(TDataLink *q)
{
    // Derives both flags afresh and calls a hook only for a flag that changed. Going from dsBrowse
    // to dsEdit leaves active true and calls EditingChanged alone; closing during an edit calls
    // ActiveChanged first, then EditingChanged.
    TDataSet *ds = source ? source->DataSet() : nullptr;
    const bool newActive = source && source->Enabled() && ds && ds->Active();
    std::exception_ptr error;
    if (active != newActive) {
        // The flag is stored before the hook runs, so the hook reads the new value and a nested
        // UpdateState finds nothing left to change.
        active = newActive;
        try {
            q->ActiveChanged();
        } catch (...) {
            // Held back so that the editing flag is still brought up to date; the first error is
            // rethrown at the end.
            error = std::current_exception();
        }
    }
    // newActive being true implies that ds is not null, which makes the dereference valid.
    const bool newEditing = newActive && IsEditingState(ds->State());
    if (editing != newEditing) {
        editing = newEditing;
        try {
            q->EditingChanged();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

TDataLink::TDataLink()
    : d(std::make_unique<Private>())
{
}

TDataLink::~TDataLink()
{
    if (d->source)
        d->source->RemoveDataLink(this);
}

TDataSource *TDataLink::DataSource() const { return d->source; }

void TDataLink::SetDataSource(TDataSource *source)
{
    if (d->source == source)
        return;
    if (d->source)
        d->source->RemoveDataLink(this);
    d->source = source;
    if (source)
        source->AddDataLink(this);
    // Runs after both lists are settled, as the hooks may query DataSource() or DataSet().
    d->UpdateState(this);
}

TDataSet *TDataLink::DataSet() const { return d->source ? d->source->DataSet() : nullptr; }
bool TDataLink::Active() const { return d->active; }
bool TDataLink::Editing() const { return d->editing; }
bool TDataLink::ReadOnly() const { return d->readOnly; }

void TDataLink::SetReadOnly(bool readOnly)
{
    if (d->readOnly == readOnly)
        return;
    d->readOnly = readOnly;
    d->UpdateState(this);
}

bool TDataLink::Edit()
{
    if (!d->readOnly && d->source)
        d->source->Edit();
    // Returns the cached flag, which turns true only when the data set's state change has come
    // back to this link through UpdateState.
    return d->editing;
}

void TDataLink::UpdateRecord()
{
    // While this is set, DataEvent drops record changes and nested update requests. Without it, a
    // control writing its value would be told to reload in the middle of its own write. It is
    // cleared on failure too, or the link would stay deaf to those events.
    d->updating = true;
    try {
        UpdateData();
    } catch (...) {
        d->updating = false;
        throw;
    }
    d->updating = false;
}

void TDataLink::DataEvent(TDataEvent event, qintptr info)
{
    // Handled ahead of the active check because this is the event that makes an inactive link
    // active.
    if (event == deUpdateState) {
        d->UpdateState(this);
        return;
    }
    if (!d->active)
        return;
    // The meaning of info depends on the event: a TField pointer for field, record and focus
    // events, an int distance for scrolling.
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!d->updating)
            RecordChanged(reinterpret_cast<TField *>(info));
        break;
    case deDataSetChange:
        DataSetChanged();
        break;
    case deDataSetScroll:
        DataSetScrolled(int(info));
        break;
    case deLayoutChange:
        LayoutChanged();
        break;
    case deUpdateRecord:
        if (!d->updating)
            UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(reinterpret_cast<TField *>(info));
        break;
    case deUpdateState:
        break;
    }
}

// ---------------------------------------------------------------------------
// TFieldDataLink

struct TFieldDataLink::Private
{
    TComponent *control = nullptr;
    QString fieldName;
    TField *field = nullptr;
    bool modified = false;
    bool editing = false;
};

TFieldDataLink::TFieldDataLink(TComponent *control)
    : d(std::make_unique<Private>())
{
    d->control = control;
}

TFieldDataLink::~TFieldDataLink()
{
    // The control is going: no callbacks from here on.
    OnDataChange = nullptr;
    OnEditingChange = nullptr;
    OnUpdateData = nullptr;
    OnActiveChange = nullptr;
    // Detaching here, while this class's members still exist, lets ActiveChanged unbind the field.
    // With no data set left, LayoutChanged looks no name up and so can't raise an error.
    SetDataSource(nullptr);
}

const QString &TFieldDataLink::FieldName() const { return d->fieldName; }

namespace {

void SetFieldOf(TFieldDataLink *link, TField *&slot, TField *field, const std::function<void()> &editingChanged,
                const std::function<void()> &recordChanged)
{
    (void)link;
    if (slot == field)
        return;
    // The slot is updated first because both callbacks read it. editingChanged comes before
    // recordChanged so that the control knows whether it may edit before it loads the new value.
    slot = field;
    editingChanged();
    recordChanged();
}

} // namespace

void TFieldDataLink::SetFieldName(const QString &fieldName)
{
    if (d->fieldName == fieldName)
        return;
    // Kept even if the binding below fails. On a closed data set the name is merely stored, and
    // ActiveChanged resolves it later.
    d->fieldName = fieldName;
    LayoutChanged();
}

TField *TFieldDataLink::Field() const { return d->field; }
TComponent *TFieldDataLink::Control() const { return d->control; }

bool TFieldDataLink::CanModify() const
{
    return !ReadOnly() && d->field && d->field->CanModify();
}

bool TFieldDataLink::Modified() const { return d->modified; }
void TFieldDataLink::SetModified(bool modified) { d->modified = modified; }

// A null field matches whatever field is bound, so this makes the control reload and drops its
// unsaved text.
void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged()
{
    std::exception_ptr error;
    try {
        // Binds the field before OnActiveChange so that the callback finds it in place. A binding
        // error waits until the callback has run.
        LayoutChanged();
    } catch (...) {
        error = std::current_exception();
    }
    if (OnActiveChange)
        OnActiveChange();
    if (error)
        std::rethrow_exception(error);
}

void TFieldDataLink::EditingChanged()
{
    // Narrower than the base flag: with the data set in dsEdit but the field read-only, this stays
    // false. Both the start and the end of editing clear the modified flag.
    const bool editing = TDataLink::Editing() && CanModify();
    if (d->editing == editing)
        return;
    d->editing = editing;
    d->modified = false;
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField *field)
{
    if (field == nullptr || field == d->field) {
        if (OnDataChange)
            OnDataChange();
        // Cleared after the callback, so a SetModified made while the control reloads doesn't
        // count as a user's change.
        d->modified = false;
    }
}

void TFieldDataLink::LayoutChanged()
{
    // Binds to the field by name while the data set is open.
    TField *field = nullptr;
    TDataSet *ds = DataSet();
    if (Active() && ds && !d->fieldName.isEmpty()) {
        field = ds->FindField(d->fieldName);
        if (!field) {
            // Unbinds the old field before the error is reported, so the link doesn't keep a
            // pointer to a field of the previous layout.
            SetFieldOf(this, d->field, nullptr, [this] { EditingChanged(); }, [this] { RecordChanged(nullptr); });
            DatabaseError(QStringLiteral("Field '%1' not found").arg(d->fieldName), d->control);
        }
    }
    SetFieldOf(this, d->field, field, [this] { EditingChanged(); }, [this] { RecordChanged(nullptr); });
}

void TFieldDataLink::UpdateData()
{
    if (d->modified) {
        if (d->field && OnUpdateData)
            OnUpdateData();
        // Reached only when OnUpdateData returns normally; if it throws, the flag stays set and
        // the next update tries again.
        d->modified = false;
    }
}

void TFieldDataLink::FocusControl(TField *field) { (void)field; }
