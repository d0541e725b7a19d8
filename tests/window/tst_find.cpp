// The window's find box: Ctrl+F opens it, the text typed finds the next
// record from the current one on whose question or options hold it (letter
// case ignored, Cyrillic too), Enter the one after, round to the first;
// Escape closes it. The window works while it is open, and a search through
// many rows runs in slices of the event loop.

#include "WindowFixture.h"

#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"
#include "ui/controls/FindBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

class tst_Find : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    void Open(int questions)
    {
        f = std::make_unique<WindowFixture>(questions);
        QVERIFY(f->BuildActive());
    }
    QLineEdit *Line() const { return qobject_cast<QLineEdit *>(Form1->Find()->Editor()); }
    // Ctrl+F from the grid, then the text typed as key presses.
    void Find(const QString &text)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(Form1->Find()->IsOpen());
        QCOMPARE(QApplication::focusWidget(), Line());
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(Line(), &press);
        }
        WaitForTheSearch();
    }
    void WaitForTheSearch() { QTRY_VERIFY(Form1->Find()->Status() != QStringLiteral("Searching\u2026")); }
    int RecNo() const { return Form1->ADOTable1->RecNo(); }

private slots:
    void cleanup() { f.reset(); }

    // Questions "Питання i: скільки буде i + i?", options 2i, 2i + 1, i and
    // "не знаю".
    void theTextTypedFindsTheNextRecordHoldingIt_data()
    {
        QTest::addColumn<int>("start");  // the current record before Ctrl+F
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found");  // 0: not found, the record stays
        QTest::newRow("question, other letter case") << 1 << QStringLiteral("пИТАННЯ 7") << 7;
        QTest::newRow("the current record first") << 4 << QStringLiteral("скільки") << 4;
        QTest::newRow("an option") << 1 << QStringLiteral("11") << 5;
        QTest::newRow("round past the last") << 9 << QStringLiteral("Питання 2:") << 2;
        QTest::newRow("the last option") << 3 << QStringLiteral("НЕ ЗНАЮ") << 3;
        QTest::newRow("nowhere") << 6 << QStringLiteral("квадрат") << 0;
    }
    void theTextTypedFindsTheNextRecordHoldingIt()
    {
        QFETCH(int, start);
        QFETCH(QString, text);
        QFETCH(int, found);
        Open(12);
        Form1->ADOTable1->SetRecNo(start);
        Find(text);
        QCOMPARE(RecNo(), found ? found : start);
        QCOMPARE(Form1->Find()->Status(), found ? QString() : QStringLiteral("Not found"));
        QCOMPARE(f->answers.BoxTexts(), QStringList());
    }

    void enterFindsTheNextOneRoundToTheFirst()
    {
        Open(4);
        Find(QStringLiteral("знаю"));
        QCOMPARE(RecNo(), 1);
        for (int expected : {2, 3, 4, 1, 2}) {
            QTest::keyClick(Line(), Qt::Key_Return);
            WaitForTheSearch();
            QCOMPARE(RecNo(), expected);
        }
        QCOMPARE(QApplication::focusWidget(), Line());
        // The editors show the record found.
        QCOMPARE(Form1->DBMemo1->Text(), QStringLiteral("Питання 2: скільки буде 2 + 2?"));
    }

    void escapeClosesTheBoxAndTheFocusGoesBack()
    {
        Open(3);
        Find(QStringLiteral("3 + 3"));
        QCOMPARE(RecNo(), 3);
        QTest::keyClick(Line(), Qt::Key_Escape);
        QVERIFY(!Form1->Find()->IsOpen());
        QCOMPARE(QApplication::focusWidget(), Form1->DBGrid1->Widget());
        QCOMPARE(RecNo(), 3);
        // Ctrl+F again: the box holds the last text, selected.
        QTest::keyClick(Form1->DBGrid1->Widget(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(Form1->Find()->IsOpen());
        QCOMPARE(Line()->selectedText(), QStringLiteral("3 + 3"));
    }

    // The box is not modal: the grid moves and edits while it is open, and a
    // pending change is written by the move to the record found.
    void theWindowWorksWhileTheBoxIsOpen()
    {
        Open(6);
        Find(QStringLiteral("Питання 2"));
        QCOMPARE(RecNo(), 2);
        QTest::keyClick(Form1->DBGrid1->Widget(), Qt::Key_Down);
        QCOMPARE(RecNo(), 3);
        QVERIFY(Form1->Find()->IsOpen());
        Form1->ADOTable1->Edit();
        Form1->ADOTable1->FieldByName(QStringLiteral("Г"))->SetAsString(QStringLiteral("може"));
        Line()->setFocus();
        Line()->setText(QStringLiteral("Питання 5"));
        QTest::keyClick(Line(), Qt::Key_Return);
        WaitForTheSearch();
        QCOMPARE(RecNo(), 5);
        QCOMPARE(f->Column(QStringLiteral("Г")).at(2), QStringLiteral("може"));
    }

    // Many rows: the search gives the event loop its turns (the window is
    // painted, other events served) until it ends.
    void aSearchThroughManyRowsRunsInSlices()
    {
        Open(20000);
        int turns = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
        ticker.start(0);
        Find(QStringLiteral("квадрат"));
        ticker.stop();
        QCOMPARE(Form1->Find()->Status(), QStringLiteral("Not found"));
        QCOMPARE(RecNo(), 1);
        QVERIFY2(turns > 2, qPrintable(QString::number(turns)));
    }
};

QTEST_MAIN(tst_Find)
#include "tst_find.moc"
