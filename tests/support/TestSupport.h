#pragma once

// Test helpers for the question store and everything above it.
//
//   TempBank bank(20);                 // a new bank with 20 questions
//   ErrorCollector root;               // collects reported errors
//   ModalAnswerer login;               // answers login dialogs in order
//   login.Login("Admin", "");  login.CancelLogin();
//   ... something that connects ...
//   QCOMPARE(login.Logins(), 2);
//   QCOMPARE(root.Messages(), QStringList{...});
//   BankTable t(bank);                 // connection, table and data source on it
//   t.table->Open();  t.F("А")->AsString();

#include "ModalAnswerer.h"
#include "base/Component.h"
#include "store/ado/ADODB.h"
#include "store/sqlite/NewBank.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace qbtest {

// The message of the error f raises, or "(no error)".
QString ErrorOf(const std::function<void()> &f);

// The question SampleQuestion(i, ...) gives: question text "Питання <i+1>: ..."
// (about 200 characters with longText), options "Варіант А <i+1>" ..., answer
// one of А/Б/В/Г, and with picture a small valid 24-bit bitmap (pictureBytes
// bytes of pixel data or more when given).
BankQuestion SampleQuestion(int index, bool picture = false, bool longText = false, int pictureBytes = 0);

// A bank in a temporary folder, removed with the object. Every
// pictureEvery-th question (0: none) has a picture.
class TempBank
{
public:
    explicit TempBank(int questions = 3, int pictureEvery = 0);
    // A bank of the given questions.
    explicit TempBank(const std::vector<BankQuestion> &questions);
    QString Path() const { return m_path; }
    QString Dir() const { return m_dir.path(); }
    // "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<Path()>;Persist Security Info=False"
    // with extra appended (e.g. "Busy Timeout=200").
    QString ConnectionString(const QString &extra = QString()) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A root component (class name "TErrorCollector", so definitions can name
// it) whose error handler collects every reported error.
class ErrorCollector : public TComponent
{
public:
    ErrorCollector();
    const char *ClassName() const override { return "TErrorCollector"; }
    const QStringList &Messages() const { return m_messages; }
    const QStringList &ClassNames() const { return m_classes; }
    void Clear();

private:
    QStringList m_messages;
    QStringList m_classes;
};

// A connection, a table and a data source on a bank, wired as the window
// wires them ("ADOConnection1", "ADOTable1" and "DataSource1" under a root
// named "Form1" that collects the errors), without the login prompt. Nothing
// is connected or opened.
class BankTable
{
public:
    explicit BankTable(const QString &connectionString, const QString &tableName = QStringLiteral("Одна відповідь"));
    explicit BankTable(const TempBank &bank, const QString &tableName = QStringLiteral("Одна відповідь"));
    TField *F(const QString &name) const { return table->FieldByName(name); }
    // Closes the table and opens it again (a fresh snapshot).
    void Reopen();

    ErrorCollector root;
    TADOConnection *connection;
    TADOTable *table;
    TDataSource *source;
};

// A control bound to one field, as the text editors are: what it shows, and
// how often it was told to show its field.
struct ShownField
{
    ShownField(TDataSource *source, const QString &name);
    ~ShownField();
    ShownField(const ShownField &) = delete;
    ShownField &operator=(const ShownField &) = delete;

    TFieldDataLink link;
    QString shown;
    int told = 0;
};

// A definition with a connection, a data source and a table, as the main
// window stores them, for a root of class TErrorCollector.
QString StoreDefinition(const QString &connectionString, const QString &tableName = QStringLiteral("Одна відповідь"),
                        bool connected = true, bool active = true);

} // namespace qbtest
