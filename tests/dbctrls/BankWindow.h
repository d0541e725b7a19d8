/*
 * Builds a bank file and a form bound to it, and lets a test compare what the controls show with
 * what the file holds. The constructor creates the bank first, because its connection string goes
 * into the form's definition, then reads the form and looks up the controls. A test opens the
 * table through the table pointer, shows the window when focus matters, works with the controls
 * and reads the result with Stored(). Errors that reach the form are collected as messages in
 * place of a box, and clicks on the picture are counted on the form. The bank outlives the form,
 * and the control pointers are valid only as long as the form's components are.
 */
#pragma once

// A small window over a temporary question bank for the data-aware control
// tests: two text editors (DBMemo1 on "Запитання", a long text, DBMemo2 on
// "А", a text of 255 characters) and the picture box DBImage1 on "Малюнок",
// all bound through DataSource1 to ADOTable1. The window is read from a
// stored definition, as the application's own window is; the table is left
// closed so that each test opens it and sees what the open raises.

#include "base/Exception.h"
#include "base/Reader.h"
#include "store/ado/ADODB.h"
#include "store/sqlite/NewBank.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/Forms.h"

#include "TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVariant>
#include <QtTest>
#include <sqlite3.h>

#include <memory>

namespace bankwindow {

class TTestForm : public TForm
{
public:
    using TForm::TForm;
    const char *ClassName() const override { return "TTestForm"; }
    TNotifyEvent FindNotifyHandler(const QString &name) override
    {
        // The definition names its click handler as text, and the reader asks the form for it
        // here. Other names get an empty handler.
        if (name == u"DBImage1Click")
            return [this](TComponent *sender) {
                ++clicks;
                lastSender = sender;
            };
        return {};
    }
    int clicks = 0;
    TComponent *lastSender = nullptr;
};

// Tests vary the question, the first answer and the picture; the remaining fields get fixed values
// so that the row is complete. By default the first answer is a null string and the picture is
// empty.
inline BankQuestion Question(const QString &text, const QString &a = QString(), const QByteArray &picture = {})
{
    BankQuestion q;
    q.question = text;
    q.a = a;
    q.b = QStringLiteral("б");
    q.c = QStringLiteral("в");
    q.d = QStringLiteral("г");
    q.answer = QStringLiteral("А");
    q.picture = picture;
    return q;
}

// Field names put into the controls' DataField, so that a test can bind a control to another
// column without a definition of its own.
struct Options
{
    QString memo1Field = QStringLiteral("Запитання");
    QString memo2Field = QStringLiteral("А");
    QString imageField = QStringLiteral("Малюнок");
};

class BankWindow
{
public:
    explicit BankWindow(const std::vector<BankQuestion> &questions, const Options &options = Options())
    {
        // A static local is initialised once per program, so creating further windows does not
        // register the classes again.
        static const bool registered = [] {
            RegisterADOClasses();
            RegisterDBCtrlsClasses();
            return true;
        }();
        (void)registered;
        bank = std::make_unique<qbtest::TempBank>(questions);
        path = bank->Path();

        form = std::make_unique<TTestForm>(nullptr);
        // Set before the definition is read. The captured pointer stays valid because the window
        // can be neither copied nor moved: it holds unique_ptr members and declares its own
        // destructor.
        form->SetErrorHandler([this](const Exception &e, TComponent *) { errors << e.Message(); });
        // The controls name DataSource1, and that names ADOTable1, before either is defined; the
        // reader resolves such references at the end. The four values are filled in by number in
        // one call, so a percent sign inside a value is not taken for a placeholder. They land
        // between single quotes and therefore must not contain one.
        const QString definition = QStringLiteral(
            "object Form1: TTestForm\n"
            "  Left = 40\n"
            "  Top = 40\n"
            "  Width = 460\n"
            "  Height = 360\n"
            "  Caption = 'Form1'\n"
            "  object DBImage1: TDBImage\n"
            "    Left = 24\n"
            "    Top = 136\n"
            "    Width = 100\n"
            "    Height = 60\n"
            "    DataField = '%3'\n"
            "    DataSource = DataSource1\n"
            "    QuickDraw = False\n"
            "    Stretch = True\n"
            "    TabOrder = 0\n"
            "    OnClick = DBImage1Click\n"
            "  end\n"
            "  object DBMemo1: TDBMemo\n"
            "    Left = 24\n"
            "    Top = 16\n"
            "    Width = 113\n"
            "    Height = 89\n"
            "    DataField = '%1'\n"
            "    DataSource = DataSource1\n"
            "    TabOrder = 1\n"
            "  end\n"
            "  object DBMemo2: TDBMemo\n"
            "    Left = 144\n"
            "    Top = 16\n"
            "    Width = 113\n"
            "    Height = 89\n"
            "    DataField = '%2'\n"
            "    DataSource = DataSource1\n"
            "    TabOrder = 2\n"
            "  end\n"
            "  object ADOConnection1: TADOConnection\n"
            "    ConnectionString = '%4'\n"
            "    LoginPrompt = False\n"
            "    Provider = 'Microsoft.Jet.OLEDB.4.0'\n"
            "  end\n"
            "  object DataSource1: TDataSource\n"
            "    DataSet = ADOTable1\n"
            "  end\n"
            "  object ADOTable1: TADOTable\n"
            "    Connection = ADOConnection1\n"
            "    TableName = 'Одна відповідь'\n"
            "  end\n"
            "end\n")
                                       .arg(options.memo1Field, options.memo2Field, options.imageField, bank->ConnectionString());
        TReader::ReadRootComponent(form.get(), definition);
        // The form owns these objects and the pointers only borrow them. A missing name or a
        // different class gives null, which the check below reports.
        table = dynamic_cast<TADOTable *>(form->FindComponent(QStringLiteral("ADOTable1")));
        memo1 = dynamic_cast<TDBMemo *>(form->FindComponent(QStringLiteral("DBMemo1")));
        memo2 = dynamic_cast<TDBMemo *>(form->FindComponent(QStringLiteral("DBMemo2")));
        image = dynamic_cast<TDBImage *>(form->FindComponent(QStringLiteral("DBImage1")));
        QVERIFY(table && memo1 && memo2 && image);
    }

