#pragma once

// Test helpers for the question store and everything above it.
//
//   TempBank bank(20);                 // a new bank with 20 questions
//   ErrorCollector root;               // collects reported errors
//   LoginResponder login;              // answers login dialogs in order
//   login.Ok("Admin", "");  login.Cancel();
//   ... something that connects ...
//   QCOMPARE(login.PromptCount(), 2);
//   QCOMPARE(root.Messages(), QStringList{...});
//   BankTable t(bank);                 // connection, table and data source on it
//   t.table->Open();  t.F("А")->AsString();

#include "base/Component.h"
#include "store/ado/ADODB.h"
#include "store/sqlite/NewBank.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace qbtest {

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

// Answers "Database Login" dialogs in the order the answers were queued,
// from a timer, by finding QApplication::activeModalWidget(). A dialog with
// no answer queued is cancelled and counted as unexpected.
class LoginResponder : public QObject
{
public:
    LoginResponder();
    ~LoginResponder() override;
    void Ok(const QString &userName, const QString &password);
    void Cancel();
    int PromptCount() const { return m_prompts; }
    int UnexpectedCount() const { return m_unexpected; }
    // What the last dialog showed when it was answered.
    QString LastDatabaseName() const { return m_lastDatabase; }
    QString LastUserNameShown() const { return m_lastUser; }
    QString LastFocusName() const { return m_lastFocus; } // "UserName" or "Password"

private:
    void Poll();
    struct Answer
    {
        bool ok;
        QString user, password;
    };
    QList<Answer> m_answers;
    int m_prompts = 0;
    int m_unexpected = 0;
    QString m_lastDatabase, m_lastUser, m_lastFocus;
    QObject *m_lastDialog = nullptr;
    QTimer *m_timer;
};

// A definition with a connection, a data source and a table, as the main
// window stores them, for a root of class TErrorCollector.
QString StoreDefinition(const QString &connectionString, const QString &tableName = QStringLiteral("Одна відповідь"),
                        bool connected = true, bool active = true);

} // namespace qbtest
