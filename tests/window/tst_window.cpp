// The question editor window as the application builds it: the login
// prompts and error boxes of start-up, the components at their stored
// places, the edit road from the editors to the bank, and the end.

#include "WindowFixture.h"

#include "app/Application.h"
#include "store/ado/ADODB.h"
#include "store/db/ConnectionString.h"
#include "store/dataset/DB.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"
#include "ui/controls/Dialogs.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <sqlite3.h>

namespace {

// Builds the question text the fixture's bank holds in record n, counted from 1: for 1 it is
// "Питання 1: скільки буде 1 + 1?". The placeholder stands three times and arg fills them all.
QString NthRecordQuestion(int n) { return QStringLiteral("Питання %1: скільки буде %1 + %1?").arg(n); }

// Replaces the first occurrence only. When `from` is absent the check marks the test as failed but
// returns from this helper alone, so the caller goes on with the text unchanged.
void ReplaceOnce(QString &text, const QString &from, const QString &to)
{
    const qsizetype at = text.indexOf(from);
    QVERIFY2(at >= 0, qPrintable(from));
    text.replace(at, from.size(), to);
}

} // namespace

class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void startsWithOnePromptAndTheFirstRecordCurrent()
    {
        WindowFixture f;
        TForm1 *form = f.Build();
        // The list holds prompts and boxes in the order they came, so equality with a single login
        // entry also proves that no error box appeared.
        QCOMPARE(f.answers.seen, QStringList{QStringLiteral("login:ADOConnection1|")});
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(form->ADOTable1->RecNo(), 1);
        QCOMPARE(form->ADOTable1->RecordCount(), 5);
        QCOMPARE(form->DBMemo1->Text(), NthRecordQuestion(1));
        QCOMPARE(form->DBMemo2->Text(), QStringLiteral("2"));
        // Building does not show the window; the application does.
        QVERIFY(!form->Widget()->isVisible());
    }

    // A bank named on the command line: the stored definition with that
    // file as the connection's data source, whatever the stored one names.
    void aConnectionStringGivenAtConstructionReplacesTheStoredOne()
    {
        // Four records instead of the default five, so the count below tells this bank from a
        // default one.
        WindowFixture f(4);
        QString cs;
        QVERIFY(BankConnectionString(f.BankPath(), cs));
        Form1 = nullptr;
        // The definition is the stored one, not the fixture's, so the path of the test bank comes
        // in through `cs` alone.
        TApplication::BuildForm(Form1, static_cast<TComponent *>(Application), TForm1::StoredDefinition(), cs);
        QCOMPARE(f.answers.seen, QStringList{QStringLiteral("login:ADOConnection1|")});
        QCOMPARE(f.answers.BoxTexts(), QStringList());
        QCOMPARE(Form1->ADOConnection1->ConnectionString(), cs);
        QCOMPARE(Form1->ADOTable1->State(), dsBrowse);
        QCOMPARE(Form1->ADOTable1->RecordCount(), 4);
        QCOMPARE(Form1->DBMemo1->Text(), NthRecordQuestion(1));
    }

    void componentsAreMadeInStoredOrderAtTheirPlaces()
    {
        WindowFixture f;
        TForm1 *form = f.Build();
        QStringList names;
        for (int i = 0; i < form->ComponentCount(); ++i)
            names << form->Components(i)->Name();
        // Creation order, with the visual controls first and the connection, data source, table
        // and dialog after them, as in the stored definition.
        QCOMPARE(names, (QStringList{"DBGrid1", "DBImage1", "DBMemo1", "DBMemo2", "DBMemo3", "DBMemo4", "DBMemo5",
                                     "ADOConnection1", "DataSource1", "ADOTable1", "OpenDialog1"}));
        QCOMPARE(form->Caption(), QStringLiteral("Form1"));
        QCOMPARE(QRect(form->Left(), form->Top(), form->Width(), form->Height()), QRect(199, 52, 837, 567));
        QCOMPARE(QRect(form->DBGrid1->Left(), form->DBGrid1->Top(), form->DBGrid1->Width(), form->DBGrid1->Height()),
                 QRect(16, 16, 730, 225));
        QCOMPARE(QRect(form->DBImage1->Left(), form->DBImage1->Top(), form->DBImage1->Width(), form->DBImage1->Height()),
                 QRect(24, 336, 697, 161));
        QVERIFY(form->DBImage1->Stretch());
        for (TDBMemo *m : {form->DBMemo1, form->DBMemo2, form->DBMemo3, form->DBMemo4, form->DBMemo5}) {
            QCOMPARE(m->Top(), 240);
            QCOMPARE(m->Height(), 89);
            // The control's own numbers and the Qt widget's geometry are compared, since either
            // could be right without the other.
            QCOMPARE(m->Widget()->geometry(), QRect(m->Left(), m->Top(), m->Width(), m->Height()));
        }
        QCOMPARE(form->DBGrid1->Columns()->Count(), 8);
        QCOMPARE(form->DBGrid1->Columns()->Items(7)->FieldName(), QStringLiteral("Малюнок"));
        // The data-aware controls all see the one data source.
        QCOMPARE(form->DBGrid1->DataSource(), form->DataSource1);
        QCOMPARE(form->DBMemo3->DataSource(), form->DataSource1);
        QCOMPARE(form->DataSource1->DataSet(), static_cast<TDataSet *>(form->ADOTable1));
    }

    void failedConnectsPromptTwiceThenTheWindowComesWithTheTableClosed_data()
    {
        // A script entry is split at the first slash: "Admin/" is the user Admin with an empty
        // password, and "/" leaves both empty.
        QTest::addColumn<QStringList>("script"); // per prompt: "cancel" or "user/password"
        // One box per failed attempt, so a success at the second prompt leaves 1 and two failures
        // leave 2.
        QTest::addColumn<int>("boxes");
        QTest::addColumn<bool>("open");
        QTest::newRow("cancel both") << QStringList{"cancel", "cancel"} << 2 << false;
        QTest::newRow("cancel then OK") << QStringList{"cancel", "Admin/"} << 1 << true;
        QTest::newRow("wrong password twice") << QStringList{"Admin/secret", "admin/x"} << 2 << false;
        QTest::newRow("unknown user then empty user") << QStringList{"teacher/", "/"} << 1 << true;
    }
    void failedConnectsPromptTwiceThenTheWindowComesWithTheTableClosed()
    {
        QFETCH(QStringList, script);
        QFETCH(int, boxes);
        QFETCH(bool, open);
        WindowFixture f;
        // The answers are queued before Build, because the prompts come up and are answered inside
        // that call.
        for (const QString &s : script) {
            if (s == u"cancel")
                f.answers.CancelLogin();
            else
                f.answers.Login(s.section(u'/', 0, 0), s.section(u'/', 1));
        }
        TForm1 *form = f.Build();
        // Two prompts in every row: the first failure does not end start-up, and the table's
        // opening depends on the second attempt.
        QCOMPARE(f.answers.Logins(), 2);
        QCOMPARE(f.answers.Boxes(), boxes);
        for (const QString &text : f.answers.BoxTexts())
            QVERIFY2(text.endsWith(u'.'), qPrintable(text));
        // Only rows that begin with a refused name or password are held to this text; a cancelled
        // prompt is left out.
        if (script.first() != u"cancel")
            QCOMPARE(f.answers.BoxTexts().first(), QStringLiteral("Not a valid account name or password."));
        // Boxes are captioned with the application title.
        QVERIFY(f.answers.seen.filter(u"box:"_qs).filter(QStringLiteral("box:%1|").arg(Application->Title())).size() == boxes);
        QCOMPARE(form->ADOTable1->Active(), open);
        // FormCreate ran in either case.
        QCOMPARE(form->DBGrid1->Width(), 730);
        QCOMPARE(form->DBMemo1->Left(), 50);
        // With the table closed there is no record to show, so the editor is empty.
        if (!open)
            QCOMPARE(form->DBMemo1->Text(), QString());
    }

    void missingBankFailsAfterThePromptBothTimes()
    {
        WindowFixture f;
        QString def = f.Definition();
        const QString missing = f.dir.filePath(QStringLiteral("нема.mdb"));
        ReplaceOnce(def, f.BankPath(), missing);
        TForm1 *form = f.Build(def);
        // Prompt, box, prompt, box: the file is looked for only after the login has been answered,
        // and each box names the missing path.
        QCOMPARE(f.answers.seen.size(), 4);
        QVERIFY(f.answers.seen[0].startsWith(u"login:"));
        QVERIFY2(f.answers.seen[1].contains(missing), qPrintable(f.answers.seen[1]));
        QVERIFY(f.answers.seen[2].startsWith(u"login:"));
        QVERIFY(f.answers.seen[3].contains(missing));
        QVERIFY(!form->ADOTable1->Active());
        // A plain sqlite3_open creates a file that is not there, so this guards against a failed
        // connect leaving an empty bank behind.
        QVERIFY(!QFile::exists(missing));
    }

    void editorBoundToAMissingFieldIsReportedAndTheTableStaysOpen()
    {
        WindowFixture f;
        QString def = f.Definition();
        // Matches the editor's DataField and not the grid column, whose line in the definition
        // reads FieldName.
        ReplaceOnce(def, QStringLiteral("DataField = 'Запитання'"), QStringLiteral("DataField = 'X'"));
        TForm1 *form = f.Build(def);
        QCOMPARE(f.answers.BoxTexts(), QStringList{QStringLiteral("DBMemo1: Field 'X' not found.")});
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        // The failure stays with the one editor: its neighbour is bound and shows the first
        // record's value.
        QCOMPARE(form->DBMemo2->Text(), QStringLiteral("2"));
    }

    void errorInFormCreateIsReportedAndTheWindowStillOpens()
    {
        WindowFixture f;
        QString def = f.Definition();
        // A grid with only its first three columns: FormCreate fails on the fourth.
        const qsizetype from = def.indexOf(QStringLiteral("      item\n        Expanded = False\n        FieldName = 'Б'"));
        // Searched from `from` onwards, so it finds the end of the last column item, which also
        // closes the collection.
        const qsizetype to = def.indexOf(QStringLiteral("      end>"), from);
        QVERIFY(from > 0 && to > from);
        // "...end" of the А item, then ">" and what followed the collection.
        def = def.left(from - 1) + u'>' + def.mid(to + qsizetype(strlen("      end>")));
        // The columns left are "#", "Запитання" and "А" at positions 0 to 2, so the first access
        // to position 3 raises the error.
        TForm1 *form = f.Build(def);
        QCOMPARE(form->DBGrid1->Columns()->Count(), 3);
        QCOMPARE(f.answers.Boxes(), 1);
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        // The widths set before the error stay.
        QCOMPARE(form->DBGrid1->Columns()->Items(1)->Width(), 300);
    }

    void editIsWrittenWhenTheRecordIsLeft()
    {
        WindowFixture f;
        TForm1 *form = f.BuildShown();
        QVERIFY(form);
        QWidget *editor = form->DBMemo1->Widget();
        editor->setFocus();
        // Ctrl+End puts the caret behind the last character, so the typed text is appended and the
        // expected value is simply the question plus " Ще".
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        TypeText(editor, QStringLiteral(" Ще"));
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        // Typing has changed only the record in memory; the bank is read here to show that nothing
        // is written yet.
        QCOMPARE(f.Column(QStringLiteral("Запитання")).first(), NthRecordQuestion(1));
        form->DBGrid1->Widget()->setFocus();
        // Moving to the next record is what posts the edit: the table returns to browsing and the
        // bank gets the new text.
        QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Down);
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(form->ADOTable1->RecNo(), 2);
        QCOMPARE(f.Column(QStringLiteral("Запитання")).first(), NthRecordQuestion(1) + QStringLiteral(" Ще"));
        QCOMPARE(f.answers.Boxes(), 0);
    }

    void destroyingTheWindowDropsThePendingEdit()
    {
        WindowFixture f;
        TForm1 *form = f.BuildShown();
        QVERIFY(form);
        QWidget *editor = form->DBMemo1->Widget();
        editor->setFocus();
        TypeText(editor, QStringLiteral("зайве "));
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        // Destroys the form without closing it, in contrast to the Close test below. `form` and
        // `editor` dangle from here on, and only the fixture may be used.
        f.Destroy();
        QCOMPARE(f.Column(QStringLiteral("Запитання")).first(), NthRecordQuestion(1));
        QCOMPARE(f.answers.Boxes(), 0);
    }

    void closingTheWindowWritesThePendingEditWithoutAQuestion()
    {
        WindowFixture f;
        TForm1 *form = f.BuildShown();
        QVERIFY(form);
        QWidget *editor = form->DBMemo1->Widget();
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        TypeText(editor, QStringLiteral(" Ще"));
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        // Close posts the pending edit itself. The test queues no answer, and the box count at the
        // end shows that none was needed.
        form->Close();
        QVERIFY(!form->Widget()->isVisible());
        QCOMPARE(f.Column(QStringLiteral("Запитання")).first(), NthRecordQuestion(1) + QStringLiteral(" Ще"));
        QCOMPARE(f.answers.Boxes(), 0);
    }

    void closingWithoutAChangeClosesAtOnce_data()
    {
        QTest::addColumn<bool>("newRecord");
        QTest::newRow("an edit with no change") << false;
        QTest::newRow("an untouched new record") << true;
    }
    void closingWithoutAChangeClosesAtOnce()
    {
        QFETCH(bool, newRecord);
        WindowFixture f;
        TForm1 *form = f.BuildShown();
        QVERIFY(form);
        // The whole column is kept, not just the first value, so a blank row written for the new
        // record would show as an extra entry.
        const QStringList before = f.Column(QStringLiteral("Запитання"));
        // Both calls leave the browse state without changing a value, which is the case Close has
        // to tell apart from a real edit.
        if (newRecord)
            form->ADOTable1->Append();
        else
            form->ADOTable1->Edit();
        form->Close();
        QVERIFY(!form->Widget()->isVisible());
        QCOMPARE(f.Column(QStringLiteral("Запитання")), before);
        QCOMPARE(f.answers.Boxes(), 0);
    }

    void aRefusedWriteOnCloseKeepsTheWindowOpen_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("escape"); // dealt with by Escape instead of removing the cause
        QTest::newRow("locked, then unlocked") << QStringLiteral("lock") << false;
        QTest::newRow("locked, then Escape") << QStringLiteral("lock") << true;
        QTest::newRow("changed by another program, then Escape") << QStringLiteral("conflict") << true;
    }
    void aRefusedWriteOnCloseKeepsTheWindowOpen()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, escape);
        WindowFixture f;
        QString definition = f.Definition();
        // The setting is put right behind the path in the connection string. It keeps the wait for
        // the lock short, so the refused write fails quickly.
        ReplaceOnce(definition, f.BankPath(), f.BankPath() + QStringLiteral(";Busy Timeout=100"));
        TForm1 *form = f.BuildShown(definition);
        QVERIFY(form);
        QWidget *editor = form->DBMemo1->Widget();
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        TypeText(editor, QStringLiteral(" Ще"));

        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(f.BankPath().toUtf8().constData(), &other), SQLITE_OK);
        const QString changed = QStringLiteral("змінено іншою програмою");
        if (refusal == u"lock") {
            // The exclusive transaction stays open on this second connection, so the form's write
            // is refused until the ROLLBACK further down.
            QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            // Changes the very record being edited, after the form has read it. The statement
            // commits by itself, so no lock remains and the refusal comes from the differing
            // value.
            const QByteArray sql = QStringLiteral("UPDATE \"Одна відповідь\" SET \"Запитання\" = '%1' WHERE \"#\" = 1").arg(changed).toUtf8();
            QCOMPARE(sqlite3_exec(other, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        // A conflict's error box is followed by the write-conflict box: here
        // its typing is kept and then dropped by Escape.
        const int boxes = refusal == u"conflict" ? 2 : 1;
        // Queued before Close, since both boxes come up inside that call: "OK" goes to the error
        // box and "Keep editing" to the write-conflict box.
        if (refusal == u"conflict") {
            f.answers.Answer(QStringLiteral("OK"));
            f.answers.Answer(QStringLiteral("Keep editing"));
        }
        form->Close();
        // The error box came, and the window stays with the typed values.
        QCOMPARE(f.answers.Boxes(), boxes);
        if (refusal == u"conflict")
            QCOMPARE(f.answers.records.last().caption, QStringLiteral("Write Conflict"));
        QVERIFY(form->Widget()->isVisible());
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        QCOMPARE(form->DBMemo1->Text(), NthRecordQuestion(1) + QStringLiteral(" Ще"));
        // Frees the bank before the second Close. In the conflict case no transaction is open and
        // there is nothing to roll back.
        if (refusal == u"lock")
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);

        if (escape) {
            form->DBGrid1->Widget()->setFocus();
            // Escape in the grid cancels the edit, so the Close that follows has nothing to write.
            QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Escape);
            QCOMPARE(form->ADOTable1->State(), dsBrowse);
        }
        form->Close();
        QVERIFY(!form->Widget()->isVisible());
        // Still the count from the first attempt: the second Close raised no further box.
        QCOMPARE(f.answers.Boxes(), boxes);
        // Locked and escaped leaves the original question, a conflict and Escape leave the other
        // program's text, and a lock that went away lets the typed text through.
        const QString expected = escape ? (refusal == u"lock" ? NthRecordQuestion(1) : changed)
                                        : NthRecordQuestion(1) + QStringLiteral(" Ще");
        QCOMPARE(f.Column(QStringLiteral("Запитання")).first(), expected);
    }

    void theGridCellEditorKeepsATextStoredLongerThanItsField()
    {
        // "А" is declared VARCHAR(255); another program stored 300 characters.
        WindowFixture f;
        // SQLite does not enforce the declared length, so all 300 characters are stored. The two
        // halves differ, which makes a text cut at 255 or changed in the middle visible.
        const QString stored = QString(150, u'а') + QString(150, u'б');
        {
            // This connection is closed before the form is built, so it holds no lock and the form
            // reads the long value from the start.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(f.BankPath().toUtf8().constData(), &db), SQLITE_OK);
            sqlite3_stmt *st = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db, "UPDATE \"Одна відповідь\" SET \"А\" = ? WHERE \"#\" = 1", -1, &st, nullptr), SQLITE_OK);
            const QByteArray utf8 = stored.toUtf8();
            sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        // The window has to be active, because QApplication::focusWidget() is used below to find
        // the cell editor.
        TForm1 *form = f.BuildActive();
        QVERIFY(form);
        QWidget *grid = form->DBGrid1->Widget();
        QTest::keyClick(grid, Qt::Key_Right); // "Запитання"
        QTest::keyClick(grid, Qt::Key_Right); // "А"
        QTest::keyClick(grid, Qt::Key_F2);
        // F2 opens the cell editor, which takes the focus from the grid; the check below keeps the
        // keys from going to the grid by mistake.
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && editor != grid);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Return);
        // Sent to whichever widget has the focus after Return. Leaving the record writes it to the
        // bank.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(form->ADOTable1->RecNo(), 2);
        QCOMPARE(f.answers.Boxes(), 0);
        // One Backspace takes one character, so 299 are expected and not 254 or 255.
        QCOMPARE(f.Column(QStringLiteral("А")).first(), stored.chopped(1));
    }

    void aSmallerWindowScrollsAndTheControlsKeepTheirPlaces()
    {
        WindowFixture f;
        TForm1 *form = f.BuildShown();
        QVERIFY(form);
        auto *scroll = form->Widget()->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        form->SetBounds(199, 52, 400, 300);
        // Scroll bars follow a resize through the event loop, so the check is repeated until it
        // holds or times out.
        QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible());
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        // A control's geometry is relative to the scrolled content, so a smaller window must leave
        // these numbers alone.
        QCOMPARE(form->DBGrid1->Widget()->geometry(), QRect(16, 16, 730, 225));
        QCOMPARE(form->DBImage1->Widget()->geometry(), QRect(24, 336, 697, 161));
        // The range reaches the right edge of the controls, also after an editor moved further.
        QCOMPARE(scroll->horizontalScrollBar()->maximum() + scroll->viewport()->width(), 16 + 730);
        // The maximum plus the visible width is the width of the content: 746 from the grid's
        // right edge at first, then 900 plus the editor's own width.
        form->DBMemo5->SetLeft(900);
        QTRY_COMPARE(scroll->horizontalScrollBar()->maximum() + scroll->viewport()->width(), 900 + form->DBMemo5->Width());
    }

    void theGridHasTheFocusFirstAndTabGoesRound()
    {
        WindowFixture f;
        // Active, with the focus on the grid.
        TForm1 *form = f.BuildActive();
        QVERIFY(form);
        // Tab stays inside the grid; Shift+Tab from the first editor reaches the picture box.
        form->DBMemo1->Widget()->setFocus();
        QTest::keyClick(form->DBMemo1->Widget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), form->DBImage1->Widget());
        QTest::keyClick(form->DBImage1->Widget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->DBMemo1->Widget());
        const QList<TDBMemo *> memos{form->DBMemo1, form->DBMemo2, form->DBMemo3, form->DBMemo4, form->DBMemo5};
        for (int i = 1; i < memos.size(); ++i) {
            // Each Tab goes to the widget focused at that moment, so the loop walks the real chain
            // and one wrong stop fails at once.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), memos[i]->Widget());
        }
        // From the last editor the chain wraps round to the grid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->DBGrid1->Widget());
    }
};

int main(int argc, char *argv[])
{
    // Has to exist before any widget is built, and as the first declared it is destroyed last.
    TApplication application(argc, argv);
    tst_Window test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
