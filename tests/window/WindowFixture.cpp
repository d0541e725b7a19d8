/*
 * Makes a bank file of generated questions, builds the main window on it and reads the file back
 * without going through the window. DefinitionFor puts a bank's path into the stored definition,
 * and Build makes the global Form1 from such a text; BuildShown and BuildActive also wait for the
 * window and give null if the wait fails. Build destroys the former Form1 first, and the
 * destructor destroys the last one.
 */
#include "WindowFixture.h"

#include "app/Application.h"
#include "store/sqlite/NewBank.h"
#include "ui/Unit1.h"
#include "ui/controls/DBGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <sqlite3.h>

void TypeText(QWidget *w, const QString &text)
{
    for (QChar ch : text) {
        // The character travels as the event's text, with no key code except for the space, so
        // letters of any alphabet can be typed. sendEvent returns after the widget has handled the
        // event.
        QKeyEvent press(QEvent::KeyPress, ch == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, ch == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

WindowFixture::WindowFixture(int questions)
{
    std::vector<BankQuestion> rows;
    for (int i = 0; i < questions; ++i) {
        BankQuestion q;
        q.question = QStringLiteral("Питання %1: скільки буде %1 + %1?").arg(i + 1);
        // For i = 1 the options are 4, 5 and 2, so "А" holds the right sum of 2 + 2.
        q.a = QString::number(2 * (i + 1));
        q.b = QString::number(2 * (i + 1) + 1);
        q.c = QString::number(i + 1);
        q.d = QStringLiteral("не знаю");
        q.answer = QStringLiteral("А");
        // Indexes 0, 3, 6 have a picture, which are the records 1, 4, 7.
        if (i % 3 == 0)
            q.picture = MakeBitmap24(8, 4, [i](int x, int y) { return quint32((x * 30) << 16 | (y * 60) << 8 | (i * 40 & 0xFF)); });
        rows.push_back(q);
    }
    CreateBank(BankPath(), rows);
}

WindowFixture::~WindowFixture() { Destroy(); }

QString WindowFixture::BankPath() const { return dir.filePath(QStringLiteral("Питання.mdb")); }

QString WindowFixture::Definition() const { return DefinitionFor(BankPath()); }

QString WindowFixture::DefinitionFor(const QString &path)
{
    QString text = TForm1::StoredDefinition();
    text.replace(QStringLiteral("D:\\del\\4\\Питання.mdb"), path);
    return text;
}

TForm1 *WindowFixture::Build(const QString &definition)
{
    Destroy();
    TApplication::BuildForm(Form1, static_cast<TComponent *>(Application), definition);
    return Form1;
}

TForm1 *WindowFixture::BuildShown(const QString &definition)
{
    TForm1 *form = Build(definition);
    form->Show();
    return QTest::qWaitForWindowExposed(form->Widget()) ? form : nullptr;
}

TForm1 *WindowFixture::BuildActive()
{
    TForm1 *form = Build();
    form->Show();
    if (!QTest::qWaitForWindowActive(form->Widget()))
        return nullptr;
    QWidget *grid = form->DBGrid1->Widget();
    // An active window may not have given the grid its focus yet, so this waits for that too
    // before keys are sent.
    return QTest::qWaitFor([grid] { return QApplication::focusWidget() == grid; }) ? form : nullptr;
}

void WindowFixture::Destroy()
{
    if (Form1) {
        TForm1 *form = Form1;
        // Cleared before the teardown, so that code run by it finds null in the global and not a
        // form half destroyed.
        Form1 = nullptr;
        form->DestroyComponents();
        delete form;
    }
}

QStringList WindowFixture::Column(const QString &name) const
{
    QStringList out;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(BankPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QString sql = QStringLiteral("SELECT \"%1\" FROM \"Одна відповідь\" ORDER BY \"#\"").arg(name);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        // NULL is written as "<null>" to keep it apart from an empty text.
        while (sqlite3_step(st) == SQLITE_ROW)
            out << (sqlite3_column_type(st, 0) == SQLITE_NULL ? QStringLiteral("<null>")
                                                               : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))));
    }
    // Finalize comes before close, because sqlite3_close refuses a connection that still has a
    // statement. Both accept null, so a failed prepare needs no path of its own.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

QByteArray WindowFixture::Picture(int number) const
{
    QByteArray out;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(BankPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT \"Малюнок\" FROM \"Одна відповідь\" WHERE \"#\" = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(st, 1, number);
        // A missing record and a NULL picture both give an empty array.
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            out = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}
