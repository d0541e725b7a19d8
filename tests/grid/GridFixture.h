#pragma once

// A grid on a real temporary SQLite bank: the connection (no login prompt),
// the question table, the data source and a grid with the window's eight
// columns at the widths the window gives them, shown in a plain top-level
// window next to a line edit that can take the focus away from the grid.

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/sqlite/NewBank.h"
#include "store/dataset/DB.h"
#include "ui/Unit1.h"
#include "ui/controls/DBGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

namespace gridtest {

inline const QStringList &WindowColumns()
{
    static const QStringList names = {
        QStringLiteral("#"), QStringLiteral("Запитання"), QStringLiteral("А"), QStringLiteral("Б"),
        QStringLiteral("В"), QStringLiteral("Г"), QStringLiteral("Відповідь"), QStringLiteral("Малюнок"),
    };
    return names;
}

// The widths the window gives its columns at creation.
inline const QList<int> &WindowWidths()
{
    static const QList<int> widths(TForm1::FixedColumnWidths.begin(), TForm1::FixedColumnWidths.end());
    return widths;
}

inline std::vector<BankQuestion> Questions(int count)
{
    std::vector<BankQuestion> rows;
    for (int i = 0; i < count; ++i) {
        BankQuestion q;
        q.question = QStringLiteral("Питання %1").arg(i);
        q.a = QStringLiteral("a%1").arg(i);
        q.b = QStringLiteral("b%1").arg(i);
        q.c = QStringLiteral("c%1").arg(i);
        q.d = QStringLiteral("d%1").arg(i);
        q.answer = QStringLiteral("А");
        rows.push_back(q);
    }
    return rows;
}

// Runs SQL on a bank file directly (fixtures and checks behind the grid's back).
inline void Exec(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

inline int CountRows(const QString &path, const QString &table = QStringLiteral("Одна відповідь"))
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return -1;
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table).toUtf8();
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

class Fixture
{
public:
    // A bank made by the bank maker with `rows` questions.
    explicit Fixture(int rows)
    {
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("bank.sqlite"));
        CreateBank(path, Questions(rows));
    }
    // A bank of one's own: `schema` creates the table, `fill` fills it.
    Fixture(const QString &schema, const QString &fill)
    {
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("bank.sqlite"));
        Exec(path, schema);
        if (!fill.isEmpty())
            Exec(path, fill);
    }

    // Builds the components and shows the grid; columns as given.
    void Open(const QStringList &columnNames = WindowColumns(), const QList<int> &widths = WindowWidths(),
              const QString &tableName = QStringLiteral("Одна відповідь"))
    {
        root = std::make_unique<TComponent>(nullptr);
        root->SetName(QStringLiteral("Form1"));
        root->SetErrorHandler([this](const Exception &e, TComponent *) { errors << e.Message(); });
        grid = new TDBGrid(root.get());
        grid->SetName(QStringLiteral("DBGrid1"));
        connection = new TADOConnection(root.get());
        connection->SetName(QStringLiteral("ADOConnection1"));
        source = new TDataSource(root.get());
        source->SetName(QStringLiteral("DataSource1"));
        table = new TADOTable(root.get());
        table->SetName(QStringLiteral("ADOTable1"));

        for (int i = 0; i < columnNames.size(); ++i) {
            TColumn *c = grid->Columns()->Add();
            c->SetFieldName(columnNames[i]);
        }
        connection->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(path));
        connection->SetProvider(QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
        connection->SetLoginPrompt(false);
        table->SetConnection(connection);
        table->SetTableName(tableName);
        source->SetDataSet(table);
        grid->SetDataSource(source);
        table->Open();
        for (int i = 0; i < widths.size() && i < grid->Columns()->Count(); ++i)
            grid->Columns()->Items(i)->SetWidth(widths[i]);

        window = std::make_unique<QWidget>();
        window->resize(800, 300);
        grid->Widget()->setParent(window.get());
        grid->SetBounds(16, 16, 730, 225);
        other = new QLineEdit(window.get());
        other->setGeometry(16, 250, 200, 20);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        grid->Widget()->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY(grid->Widget()->hasFocus());
    }

    ~Fixture()
    {
        if (window)
            grid->Widget()->setParent(nullptr);
        root.reset();
        window.reset();
    }

    QWidget *W() const { return grid->Widget(); }
    QLineEdit *Editor() const { return W()->findChild<QLineEdit *>(); }
    bool EditorVisible() const { return Editor() && Editor()->isVisible(); }
    QWidget *Focus() const { return QApplication::focusWidget() ? QApplication::focusWidget() : W(); }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TComponent> root;
    std::unique_ptr<QWidget> window;
    TDBGrid *grid = nullptr;
    TADOConnection *connection = nullptr;
    TDataSource *source = nullptr;
    TADOTable *table = nullptr;
    QLineEdit *other = nullptr;
    QStringList errors;
};

// Geometry as the grid is laid out: 2-pixel frame, 11-pixel indicator,
// 1-pixel lines; x of the grid line after column i (first column at left).
inline int LineX(const QList<int> &widths, int column)
{
    int x = 2 + 11 + 1;
    for (int i = 0; i <= column; ++i)
        x += widths[i] + 1;
    return x - 1;
}

} // namespace gridtest
