/*
 * Connects to a database and opens tables on it as data sets whose rows come from the store layer.
 * A connection owns the layer's connection object and keeps a list of its tables; a table keeps a
 * pointer back and owns the recordset it opened, and SetConnection, AttachTable and DetachTable
 * keep the two sides in step. TDataSet drives a table through the Internal methods, which pass the
 * calls on to the recordset and turn 1-based field numbers into 0-based columns. Stored properties
 * are only noted while a definition is read; Loaded then acts on them. Tables are closed before
 * their connection is dropped.
 */
#include "ADODB.h"

#include "store/dataset/WriteConflict.h"
#include "store/db/DbLayer.h"
#include "store/providers/StoreProviders.h"

#include "base/Exception.h"
#include "base/Reader.h"

#include <algorithm>
#include <optional>

namespace {

// Holds the one login prompt that all connections share. It is returned by reference so that
// InstallLoginPrompt can assign to it.
TLoginPrompt &InstalledLoginPrompt()
{
    // A local static is built on the first call, so a prompt can be installed however early; until
    // then it is an empty function, which Open treats as no prompt.
    static TLoginPrompt prompt;
    return prompt;
}

bool Is(const QString &name, const char *what) { return name.compare(QLatin1String(what), Qt::CaseInsensitive) == 0; }

// Runs one end-of-loading step: its error goes to the owner chain's handler.
template <typename F>
void CatchToHandler(TComponent *component, F &&f)
{
    // Exception is caught first, so it reaches the handler as it is; other standard exceptions are
    // converted by ToException. Anything not derived from either passes through.
    try {
        f();
    } catch (const Exception &e) {
        component->HandleError(e);
    } catch (const std::exception &e) {
        component->HandleError(ToException(e));
    }
}

// The user name for the login prompt: the text after "USER ID=" (letter
// case ignored) up to the next ";" or the end.
QString UserNameFromConnectionString(const QString &cs)
{
    // For "Mode=1;User ID=sa;X=2" the key is found at 7, the value starts at 7 + 8 = 15 and the
    // next ";" is at 17, so mid(15, 2) gives "sa". With no ";" after it, the length -1 takes the
    // rest of the text.
    const QString key = QStringLiteral("USER ID=");
    const qsizetype at = cs.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    const qsizetype start = at + key.size();
    const qsizetype end = cs.indexOf(u';', start);
    return cs.mid(start, end < 0 ? -1 : end - start);
}

// Turns a stored mode name into its value, letter case ignored. A name outside the table raises
// EPropertyError, which stops the reading of the definition.
TConnectMode ModeFromIdent(const QString &ident)
{
    static const struct
    {
        const char *name;
        TConnectMode mode;
    } modes[] = {{"cmUnknown", cmUnknown},
                 {"cmRead", cmRead},
                 {"cmWrite", cmWrite},
                 {"cmReadWrite", cmReadWrite},
                 {"cmShareDenyRead", cmShareDenyRead},
                 {"cmShareDenyWrite", cmShareDenyWrite},
                 {"cmShareExclusive", cmShareExclusive},
                 {"cmShareDenyNone", cmShareDenyNone}};
    for (const auto &m : modes)
        if (Is(ident, m.name))
            return m.mode;
    throw EPropertyError(QStringLiteral("Invalid property value"));
}

// The same lookup for cursor types, with the same error for an unknown name.
TCursorType CursorTypeFromIdent(const QString &ident)
{
    if (Is(ident, "ctUnspecified"))
        return ctUnspecified;
    if (Is(ident, "ctOpenForwardOnly"))
        return ctOpenForwardOnly;
    if (Is(ident, "ctKeyset"))
        return ctKeyset;
    if (Is(ident, "ctDynamic"))
        return ctDynamic;
    if (Is(ident, "ctStatic"))
        return ctStatic;
    throw EPropertyError(QStringLiteral("Invalid property value"));
}

// Accepts a value only when it is an identifier from the list and raises EPropertyError otherwise.
// Nothing is returned: it serves properties whose value is checked but not kept.
void CheckIdent(const TPropValue &value, std::initializer_list<const char *> allowed)
{
    if (value.kind == TPropValue::Ident)
        for (const char *a : allowed)
            if (value.IsIdent(a))
                return;
    throw EPropertyError(QStringLiteral("Invalid property value"));
}

// Maps a provider column type to the kind of field made for it. ftUnknown tells InternalOpen to
// make no field at all.
TFieldType FieldTypeOf(const DbColumnInfo &c)
{
    switch (c.adoType) {
    case AdoType::VarWChar:
    case AdoType::WChar:
        return ftWideString;
    case AdoType::VarChar:
        return ftString;
    case AdoType::Char:
        return ftFixedChar;
    case AdoType::LongVarChar:
    case AdoType::LongVarWChar:
        return ftMemo;
    case AdoType::LongVarBinary:
        return ftBlob;
    case AdoType::Integer:
        // Only Integer has a counting field kind. An auto-increment column of another type keeps
        // its plain kind here, and InternalOpen still makes its field read-only.
        return c.autoIncrement ? ftAutoInc : ftInteger;
    case AdoType::SmallInt:
    case AdoType::TinyInt:
        return ftSmallint;
    case AdoType::UnsignedTinyInt:
        // The signed TinyInt above fits a small integer; the unsigned one goes to the unsigned
        // word kind.
        return ftWord;
    case AdoType::BigInt:
        return ftLargeint;
    case AdoType::Single:
    case AdoType::Double:
        return ftFloat;
    case AdoType::Currency:
        return ftCurrency;
    case AdoType::Numeric:
        return ftBCD;
    case AdoType::Boolean:
        return ftBoolean;
    case AdoType::Date:
    case AdoType::DBTimeStamp:
        return ftDateTime;
    case AdoType::DBDate:
        return ftDate;
    case AdoType::DBTime:
        return ftTime;
    case AdoType::Guid:
        return ftGuid;
    case AdoType::Binary:
        return ftBytes;
    case AdoType::VarBinary:
        return ftVarBytes;
    default:
        return ftUnknown;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TADOConnection

struct TADOConnection::Private
{
    QString connectionString;
    QString provider = QStringLiteral("MSDASQL.1");
    TConnectMode mode = cmUnknown;
    bool loginPrompt = true;
    bool keepConnection = true;
    // The stored Connected value, held back until Loaded so that the connect sees all the other
    // properties, whatever their order in the definition.
    bool streamedConnected = false;
    // Set exactly while connected; Connected() tests nothing else.
    std::unique_ptr<IDbConnection> connection;
    // Not owned. A table removes itself in its destructor, so no pointer here outlives its table.
    std::vector<TADOTable *> tables;
};

TADOConnection::TADOConnection(TComponent *owner)
    : TComponent(owner)
    , d(std::make_unique<Private>())
{
}

TADOConnection::~TADOConnection()
{
    // Work on a copy: SetConnection(nullptr) calls DetachTable, which erases from d->tables and
    // would invalidate a loop running over it.
    const std::vector<TADOTable *> tables = d->tables;
    for (TADOTable *t : tables) {
        // An exception leaving a destructor would end the program, so a failing close is dropped
        // and the loop goes on to the next table.
        try {
            t->Close();
        } catch (...) {
        }
        // Clears the table's pointer back to this object, which would otherwise dangle once the
        // connection is gone.
        t->SetConnection(nullptr);
    }
    d->connection.reset();
}

void TADOConnection::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    if (Is(name, "ConnectionString"))
        d->connectionString = value.AsString();
    else if (Is(name, "Provider"))
        d->provider = value.AsString();
    else if (Is(name, "Mode"))
        d->mode = value.kind == TPropValue::Integer ? TConnectMode(value.AsInt()) : ModeFromIdent(value.text);
    else if (Is(name, "Connected"))
        d->streamedConnected = value.AsBool();
    else if (Is(name, "LoginPrompt"))
        d->loginPrompt = value.AsBool();
    else if (Is(name, "KeepConnection"))
        d->keepConnection = value.AsBool();
    else if (Is(name, "CursorLocation"))
        CheckIdent(value, {"clUseClient", "clUseServer"});
    else if (Is(name, "ConnectOptions"))
        CheckIdent(value, {"coConnectUnspecified", "coAsyncConnect"});
    else if (Is(name, "Left") || Is(name, "Top"))
        (void)value.AsInt(); // design position only
    else
        TComponent::ReadProperty(name, value, reader);
}

void TADOConnection::Loaded()
{
    TComponent::Loaded();
    if (d->streamedConnected) {
        // Cleared before the attempt, so a second Loaded does not connect again, even after a
        // failure. A table loaded earlier may already have connected on its own open; Open then
        // returns at once.
        d->streamedConnected = false;
        CatchToHandler(this, [this] { Open(); });
    }
}

const QString &TADOConnection::ConnectionString() const { return d->connectionString; }
void TADOConnection::SetConnectionString(const QString &value) { d->connectionString = value; }
const QString &TADOConnection::Provider() const { return d->provider; }
void TADOConnection::SetProvider(const QString &value) { d->provider = value; }
TConnectMode TADOConnection::Mode() const { return d->mode; }
void TADOConnection::SetMode(TConnectMode mode) { d->mode = mode; }
bool TADOConnection::LoginPrompt() const { return d->loginPrompt; }
void TADOConnection::SetLoginPrompt(bool value) { d->loginPrompt = value; }
bool TADOConnection::KeepConnection() const { return d->keepConnection; }
void TADOConnection::SetKeepConnection(bool value) { d->keepConnection = value; }
bool TADOConnection::Connected() const { return d->connection != nullptr; }

void TADOConnection::SetConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void TADOConnection::Open()
{
    // Opening an open connection does nothing, so the user is not asked to log in again.
    if (d->connection)
        return;
    DbConnectRequest request;
    request.connectionString = d->connectionString;
    request.provider = d->provider;
    request.mode = int(d->mode);
    // A copy, so that installing another prompt while this one runs does not replace the function
    // being called. With LoginPrompt off it is empty, just as when none is installed.
    const TLoginPrompt prompt = d->loginPrompt ? InstalledLoginPrompt() : TLoginPrompt();
    auto willConnect = [this, &prompt](QString &userName, QString &password) {
        if (!prompt)
            return true;
        // The prompt works on local texts: the user name is offered from the connection string,
        // the password starts empty, and a cancelled prompt leaves the caller's two arguments
        // untouched.
        QString user = UserNameFromConnectionString(d->connectionString);
        QString pass;
        if (!prompt(Name(), user, pass))
            return false;
        userName = user;
        password = std::move(pass); // one copy of the password, wiped by the layer
        return true;
    };
    RegisterStoreProviders();
    // Assigned only when DbConnect returns. If it throws, the connection stays null, Connected()
    // stays false and a later Open tries again.
    d->connection = DbConnect(request, willConnect);
}

void TADOConnection::Close()
{
    if (!d->connection)
        return;
    // The first error is kept while the other tables are closed and the connection is dropped,
    // then it is thrown. So Close leaves the object disconnected even when it fails.
    std::exception_ptr error;
    // A copy again, since what runs during a table's Close may attach or detach tables. The tables
    // stay attached afterwards and can be opened again.
    const std::vector<TADOTable *> tables = d->tables;
    for (TADOTable *t : tables) {
        try {
            t->Close();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    d->connection.reset();
    if (error)
        std::rethrow_exception(error);
}

// The object stays owned here; the pointer is dead after Close().
IDbConnection *TADOConnection::DbConnection() const { return d->connection.get(); }

void InstallLoginPrompt(TLoginPrompt prompt) { InstalledLoginPrompt() = std::move(prompt); }

void TADOConnection::AttachTable(TADOTable *table)
{
    // Keeps each table in the list once, so Close and the destructor visit it once.
    if (std::find(d->tables.begin(), d->tables.end(), table) == d->tables.end())
        d->tables.push_back(table);
}

void TADOConnection::DetachTable(TADOTable *table)
{
    d->tables.erase(std::remove(d->tables.begin(), d->tables.end(), table), d->tables.end());
}

// ---------------------------------------------------------------------------
// TADOTable

struct TADOTable::Private
{
    // Not owned; the connection's destructor resets it through SetConnection(nullptr).
    TADOConnection *connection = nullptr;
    QString tableName;
    TCursorType cursorType = ctKeyset;
    bool readOnly = false;
    // The stored Active value, held back until Loaded, when the Connection reference has been
    // resolved.
    bool streamedActive = false;
    // Set by InternalOpen and freed by InternalClose; the read methods below answer as for an
    // empty table while it is null.
    std::unique_ptr<IDbRecordset> recordset;
};

TADOTable::TADOTable(TComponent *owner)
    : TDataSet(owner)
    , d(std::make_unique<Private>())
{
}

TADOTable::~TADOTable()
{
    // Closing posts nothing: a pending edit or insert is dropped.
    try {
        // Must happen here and not in the base destructor: by then this class's InternalClose
        // could no longer be reached and d would be gone.
        Close();
    } catch (...) {
    }
    // Takes this table off the connection's list, so that the connection does not later call a
    // destroyed object.
    SetConnection(nullptr);
}

void TADOTable::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    if (Is(name, "Connection")) {
        if (value.kind != TPropValue::Ident)
            throw EPropertyError(QStringLiteral("Invalid property value"));
        // The connection is stored by name and may stand later in the definition, so the lookup
        // waits until everything is read. That is still before any Loaded(), so an Active table
        // finds its connection set. A component of another class under that name is an error.
        reader.Fixup(value.text, [this](TComponent *target) {
            auto *connection = dynamic_cast<TADOConnection *>(target);
            if (!connection)
                throw EPropertyError(QStringLiteral("Invalid property value"));
            SetConnection(connection);
        });
    } else if (Is(name, "TableName")) {
        d->tableName = value.AsString();
    } else if (Is(name, "Active")) {
        d->streamedActive = value.AsBool();
    } else if (Is(name, "CursorType")) {
        d->cursorType = value.kind == TPropValue::Integer ? TCursorType(value.AsInt()) : CursorTypeFromIdent(value.text);
    } else if (Is(name, "ReadOnly")) {
        d->readOnly = value.AsBool();
    } else if (Is(name, "LockType")) {
        CheckIdent(value, {"ltUnspecified", "ltReadOnly", "ltPessimistic", "ltOptimistic", "ltBatchOptimistic"});
    } else if (Is(name, "CursorLocation")) {
        CheckIdent(value, {"clUseClient", "clUseServer"});
    } else if (Is(name, "TableDirect")) {
        (void)value.AsBool();
    } else if (Is(name, "CacheSize") || Is(name, "MaxRecords") || Is(name, "Left") || Is(name, "Top")) {
        (void)value.AsInt();
    } else {
        TDataSet::ReadProperty(name, value, reader);
    }
}

void TADOTable::Loaded()
{
    TDataSet::Loaded();
    if (d->streamedActive) {
        // Cleared first, so the stored wish to open is acted on once only.
        d->streamedActive = false;
        CatchToHandler(this, [this] { Open(); });
    }
}

TADOConnection *TADOTable::Connection() const { return d->connection; }

void TADOTable::SetConnection(TADOConnection *connection)
{
    if (d->connection == connection)
        return;
    // The open rows belong to the old connection, so they are closed before the switch. If Close
    // throws, the table is still attached to the old connection as before.
    if (Active())
        Close();
    if (d->connection)
        d->connection->DetachTable(this);
    d->connection = connection;
    if (connection)
        connection->AttachTable(this);
}

const QString &TADOTable::TableName() const { return d->tableName; }
void TADOTable::SetTableName(const QString &name)
{
    // The open rows belong to the old name. The table is left closed; the caller opens it again.
    if (Active())
        Close();
    d->tableName = name;
}
TCursorType TADOTable::CursorType() const { return d->cursorType; }
void TADOTable::SetCursorType(TCursorType type) { d->cursorType = type; }
bool TADOTable::ReadOnly() const { return d->readOnly; }
void TADOTable::SetReadOnly(bool readOnly) { d->readOnly = readOnly; }

QString TADOTable::CommandTextFor(const QString &tableName)
{
    QString text = tableName;
    if (text.contains(u' ') && !text.startsWith(u'[')) {
        // "o.a b;x" becomes "o.[a b;x" here, since the bracket opens after the first dot so that
        // the owner part stays outside.
        const qsizetype dot = text.indexOf(u'.');
        if (dot >= 0)
            text.replace(dot, 1, QStringLiteral(".["));
        else
            text.prepend(u'[');
        // Searched only after the opening bracket went in, so the position is right for the
        // changed text: in "o.[a b;x" it is 6, which gives "o.[a b];x".
        const qsizetype semi = text.indexOf(u';');
        if (semi >= 0)
            text.replace(semi, 1, QStringLiteral("];"));
        else
            text.append(u']');
    }
    return text;
}

bool TADOTable::SupportsBookmarks() const { return d->recordset && d->recordset->SupportsBookmarks(); }

void TADOTable::InternalOpen()
{
    if (!d->connection)
        DatabaseError(QStringLiteral("Missing Connection or ConnectionString"), this);
    // A table connects its connection on demand, which may show the login prompt. The connection
    // is left open when the table closes.
    if (!d->connection->Connected())
        d->connection->Open();
    // Checked after connecting, so a connection error is reported before a missing table name.
    if (d->tableName.isEmpty())
        DatabaseError(QStringLiteral("Missing %1 property").arg(QStringLiteral("TableName")), this);
    d->recordset = d->connection->DbConnection()->OpenTable(CommandTextFor(d->tableName));
    if (!d->recordset)
        DatabaseError(QStringLiteral("CommandText does not return a result set"), this);
    // The rows read before a failure stay; the error goes to the error handler.
    d->recordset->SetLoadFailedHandler([this](const Exception &error) {
        // First the data set and its controls settle on the rows that remain, then the load error
        // is reported. A failure of the first step is reported as well and does not replace the
        // load error.
        try {
            SnapshotShrank();
        } catch (const Exception &e) {
            HandleError(e);
        }
        HandleError(error);
    });
    // What other sessions change reaches the bound controls as a post's
    // changes do; it comes from the event loop, where nothing may escape.
    d->recordset->SetRowsChangedHandler([this](const std::vector<DbRowChange> &changes) {
        // The layer's changes are translated one for one and kept in order, because each place
        // counts the rows as they stood when that change was made.
        std::vector<TSnapshotChange> told;
        told.reserve(changes.size());
        for (const DbRowChange &c : changes)
            told.push_back({c.kind == DbRowChange::Changed    ? TSnapshotChange::Changed
                            : c.kind == DbRowChange::Inserted ? TSnapshotChange::Inserted
                                                              : TSnapshotChange::Removed,
                            c.row});
        try {
            SnapshotChanged(told);
        } catch (const Exception &e) {
            HandleError(e);
        }
    });
    const QVector<DbColumnInfo> &columns = d->recordset->Columns();
    for (int i = 0; i < columns.size(); ++i) {
        const DbColumnInfo &c = columns[i];
        const TFieldType type = FieldTypeOf(c);
        if (type == ftUnknown)
            continue; // a data type without a field kind gets no field
        // Only texts and byte values of limited length carry a size; the other kinds get 0.
        const bool sized = type == ftString || type == ftFixedChar || type == ftWideString || type == ftBytes
                           || type == ftVarBytes;
        // The field number comes from the column, not from the count of fields. If the second of
        // three columns is skipped, the fields get numbers 1 and 3 at indexes 0 and 1, so
        // FieldNo() - 1 still finds the right column.
        AddField(c.name, type, sized ? c.definedSize : 0, !c.updatable || c.autoIncrement, i + 1);
    }
}

void TADOTable::InternalClose() { d->recordset.reset(); }

bool TADOTable::InternalCanModify() const
{
    // All three must hold: the table is not set read-only, it is open, and the provider lets its
    // rows be updated.
    return !d->readOnly && d->recordset && d->recordset->SupportsUpdates();
}

QString TADOTable::InternalReadOnlyReason()
{
    // A table set read-only has no reason of the provider's to give.
    return !d->readOnly && d->recordset ? d->recordset->ReadOnlyReason() : QString();
}

int TADOTable::InternalRecordCount() const { return d->recordset ? d->recordset->RowCount() : 0; }

QVariant TADOTable::InternalGetValue(int row, int fieldNo)
{
    return d->recordset ? d->recordset->Value(row, fieldNo - 1) : QVariant();
}

QVariant TADOTable::InternalPeekValue(int row, int fieldNo)
{
    return d->recordset ? d->recordset->PeekValue(row, fieldNo - 1) : QVariant();
}

bool TADOTable::InternalIsNull(int row, int fieldNo)
{
    return d->recordset ? d->recordset->IsNull(row, fieldNo - 1) : true;
}

// Turns the changed fields into column assignments and writes them at once. An insert returns the
// place the layer gave the new row; an update leaves the row where it is.
int TADOTable::InternalPost(bool inserting, int row, const std::vector<FieldChange> &changes)
{
    const QVector<DbColumnInfo> &columns = d->recordset->Columns();
    QVector<IDbRecordset::Assignment> list;
    for (const FieldChange &c : changes) {
        const int column = c.field->FieldNo() - 1;
        if (column < 0 || column >= columns.size() || !columns[column].updatable)
            continue; // columns the provider does not let change are skipped
        list.push_back({column, c.value});
    }
    // Comes before the check for an empty list: a new record without any assigned value is still
    // inserted, while an update with nothing to write is skipped.
    if (inserting)
        return d->recordset->InsertRow(row, list);
    if (list.isEmpty())
        return row;
    try {
        d->recordset->UpdateRow(row, list);
    } catch (const EOleException &e) {
        // Only the refusal for a changed row becomes a write conflict. Other errors are thrown on
        // as they are, with type and code intact.
        if (e.ErrorCode() != DbError::RowChanged)
            throw;
        // Gets the changes and not the filtered list, because the conflict is reported by field.
        // It does not return.
        RaiseWriteConflict(e, row, changes);
    }
    return row;
}

void TADOTable::RaiseWriteConflict(const EOleException &refusal, int row, const std::vector<FieldChange> &changes)
{
    // Stays empty when the layer has no current row to give; the conflict then carries an empty
    // row and no changed fields.
    std::optional<QVector<QVariant>> now;
    try {
        now = d->recordset->CurrentRow(row);
    } catch (const Exception &) {
        // The failed second read is not what the user asked about, so the message of the refusal
        // is kept.
        throw EDatabaseError(refusal.Message());
    }
    std::vector<EWriteConflict::Change> changed;
    if (now) {
        for (int i = 0; i < FieldCount(); ++i) {
            const TField *field = Fields(i);
            // The row is indexed by column, including columns that got no field, so i would be
            // wrong here.
            const int column = field->FieldNo() - 1;
            Q_ASSERT(column >= 0 && column < now->size());
            // The value as the snapshot read it, without the user's typing. Fields whose value
            // still matches the database are left out, even when the user changed them.
            const QVariant read = d->recordset->Value(row, column);
            const QVariant &theirs = (*now)[column];
            if (read == theirs)
                continue;
            // If 5 was read, the database now holds 7 and the user typed 9, the entry is theirs 7,
            // mine 9. For a field the user did not touch, mine stays at the value read, 5.
            QVariant mine = read;
            for (const FieldChange &c : changes)
                if (c.field == field)
                    mine = c.value;
            changed.push_back({field->FieldName(), theirs, mine});
        }
    }
    throw EWriteConflict(refusal.Message(), this, now ? *now : QVector<QVariant>(), std::move(changed));
}

void TADOTable::InternalDelete(int row) { d->recordset->DeleteRow(row); }

TDataSet::RowRefresh TADOTable::InternalRefresh(int row, const QVector<QVariant> *expected)
{
    // Translates the layer's result into the data set's own; Gone leaves the switch and takes the
    // return below it.
    switch (d->recordset->RefreshRow(row, expected)) {
    case IDbRecordset::Refresh::Taken:
        return RowRefresh::Taken;
    case IDbRecordset::Refresh::Changed:
        return RowRefresh::Changed;
    case IDbRecordset::Refresh::Gone:
        break;
    }
    return RowRefresh::Gone;
}

void TADOTable::InternalRowShown(int row)
{
    if (d->recordset)
        d->recordset->RowShown(row);
}

void TADOTable::InternalEditRow(int row)
{
    // The -1 that ends an edit is passed on too, so the layer learns when the row is no longer
    // held.
    if (d->recordset)
        d->recordset->HoldRow(row);
}

std::optional<DbTheirRow> TADOTable::TheirRecord() const
{
    // An insert has no stored row that another session could change, so only dsEdit is asked
    // about.
    if (!d->recordset || State() != dsEdit)
        return std::nullopt;
    return d->recordset->TheirRow();
}

// ---------------------------------------------------------------------------

void RegisterADOClasses()
{
    // The names must match the class names written in the definitions. The factories ignore the
    // enclosing component, as these objects need only an owner, which also frees them.
    TReader::RegisterClass(QStringLiteral("TADOConnection"),
                           [](TComponent *owner, TComponent *) -> TComponent * { return new TADOConnection(owner); });
    TReader::RegisterClass(QStringLiteral("TADOTable"),
                           [](TComponent *owner, TComponent *) -> TComponent * { return new TADOTable(owner); });
    TReader::RegisterClass(QStringLiteral("TDataSource"),
                           [](TComponent *owner, TComponent *) -> TComponent * { return new TDataSource(owner); });
}
