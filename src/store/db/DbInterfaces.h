#pragma once

// What a database connection serves, whatever its format: the column kinds
// (ADO data type codes), a table opened as a static snapshot (IDbRecordset),
// the connection itself (IDbConnection) and what a connect asks for.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Exception;

// ADO data type codes the store maps to field kinds.
namespace AdoType {
enum : int {
    Empty = 0,
    SmallInt = 2,
    Integer = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    Boolean = 11,
    TinyInt = 16,
    UnsignedTinyInt = 17,
    BigInt = 20,
    Guid = 72,
    Binary = 128,
    Char = 129,
    WChar = 130,
    Numeric = 131,
    DBDate = 133,
    DBTime = 134,
    DBTimeStamp = 135,
    VarChar = 200,
    LongVarChar = 201,
    VarWChar = 202,
    LongVarWChar = 203,
    VarBinary = 204,
    LongVarBinary = 205,
};
}

struct DbColumnInfo
{
    QString name;
    int adoType = AdoType::Empty;
    int definedSize = 0;   // characters for text, bytes for binary
    bool updatable = true;
    bool autoIncrement = false;
};

// A change another session made that the snapshot took in: a row that
// holds other values now, one that joined it at a place, one that left it
// from a place. Changes are told in order; each place is as it was when
// that change was taken in.
struct DbRowChange
{
    enum Kind : quint8 { Changed, Inserted, Removed };
    Kind kind = Changed;
    int row = 0;
};

// A row being edited, as the database holds it now, once another session
// changed it: every column's value (long values fetched), or deleted.
struct DbTheirRow
{
    bool deleted = false;
    QVector<QVariant> values;
};

// A static snapshot of all rows of one table, taken when it is opened.
// Rows are addressed by their 0-based place in the snapshot; nothing here
// moves a cursor. Values: null as an invalid QVariant, text as QString,
// whole numbers as qint64, byte data as QByteArray.
//
// A provider may go on reading the rows after the open, in the background
// and from the read transaction the open began, so the snapshot is the same
// as if it had been read whole. RowCount() counts every row from the start;
// reading a row that is not in yet waits for it (DbWait.h), and a write waits
// until the reading has ended.
class IDbRecordset
{
public:
    virtual ~IDbRecordset() = default;

    // For a load that stops on an error after the open: the handler is called
    // on the thread that opened the recordset, once, with the error. The rows
    // read until then stay; RowCount() counts only them from then on, and the
    // rows after them read as null.
    using LoadFailedHandler = std::function<void(const Exception &error)>;
    virtual void SetLoadFailedHandler(LoadFailedHandler handler) { (void)handler; }

    // What other sessions change while the table is open is taken into the
    // snapshot (where the provider hears of it); the handler is told of each
    // batch of changes on the thread that opened the recordset, from its
    // event loop, never from within a call of the recordset.
    using RowsChangedHandler = std::function<void(const std::vector<DbRowChange> &changes)>;
    virtual void SetRowsChangedHandler(RowsChangedHandler handler) { (void)handler; }
    // The row about to be shown as the current record: a provider that
    // fetches long values as the database holds them now may fetch the
    // row's now, so that every control shows the record whole.
    virtual void RowShown(int row) { (void)row; }
    // The row being edited (-1: none). It is never changed under the typing:
    // what another session did to it waits, as TheirRow(), until it is let
    // go, and is then taken in.
    virtual void HoldRow(int row) { (void)row; }
    // The held row as the database holds it, once another session changed or
    // deleted it since it was read; nullopt while none did.
    virtual std::optional<DbTheirRow> TheirRow() const { return std::nullopt; }

    virtual const QVector<DbColumnInfo> &Columns() const = 0;
    virtual bool SupportsBookmarks() const = 0;
    virtual bool SupportsUpdates() const = 0;
    // For a snapshot that accepts no updates: why, in a sentence for the
    // user, given once (the first edit refused says it; empty after that,
    // and when there is nothing to say but that it is read-only).
    virtual QString ReadOnlyReason() { return {}; }

    virtual int RowCount() const = 0;
    // Long byte data and long text may be fetched from the database here, on
    // first use, and are then kept until the rows are re-read. A record is
    // shown whole: a provider that fetches a long value as the database
    // holds it now takes in the rest of the row as it is now as well.
    virtual QVariant Value(int row, int column) = 0;
    // Cheap: never fetches long data.
    virtual bool IsNull(int row, int column) = 0;
    // The same value for a look at many rows (a search): a long value
    // fetched for it is not kept, so that memory stays as it was.
    virtual QVariant PeekValue(int row, int column) { return Value(row, column); }

    // A column assignment of a pending row, in assignment order.
    struct Assignment
    {
        int column;
        QVariant value;
    };
    // Writes the changed columns of an existing row at once. The update only
    // succeeds while the changed columns still hold the values that were
    // read; otherwise it fails (EOleException) and the snapshot is unchanged.
    virtual void UpdateRow(int row, const QVector<Assignment> &changes) = 0;
    // Writes a new row at once; it joins the snapshot at place `row` (the
    // values read back, auto-increment numbers filled in). Returns its place.
    virtual int InsertRow(int row, const QVector<Assignment> &values) = 0;
    // Deletes that row in the database at once and drops it from the snapshot.
    virtual void DeleteRow(int row) = 0;

    // After an update refused because the row is not as it was read: the
    // row as the database holds it now, every column whole (long values
    // read), in the forms Value() gives; nothing when the database no longer
    // holds it. The snapshot is not changed.
    virtual std::optional<QVector<QVariant>> CurrentRow(int row) = 0;
    // The snapshot takes the row as the database holds it now (long values
    // kept as read), so that the next update checks against these values.
    // With expected (values as CurrentRow gives them), only while the
    // database still holds exactly those: otherwise Changed, or Gone, and
    // the snapshot is not changed. Without, a row the database no longer
    // holds leaves the snapshot (Gone).
    enum class Refresh { Taken, Changed, Gone };
    virtual Refresh RefreshRow(int row, const QVector<QVariant> *expected) = 0;
};

class IDbConnection
{
public:
    virtual ~IDbConnection() = default;
    // commandText is the table name as the table component sends it
    // (bracketed when it holds a space). Throws EOleException.
    virtual std::unique_ptr<IDbRecordset> OpenTable(const QString &commandText) = 0;
    // Names the bank this connection reached, the same for every connection
    // to it and different for another bank: the bank file's canonical path,
    // or the server, port and database.
    virtual QString BankIdentity() const = 0;
};

struct DbConnectRequest
{
    QString connectionString;
    QString provider;
    int mode = 16; // cmShareDenyNone
    QString userName;
    QString password;
};