    ~BankWindow()
    {
        // The components go while errors and the bank still exist. Members are destroyed in
        // reverse order, so errors would otherwise be gone before the form, and an error raised
        // while the table closes would be written to a dead list.
        if (form)
            form->DestroyComponents();
    }

    // Shows the window and waits until it is active, so that focus moves.
    bool Show()
    {
        form->Show();
        QWidget *w = form->Widget();
        QApplication::setActiveWindow(w);
        return QTest::qWaitForWindowActive(w);
    }

    // The value stored in the bank for the question numbered number (its
    // "#"), straight from the file: a QByteArray for byte data, a QString for
    // text, a null QVariant for NULL.
    QVariant Stored(int number, const QString &column) const
    {
        // A separate read-only connection sees only what has been committed, so an edit still
        // pending in the table does not show up here.
        sqlite3 *db = nullptr;
        QVariant result;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it has to be closed
            // as well.
            sqlite3_close(db);
            return QStringLiteral("<cannot open>");
        }
        // A column name cannot be bound as a parameter, so it is quoted in the statement with
        // inner quotes doubled: a"b becomes "a""b". The question number is bound.
        const QByteArray sql = QStringLiteral("SELECT \"%1\" FROM \"Одна відповідь\" WHERE \"#\" = ?")
                                   .arg(QString(column).replace(u'"', QStringLiteral("\"\"")))
                                   .toUtf8();
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(stmt, 1, number);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                switch (sqlite3_column_type(stmt, 0)) {
                case SQLITE_NULL:
                    // The result stays a null QVariant, which a test can tell from an empty text
                    // or from "<no row>".
                    break;
                case SQLITE_BLOB:
                    result = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)),
                                        sqlite3_column_bytes(stmt, 0));
                    break;
                // Integers and floating-point numbers land here too and come back as their text.
                default:
                    result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                               sqlite3_column_bytes(stmt, 0));
                    break;
                }
            } else {
                result = QStringLiteral("<no row>");
            }
        }
        // The statement has to be finalized before its connection is closed, or the close is
        // refused. Finalizing a null statement does nothing.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return result;
    }

    // Declared before the form and so destroyed after it: the file remains while the connection
    // may still be open.
    std::unique_ptr<qbtest::TempBank> bank;
    QString path;
    std::unique_ptr<TTestForm> form;
    TADOTable *table = nullptr;
    TDBMemo *memo1 = nullptr;
    TDBMemo *memo2 = nullptr;
    TDBImage *image = nullptr;
    // Messages in the order they reached the form's handler; nothing in this class clears them
    // between steps of a test.
    QStringList errors;
};

} // namespace bankwindow
