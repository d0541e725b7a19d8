#pragma once

// The ADO components: TADOConnection, the connection to the database file
// with its login prompt, and TADOTable, a table opened through it as a
// static snapshot. Both take their stored properties from the window's
// definition and connect or open in their end-of-loading step, each catching
// its own error and handing it to the owner chain's error handler.

#include "store/dataset/DB.h"
#include "store/db/DbInterfaces.h"

#include <functional>
#include <memory>

class EOleException;
class IDbConnection;
class TADOTable;

enum TConnectMode {
    cmUnknown = 0,
    cmRead = 1,
    cmWrite = 2,
    cmReadWrite = 3,
    cmShareDenyRead = 4,
    cmShareDenyWrite = 8,
    cmShareExclusive = 12,
    cmShareDenyNone = 16,
};

enum TCursorType { ctUnspecified = -1, ctOpenForwardOnly = 0, ctKeyset = 1, ctDynamic = 2, ctStatic = 3 };
enum TCursorLocation { clUseServer = 2, clUseClient = 3 };
enum TADOLockType { ltUnspecified = -1, ltReadOnly = 1, ltPessimistic = 2, ltOptimistic = 3, ltBatchOptimistic = 4 };

class TADOConnection : public TComponent
{
public:
    explicit TADOConnection(TComponent *owner);
    ~TADOConnection() override;
    const char *ClassName() const override { return "TADOConnection"; }
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;
    // Connects when the stored Connected is True; an error goes to HandleError.
    void Loaded() override;

    const QString &ConnectionString() const;
    void SetConnectionString(const QString &value);
    const QString &Provider() const;
    void SetProvider(const QString &value);
    TConnectMode Mode() const;
    void SetMode(TConnectMode mode);
    bool LoginPrompt() const;
    void SetLoginPrompt(bool value);
    bool KeepConnection() const;
    void SetKeepConnection(bool value);

    bool Connected() const;
    void SetConnected(bool connected);
    // Connects, with the login prompt first when LoginPrompt is set.
    // Throws EOleException with the layer's message.
    void Open();
    // Closes every table opened through this connection, then disconnects.
    void Close();

    // The open database connection, or nullptr.
    IDbConnection *DbConnection() const;

private:
    friend class TADOTable;
    void AttachTable(TADOTable *table);
    void DetachTable(TADOTable *table);
    struct Private;
    std::unique_ptr<Private> d;
};

class TADOTable : public TDataSet
{
public:
    explicit TADOTable(TComponent *owner);
    ~TADOTable() override;
    const char *ClassName() const override { return "TADOTable"; }
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;
    // Opens when the stored Active is True; an error goes to HandleError.
    void Loaded() override;

    TADOConnection *Connection() const;
    void SetConnection(TADOConnection *connection);
    const QString &TableName() const;
    void SetTableName(const QString &name);
    TCursorType CursorType() const;
    void SetCursorType(TCursorType type);
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    // The command text sent for a table name: a name holding a space and not
    // beginning with "[" is bracketed ("a b" -> "[a b]", "o.a b" -> "o.[a b]",
    // "a b;x" -> "[a b];x").
    static QString CommandTextFor(const QString &tableName);
    // Whether the open snapshot supports position marks (bookmarks).
    bool SupportsBookmarks() const;
    // The record being edited as the database holds it now, once another
    // session changed or deleted it while it was edited (by column, long
    // values fetched); nullopt while none did, and when nothing is edited.
    std::optional<DbTheirRow> TheirRecord() const;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalCanModify() const override;
    QString InternalReadOnlyReason() override;
    int InternalRecordCount() const override;
    QVariant InternalGetValue(int row, int fieldNo) override;
    bool InternalIsNull(int row, int fieldNo) override;
    QVariant InternalPeekValue(int row, int fieldNo) override;
    int InternalPost(bool inserting, int row, const std::vector<FieldChange> &changes) override;
    void InternalDelete(int row) override;
    RowRefresh InternalRefresh(int row, const QVector<QVariant> *expected) override;
    void InternalRowShown(int row) override;
    void InternalEditRow(int row) override;

private:
    friend class TADOConnection;
    // After an update refused for a changed row: raises EWriteConflict with
    // what the database holds now, or the refusal as it came when even that
    // cannot be read.
    [[noreturn]] void RaiseWriteConflict(const EOleException &refusal, int row, const std::vector<FieldChange> &changes);
    struct Private;
    std::unique_ptr<Private> d;
};

// The login prompt a connection shows before it connects when LoginPrompt is
// set: asks for the user name and password of the connection named
// connectionName (both in-out); false cancels the connect. The window
// installs its login dialog here; while none is installed, a connection asks
// nobody and connects as it does with LoginPrompt off.
using TLoginPrompt = std::function<bool(const QString &connectionName, QString &userName, QString &password)>;
void InstallLoginPrompt(TLoginPrompt prompt);

// Registers TADOConnection, TADOTable and TDataSource with the definition reader.
void RegisterADOClasses();
