// The data-aware text editor over a real (temporary) question bank.

#include "BankWindow.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextBlock>

using bankwindow::BankWindow;
using bankwindow::Question;

namespace {

// The result is null once the memo has lost its widget, so it may be used only while the editor
// exists.
QPlainTextEdit *EditorOf(TDBMemo *memo) { return qobject_cast<QPlainTextEdit *>(memo->Widget()); }

// A freshly loaded text has its caret at the start, so tests that append or use Backspace call
// this first. textCursor returns a copy, which is why the moved cursor has to be set back.
void MoveToEnd(TDBMemo *memo)
{
    QPlainTextEdit *e = EditorOf(memo);
    QTextCursor c = e->textCursor();
    c.movePosition(QTextCursor::End);
    e->setTextCursor(c);
}

// Types text key by key; letters outside ASCII come as their text alone,
// as a keyboard layout delivers them.
void Type(QWidget *w, const QString &text)
{
    // One press and release is sent for each UTF-16 unit, with the letter only in the event's text
    // and no key code. Enter, Backspace and shortcuts need a key code and therefore go through
    // QTest::keyClick.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

// Returns one string for each text block, which is a line as stored and not a line as wrapped on
// screen. An empty document still has one block, so the result is then a list with one empty
// string. The document is read directly, without asking the memo for its text.
QStringList Lines(TDBMemo *memo)
{
    QStringList lines;
    for (QTextBlock b = EditorOf(memo)->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

} // namespace

// Each test builds a BankWindow with two memos, the first on the question text and the second on
// the field "А". Typed text passes through three stages that the tests tell apart: pending in the
// editor, written into the record's field when the editor loses the focus or the record is posted,
// and stored in the bank by Post or by a move. On screen, a text also travels the other way with a
// delay, so some tests run the event loop before they look at the editor.
class TestDBMemo : public QObject
{
    Q_OBJECT

private slots:
    void showsFieldOfCurrentRecord();
    void emptyTableAndClosedTableShowNothing();
    void takesWindowFontAndLook();
    void missingFieldFailsAsTableOpens();
    void lineBreaksShownAsLinesStoredAsCrLf_data();
    void lineBreaksShownAsLinesStoredAsCrLf();
    void typedLineBreakIsStoredAsCrLf();
    void keyPutsRecordIntoEditing_data();
    void keyPutsRecordIntoEditing();
    void readOnlyExceptWhileEditing();
    void escapeRestoresOnlyThatEditor();
    void focusOutWritesChangedText();
    void focusOutWriteFailureIsReportedAndFocusReturns();
    void updateRecordWritesPendingText();
    void textLongerThanFieldIsRefusedNotCutSilently_data();
    void textLongerThanFieldIsRefusedNotCutSilently();
    void storedTextLongerThanItsFieldLosesOnlyWhatTheUserDeleted_data();
    void storedTextLongerThanItsFieldLosesOnlyWhatTheUserDeleted();
    void textCutToTheFieldSizeKeepsCharactersWhole_data();
    void textCutToTheFieldSizeKeepsCharactersWhole();
    void textBeyondCapacityShowsNoticeAndIsNeverWritten();
    void readOnlyDatasetRefusesTyping();
    void controlsOutlivingTheirParentWidgetStaySafe();
    void runOfMovesShowsOnlyTheLastText();
    void movesInBrowseStateLeaveReadOnlyStateAlone();
    void newTextIsLaidOutInThePassAfterTheMove();
    void newRecordTextReplacesTheWholeText_data();
    void newRecordTextReplacesTheWholeText();
};

void TestDBMemo::showsFieldOfCurrentRecord()
{
    BankWindow w({Question(QStringLiteral("Перше питання"), QStringLiteral("так")),
                  Question(QStringLiteral("Друге питання"), QStringLiteral("ні"))});
    w.table->Open();
    QCOMPARE(w.memo1->Text(), QStringLiteral("Перше питання"));
    QCOMPARE(w.memo2->Text(), QStringLiteral("так"));
    w.table->Next();
    QCOMPARE(w.memo1->Text(), QStringLiteral("Друге питання"));
    QCOMPARE(w.memo2->Text(), QStringLiteral("ні"));
    w.table->First();
    QCOMPARE(w.memo1->Text(), QStringLiteral("Перше питання"));
    QVERIFY(w.errors.isEmpty());
}

void TestDBMemo::emptyTableAndClosedTableShowNothing()
{
    BankWindow w({Question(QStringLiteral("Одне"))});
    // Before Open the memo is bound but has no record, and it must read as empty, just as it does
    // after Close.
    QCOMPARE(w.memo1->Text(), QString());
    w.table->Open();
    QCOMPARE(w.memo1->Text(), QStringLiteral("Одне"));
    w.table->Close();
    QCOMPARE(w.memo1->Text(), QString());
    QVERIFY(EditorOf(w.memo1)->isReadOnly());
}

void TestDBMemo::takesWindowFontAndLook()
{
    BankWindow w({Question(QStringLiteral("Одне"))});
    QPlainTextEdit *e = EditorOf(w.memo1);
    QCOMPARE(e->font(), w.form->Font().ToQFont());
    QCOMPARE(e->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Tab leaves the editor and is not typed into the field; the Tab row of
    // keyPutsRecordIntoEditing relies on the same behaviour.
    QVERIFY(e->tabChangesFocus());
    QCOMPARE(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(e->frameWidth(), 2);
    QCOMPARE(e->palette().color(QPalette::Base), SystemColor(clWindow));
    QCOMPARE(e->geometry(), QRect(24, 16, 113, 89));
}

void TestDBMemo::missingFieldFailsAsTableOpens()
{
    bankwindow::Options o;
    o.memo1Field = QStringLiteral("X");
    BankWindow w({Question(QStringLiteral("Одне"), QStringLiteral("а"))}, o);
    // The try block is written out to check the type as well: the failure must be an
    // EDatabaseError. Reaching QFAIL means that Open returned normally.
    try {
        w.table->Open();
        QFAIL("the open did not fail");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.Message(), QStringLiteral("DBMemo1: Field 'X' not found"));
    }
    // The table stays open; the other editor binds.
    QCOMPARE(w.table->State(), dsBrowse);
    QCOMPARE(w.memo2->Text(), QStringLiteral("а"));
    QCOMPARE(w.memo1->Text(), QString());
}

void TestDBMemo::lineBreaksShownAsLinesStoredAsCrLf_data()
{
    // Each row gives the text in its stored form and the lines the editor must show for it. A
    // break at the end counts as one more, empty line.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << QStringLiteral("рядок") << QStringList{QStringLiteral("рядок")};
    QTest::newRow("two lines") << QStringLiteral("перший\r\nдругий")
                               << QStringList{QStringLiteral("перший"), QStringLiteral("другий")};
    QTest::newRow("empty line between") << QStringLiteral("a\r\n\r\nb")
                                        << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("break at the end") << QStringLiteral("end\r\n") << QStringList{QStringLiteral("end"), QString()};
}

void TestDBMemo::lineBreaksShownAsLinesStoredAsCrLf()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, lines);
    BankWindow w({Question(stored)});
    w.table->Open();
    QCOMPARE(Lines(w.memo1), lines);
    QCOMPARE(w.memo1->Text(), stored);

    // An edit elsewhere in the text keeps every line break as CR LF.
    QTextCursor c = EditorOf(w.memo1)->textCursor();
    // The caret is set to the start so that the key lands in front of the text, which makes the
    // expected result simply "z" followed by the stored text.
    c.movePosition(QTextCursor::Start);
    EditorOf(w.memo1)->setTextCursor(c);
    QTest::keyClick(EditorOf(w.memo1), Qt::Key_Z);
    w.table->Post();
    QCOMPARE(w.Stored(1, QStringLiteral("Запитання")).toString(), QStringLiteral("z") + stored);
    QCOMPARE(w.memo1->Text(), QStringLiteral("z") + stored);
}

void TestDBMemo::typedLineBreakIsStoredAsCrLf()
{
    BankWindow w({Question(QStringLiteral("a"))});
    w.table->Open();
    QPlainTextEdit *e = EditorOf(w.memo1);
    MoveToEnd(w.memo1);
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClick(e, Qt::Key_B);
    // Ctrl+J has to act as Enter does, and the stored text must not show which of the two was
    // used.
    QTest::keyClick(e, Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_C);
    QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier); // a soft line break
    QTest::keyClick(e, Qt::Key_D);
    w.table->Post();
    // Qt keeps the soft break as a separator character inside one block, while Enter starts a new
    // block. Both have to come out as CR LF, so a conversion that only joined blocks would fail on
    // the last break.
    QCOMPARE(w.Stored(1, QStringLiteral("Запитання")).toString(), QStringLiteral("a\r\nb\r\nc\r\nd"));
}

void TestDBMemo::keyPutsRecordIntoEditing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // edits says whether the key puts the record into editing, which is separate from whether the
    // text changes.
    QTest::addColumn<bool>("edits");
    QTest::addColumn<QString>("after"); // the text afterwards; caret at the end of "abc", clipboard "Q"

    QTest::newRow("printable") << int(Qt::Key_X) << int(Qt::NoModifier) << true << QStringLiteral("abcx");
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << true << QStringLiteral("ab");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << QStringLiteral("abc\r\n");
    QTest::newRow("Ctrl+J") << int(Qt::Key_J) << int(Qt::ControlModifier) << true << QStringLiteral("abc\r\n");
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << true << QStringLiteral("abcQ");
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << true << QStringLiteral("abcQ");
    // Nothing is selected, so Ctrl+X leaves the text alone but still enters edit state. Delete at
    // the end of the text does the same.
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier) << true << QStringLiteral("abc");
    QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << true << QStringLiteral("abc");
    QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << false << QStringLiteral("abc");
    QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << false << QStringLiteral("abc");
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << false << QStringLiteral("abc");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false << QStringLiteral("abc");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << false << QStringLiteral("abc");
}

void TestDBMemo::keyPutsRecordIntoEditing()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, edits);
    QFETCH(QString, after);
    BankWindow w({Question(QStringLiteral("abc"))});
    QVERIFY(w.Show());
    w.table->Open();
    // The clipboard is set for every row, so the paste rows never depend on what an earlier test
    // left there.
    QGuiApplication::clipboard()->setText(QStringLiteral("Q"));
    EditorOf(w.memo1)->setFocus();
    // The expected texts assume the caret after "abc". From the start, Backspace would delete
    // nothing and x would give "xabc".
    MoveToEnd(w.memo1);
    QCOMPARE(w.table->State(), dsBrowse);
    QTest::keyClick(EditorOf(w.memo1), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w.table->State(), edits ? dsEdit : dsBrowse);
    QCOMPARE(w.memo1->Text(), after);
    QVERIFY(w.errors.isEmpty());
}

void TestDBMemo::readOnlyExceptWhileEditing()
{
    BankWindow w({Question(QStringLiteral("abc")), Question(QStringLiteral("def"))});
    w.table->Open();
    QPlainTextEdit *e = EditorOf(w.memo1);
    QVERIFY(e->isReadOnly());
    // The editor cannot be changed behind the data set's back.
    QTest::keyClick(e, Qt::Key_X);
    // One key does both things: it puts the record into editing, which unlocks the editor, and is
    // then typed into it.
    QVERIFY(!e->isReadOnly());
    QCOMPARE(w.table->State(), dsEdit);
    // Leaving edit state locks the editor again, whether through Post here or through Cancel
    // below.
    w.table->Post();
    QVERIFY(e->isReadOnly());
    w.table->Edit();
    QVERIFY(!e->isReadOnly());
    w.table->Cancel();
    QVERIFY(e->isReadOnly());
}

void TestDBMemo::escapeRestoresOnlyThatEditor()
{
    BankWindow w({Question(QStringLiteral("питання"), QStringLiteral("варіант"))});
    w.table->Open();
    MoveToEnd(w.memo1);
    MoveToEnd(w.memo2);
    Type(EditorOf(w.memo1), QStringLiteral("1"));
    Type(EditorOf(w.memo2), QStringLiteral("2"));
    // Both memos have pending text in the same record. Escape goes to the second one only, so it
    // shows its field again while the first keeps what was typed.
    QTest::keyClick(EditorOf(w.memo2), Qt::Key_Escape);
    QCOMPARE(w.memo2->Text(), QStringLiteral("варіант"));
    QVERIFY(!w.memo2->Modified());
    QCOMPARE(w.memo1->Text(), QStringLiteral("питання1"));
    QVERIFY(w.memo1->Modified());
    // Escape in a memo does not cancel the record. Post can therefore still write the first memo's
    // text.
    QCOMPARE(w.table->State(), dsEdit);
    w.table->Post();
    QCOMPARE(w.Stored(1, QStringLiteral("Запитання")).toString(), QStringLiteral("питання1"));
    QCOMPARE(w.Stored(1, QStringLiteral("А")).toString(), QStringLiteral("варіант"));
}

void TestDBMemo::focusOutWritesChangedText()
{
    BankWindow w({Question(QStringLiteral("питання"), QStringLiteral("варіант"))});
    QVERIFY(w.Show());
    w.table->Open();
    EditorOf(w.memo1)->setFocus();
    MoveToEnd(w.memo1);
    Type(EditorOf(w.memo1), QStringLiteral("!"));
    TField *field = w.table->FieldByName(QStringLiteral("Запитання"));
    // While the memo has the focus the typed text is pending only in the editor, and the field
    // still gives the old value.
    QCOMPARE(field->AsString(), QStringLiteral("питання"));
    EditorOf(w.memo2)->setFocus();
    QVERIFY(EditorOf(w.memo2)->hasFocus());
    QCOMPARE(field->AsString(), QStringLiteral("питання!"));
    QVERIFY(!w.memo1->Modified());
    // Written into the record, not yet into the bank.
    QCOMPARE(w.table->State(), dsEdit);
    // Stored reads the bank itself and not the record being edited, so it must still give the old
    // text until Post.
    QCOMPARE(w.Stored(1, QStringLiteral("Запитання")).toString(), QStringLiteral("питання"));
    QVERIFY(w.errors.isEmpty());
}

void TestDBMemo::focusOutWriteFailureIsReportedAndFocusReturns()
{
    BankWindow w({Question(QStringLiteral("питання"), QStringLiteral("варіант"))});
    QVERIFY(w.Show());
    w.table->Open();
    EditorOf(w.memo2)->setFocus();
    MoveToEnd(w.memo2);
    Type(EditorOf(w.memo2), QStringLiteral("!"));
    // The field refuses the write that leaving the editor makes.
    w.table->FieldByName(QStringLiteral("А"))->SetReadOnly(true);
    // The text was typed while the field could still be changed, so the write made by this focus
    // change is the first thing to be refused.
    EditorOf(w.memo1)->setFocus();
    // The focus change cannot throw into the test, so the failure is looked for in the window's
    // error list.
    QCOMPARE(w.errors, QStringList{QStringLiteral("Field 'А' cannot be modified")});
    QVERIFY(EditorOf(w.memo2)->hasFocus());
    // What was typed is still there.
    QCOMPARE(w.memo2->Text(), QStringLiteral("варіант!"));
    // Modified stays set after the failed write, so the typed text still counts as pending and is
    // not lost.
    QVERIFY(w.memo2->Modified());
}

void TestDBMemo::updateRecordWritesPendingText()
{
    BankWindow w({Question(QStringLiteral("питання"), QStringLiteral("варіант")), Question(QStringLiteral("друге"))});
    w.table->Open();
    MoveToEnd(w.memo2);
    Type(EditorOf(w.memo2), QStringLiteral("+"));
    // Leaving the record writes it, the editor's pending text with it.
    w.table->Next();
    QCOMPARE(w.Stored(1, QStringLiteral("А")).toString(), QStringLiteral("варіант+"));
    QCOMPARE(w.memo1->Text(), QStringLiteral("друге"));
}

void TestDBMemo::textLongerThanFieldIsRefusedNotCutSilently_data()
{
    // "А" holds at most 255 characters; a line break takes two.
    QTest::addColumn<int>("prefill");
    QTest::addColumn<QString>("action"); // "type:<text>", "paste:<text>", "enter", "replaceall:<text>"
    QTest::addColumn<QString>("added");  // what the editor takes, in stored form

    // 253 characters leave room for two, so "w" and "x" are taken and "y" and "z" are refused.
    QTest::newRow("typing stops at the size") << 253 << QStringLiteral("type:wxyz") << QStringLiteral("wx");
    // With 254 characters there is room for one, but CR LF needs two, so the break is refused
    // whole. From 253 it fits exactly and gives 255.
    QTest::newRow("Enter needs room for two") << 254 << QStringLiteral("enter") << QString();
    QTest::newRow("Enter fits") << 253 << QStringLiteral("enter") << QStringLiteral("\r\n");
    QTest::newRow("paste is cut to the room") << 250 << QStringLiteral("paste:0123456789") << QStringLiteral("01234");
    // With 252 characters there is room for three. "ab" takes two, and the break does not fit into
    // the one left, so the paste ends before it and "cd" is dropped too.
    QTest::newRow("paste never splits a line break")
        << 252 << QStringLiteral("paste:ab\r\ncd") << QStringLiteral("ab");
    // The field is full, but the first key replaces the selected 255 characters, so all five
    // letters find room.
    QTest::newRow("selection replaced frees its room")
        << 255 << QStringLiteral("replaceall:новий") << QStringLiteral("новий");
}

void TestDBMemo::textLongerThanFieldIsRefusedNotCutSilently()
{
    QFETCH(int, prefill);
    QFETCH(QString, action);
    QFETCH(QString, added);
    const QString start(prefill, u'x');
    BankWindow w({Question(QStringLiteral("питання"), start)});
    w.table->Open();
    QPlainTextEdit *e = EditorOf(w.memo2);
    MoveToEnd(w.memo2);
    QString expected = start + added;
    if (action.startsWith(u"type:")) {
        // The numbers given to mid are the lengths of the prefixes "type:" (5), "paste:" (6) and
        // "replaceall:" (11).
        Type(e, action.mid(5));
    } else if (action == u"enter") {
        QTest::keyClick(e, Qt::Key_Return);
    } else if (action.startsWith(u"paste:")) {
        QGuiApplication::clipboard()->setText(action.mid(6));
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    } else if (action.startsWith(u"replaceall:")) {
        e->selectAll();
        Type(e, action.mid(11));
        // Replacing everything removes the prefilled text, so the result is the added text alone.
        expected = added;
    }
    QCOMPARE(w.memo2->Text(), expected);
    QVERIFY(w.memo2->Text().size() <= 255);
    w.table->Post();
    // What the editor shows is exactly what was stored.
    QCOMPARE(w.Stored(1, QStringLiteral("А")).toString(), expected);
}

void TestDBMemo::storedTextLongerThanItsFieldLosesOnlyWhatTheUserDeleted_data()
{
    // "А" is declared VARCHAR(255); SQLite does not enforce it, so another
    // program stored 300 characters there.
    QTest::addColumn<QString>("keys");     // B: Backspace at the end, H: Backspace in the middle, x: type x
    QTest::addColumn<int>("storedLength"); // what the bank holds afterwards

    // The lengths stay well above 255 in these rows: deleting one character of 300 must store 299
    // and must not cut the rest down to the field's size.
    QTest::newRow("one character deleted at the end") << QStringLiteral("B") << 299;
    QTest::newRow("one character deleted in the middle") << QStringLiteral("H") << 299;
    QTest::newRow("several deleted, still longer than the field") << QStringLiteral("BBBBB") << 295;
    // At 300 characters there is no room, so x is refused, and the Backspace after it removes one
    // of the original characters: 299.
    QTest::newRow("typing finds no room, deleting still works") << QStringLiteral("xB") << 299;
}

void TestDBMemo::storedTextLongerThanItsFieldLosesOnlyWhatTheUserDeleted()
{
    QFETCH(QString, keys);
    QFETCH(int, storedLength);
    QString stored;
    // The letters run through 32 different ones, so neighbours differ and a character removed at
    // the wrong place shows up in the comparison, which a run of one letter would hide.
    for (int i = 0; i < 300; ++i)
        stored += QChar(u'а' + i % 32);
    BankWindow w({Question(QStringLiteral("перше"), QStringLiteral("а")), Question(QStringLiteral("друге"), QStringLiteral("б"))});
    {
        // The long text is written through SQLite directly, past the table and its size limit. The
        // connection is closed again before the table opens the bank.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(w.path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "UPDATE \"Одна відповідь\" SET \"А\" = ? WHERE \"#\" = 1", -1, &st, nullptr), SQLITE_OK);
        const QByteArray utf8 = stored.toUtf8();
        // The length is given in bytes, not characters; each of these letters takes two bytes in
        // UTF-8. SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
        sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // Checks the setup: if the bank did not hold all 300 characters, the results below would mean
    // nothing.
    QCOMPARE(w.Stored(1, QStringLiteral("А")).toString(), stored);
    w.table->Open();
    QCOMPARE(w.memo2->Text(), stored);
    QPlainTextEdit *e = EditorOf(w.memo2);
    e->setFocus();
    QString expected = stored;
    for (const QChar key : keys) {
        if (key == u'x') {
            // expected stays unchanged here, because the typed x must find no room.
            MoveToEnd(w.memo2);
            Type(e, QStringLiteral("x"));
        } else if (key == u'B') {
            MoveToEnd(w.memo2);
            QTest::keyClick(e, Qt::Key_Backspace);
            expected.chop(1);
        } else if (key == u'H') {
            QTextCursor c = e->textCursor();
            // Backspace removes the character before the caret. With the caret at 151 that is
            // index 150, the one taken out of expected below.
            c.setPosition(151);
            e->setTextCursor(c);
            QTest::keyClick(e, Qt::Key_Backspace);
            expected.remove(150, 1);
        }
    }
    QCOMPARE(w.memo2->Text(), expected);
    // Leaving the record writes it.
    w.table->Next();
    QVERIFY(w.errors.isEmpty());
    QCOMPARE(w.Stored(1, QStringLiteral("А")).toString().size(), storedLength);
    QCOMPARE(w.Stored(1, QStringLiteral("А")).toString(), expected);
}

void TestDBMemo::textCutToTheFieldSizeKeepsCharactersWhole_data()
{
    QTest::addColumn<bool>("inserting");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("stored");
    // The field's size counts UTF-16 units, so this one character uses up two of the 255.
    const QString emoji = QStringLiteral("\U0001F600"); // a character outside the basic plane: two UTF-16 units
    const QString k254(254, u'ж'), k253(253, u'ж');
    // 254 letters and the two units of the character make 256, so a cut at 255 would leave half of
    // it. The character is dropped whole and 254 units are stored.
    QTest::newRow("the size falls inside the character") << false << k254 + emoji + u'z' << k254;
    // 253 and 2 make exactly 255, so the character stays and only the "z" behind it is cut off.
    QTest::newRow("the character fits exactly") << false << k253 + emoji + u'z' << k253 + emoji;
    QTest::newRow("a new record, cut inside the character") << true << k254 + emoji << k254;
    QTest::newRow("a new record keeps to the size") << true << QString(300, u'ж') << QString(255, u'ж');
}

void TestDBMemo::textCutToTheFieldSizeKeepsCharactersWhole()
{
    QFETCH(bool, inserting);
    QFETCH(QString, written);
    QFETCH(QString, stored);
    BankWindow w({Question(QStringLiteral("перше"), QStringLiteral("а"))});
    w.table->Open();
    if (inserting)
        w.table->Append();
    else
        w.table->Edit();
    // The value goes straight into the field and not through a memo, so the limit that an editor
    // puts on typing plays no part here.
    w.table->FieldByName(QStringLiteral("А"))->SetAsString(written);
    w.table->Post();
    // The bank starts with one question, so the appended record is number 2.
    const int number = inserting ? 2 : 1;
    const QString inBank = w.Stored(number, QStringLiteral("А")).toString();
    // Half a character typically turns into "?" when text is converted. This check names that
    // damage before the full comparison.
    QVERIFY(!inBank.contains(u'?'));
    QCOMPARE(inBank, stored);
}

void TestDBMemo::textBeyondCapacityShowsNoticeAndIsNeverWritten()
{
    // One character above the capacity is the shortest text that must bring up the notice.
    const QString huge(TDBMemo::MemoCapacity + 1, u'я');
    BankWindow w({Question(huge, QStringLiteral("а"))});
    w.table->Open();
    QCOMPARE(w.memo1->Text(), QStringLiteral("(Text exceeds memo capacity)"));
    // The notice cannot be edited into the field in place of the text.
    QTest::keyClick(EditorOf(w.memo1), Qt::Key_X);
    // The key must not even start an edit, since the editor holds the notice and not the field's
    // text.
    QCOMPARE(w.table->State(), dsBrowse);
    QCOMPARE(w.memo1->Text(), QStringLiteral("(Text exceeds memo capacity)"));
    MoveToEnd(w.memo2);
    // Typing in the other memo puts the record into editing. The Backspace and the Post that
    // follow then try the harder case, where the notice could be written as part of a real change.
    Type(EditorOf(w.memo2), QStringLiteral("б"));
    EditorOf(w.memo1)->setFocus();
    QTest::keyClick(EditorOf(w.memo1), Qt::Key_Backspace);
    w.table->Post();
    QCOMPARE(w.Stored(1, QStringLiteral("А")).toString(), QStringLiteral("аб"));
    // The whole original text must still be in the bank, neither replaced by the notice nor cut to
    // the capacity.
    QCOMPARE(w.Stored(1, QStringLiteral("Запитання")).toString(), huge);
}

void TestDBMemo::readOnlyDatasetRefusesTyping()
{
    BankWindow w({Question(QStringLiteral("abc"))});
    // Set before Open, so the table never allows editing while it is open.
    w.table->SetReadOnly(true);
    w.table->Open();
    QTest::keyClick(EditorOf(w.memo1), Qt::Key_X);
    QTest::keyClick(EditorOf(w.memo1), Qt::Key_Backspace);
    // The refusal is silent: no error is reported, and neither the text nor the state changes.
    QVERIFY(w.errors.isEmpty());
    QCOMPARE(w.memo1->Text(), QStringLiteral("abc"));
    QCOMPARE(w.table->State(), dsBrowse);
}

namespace {
// A plain container control, as a panel would be.
class THost : public TWinControl
{
public:
    // The host has no owner, so the test alone decides when it is destroyed.
    THost()
        : TWinControl(nullptr)
    {
        SetWidget(new QWidget);
        SetBounds(0, 0, 300, 200);
    }
};
} // namespace

void TestDBMemo::controlsOutlivingTheirParentWidgetStaySafe()
{
    // Qt deletes child widgets with their parent's; the controls, freed
    // later, must not reach their widgets after that.
    BankWindow w({Question(QStringLiteral("перше")), Question(QStringLiteral("друге"))});
    w.table->Open();
    // The extra controls share the window's data source, so they go on receiving its notices after
    // their widgets are gone.
    auto *source = w.memo1->DataSource();
    auto host = std::make_unique<THost>();
    // Created without an owner and held here, so the order of destruction is fixed by the resets
    // below and not by an owner.
    auto memo = std::make_unique<TDBMemo>(nullptr);
    auto image = std::make_unique<TDBImage>(nullptr);
    memo->SetParent(host.get());
    image->SetParent(host.get());
    memo->SetDataField(QStringLiteral("Запитання"));
    memo->SetDataSource(source);
    image->SetDataField(QStringLiteral("Малюнок"));
    image->SetDataSource(source);
    QCOMPARE(memo->Text(), QStringLiteral("перше"));
    // The host goes first and its widget takes the child widgets with it. Both controls must then
    // report a null widget and not keep a dangling pointer.
    host.reset();
    QVERIFY(!memo->Widget());
    QVERIFY(!image->Widget());
    // These calls send the controls a new record and both changes of state while they have no
    // widget.
    w.table->Next();
    w.table->Edit();
    w.table->Cancel();
    QCOMPARE(memo->Text(), QString());
    // The controls go while the data source is still in use. The window's own memo must afterwards
    // still show the current record.
    memo.reset();
    image.reset();
    QCOMPARE(w.memo1->Text(), QStringLiteral("друге"));
}

QTEST_MAIN(TestDBMemo)
#include "tst_dbmemo.moc"

// On screen, a run of moves within one pass of the event loop puts only the
// last record's text into the editor, once; a text equal to the one shown is
// not set again. Reading the text, or painting, shows the current record.
void TestDBMemo::runOfMovesShowsOnlyTheLastText()
{
    // The questions differ and the second texts are all equal, so one run covers both a text that
    // changes and one that does not.
    std::vector<BankQuestion> rows;
    for (int i = 1; i <= 6; ++i)
        rows.push_back(Question(QStringLiteral("Питання %1").arg(i), QStringLiteral("однаково")));
    QStringList texts1, texts2; // outlive the window, whose editors report into them
    BankWindow w(rows);
    w.table->Open();
    QVERIFY(w.Show());
    // Lets the first record's text reach the editors before the connections are made, so that it
    // is not counted.
    QApplication::processEvents();
    QObject::connect(EditorOf(w.memo1)->document(), &QTextDocument::contentsChange, EditorOf(w.memo1),
                     [&](int, int, int added) {
                         // Changes that only remove text are left out, so replacing a text counts
                         // once, when the new one goes in. The second memo's handler below takes
                         // every change, because there none may happen.
                         if (added)
                             texts1 << EditorOf(w.memo1)->document()->toPlainText();
                     });
    QObject::connect(EditorOf(w.memo2)->document(), &QTextDocument::contentsChange, EditorOf(w.memo2),
                     [&](int, int, int) { texts2 << EditorOf(w.memo2)->document()->toPlainText(); });
    for (int i = 0; i < 5; ++i)
        w.table->Next();
    // No events have been processed since the moves, so the editor must not have been touched yet.
    QVERIFY(texts1.isEmpty());
    // Runs the event loop until the list matches. A single entry shows that the texts of records 2
    // to 5 were never put into the editor.
    QTRY_COMPARE(texts1, QStringList{QStringLiteral("Питання 6")});
    QVERIFY(texts2.isEmpty());
    QCOMPARE(w.memo2->Text(), QStringLiteral("однаково"));

    // Read before any paint: the text is the current record's.
    w.table->First();
    // No events are processed between the move and this line, so reading the text has to bring the
    // editor up to date by itself, as the check of its lines confirms.
    QCOMPARE(w.memo1->Text(), QStringLiteral("Питання 1"));
    QCOMPARE(Lines(w.memo1), QStringList{QStringLiteral("Питання 1")});
    QVERIFY(w.errors.isEmpty());
}

// Moving between records in browse state does not set the editor's
// read-only state again and again.
void TestDBMemo::movesInBrowseStateLeaveReadOnlyStateAlone()
{
    BankWindow w({Question(QStringLiteral("a")), Question(QStringLiteral("b")), Question(QStringLiteral("c"))});
    w.table->Open();
    struct Counter : QObject
    {
        int changes = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // Qt sends this event to the editor when its read-only state is set, so the count
            // shows calls that a look at isReadOnly would miss.
            if (e->type() == QEvent::ReadOnlyChange)
                ++changes;
            // Returning false lets the event go on to the editor, so that counting does not change
            // its behaviour.
            return false;
        }
    } counter;
    EditorOf(w.memo1)->installEventFilter(&counter);
    w.table->Next();
    w.table->Next();
    w.table->First();
    QCOMPARE(counter.changes, 0);
    QVERIFY(EditorOf(w.memo1)->isReadOnly());
    w.table->Edit();
    QVERIFY(!EditorOf(w.memo1)->isReadOnly());
    // Entering edit state unlocks the editor with exactly one change, counted from the three moves
    // that made none.
    QCOMPARE(counter.changes, 1);
    w.table->Cancel();
    QVERIFY(EditorOf(w.memo1)->isReadOnly());
    EditorOf(w.memo1)->removeEventFilter(&counter);
}

namespace {

// Drops every paint while installed on the application.
struct NoPaint : QObject
{
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Returning true stops the event. UpdateRequest is stopped as well, because it is what
        // makes a window repaint its waiting areas.
        return e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest;
    }
};

} // namespace

// On screen, the new record's text reaches the editor, laid out, in the
// pass of the event loop after the move, also when nothing is painted in
// it: the layout is work of the move, not something a paint does later.
void TestDBMemo::newTextIsLaidOutInThePassAfterTheMove()
{
    const QString second = QStringLiteral("Друге питання, довше за перше, на кілька рядків у вузькому редакторі");
    BankWindow w({Question(QStringLiteral("Перше")), Question(second)});
    w.table->Open();
    QVERIFY(w.Show());
    QApplication::processEvents();
    QPlainTextEdit *e = EditorOf(w.memo1);
    // The caret is moved away from the start, so finding it at 0 later shows that the new text
    // reset it.
    MoveToEnd(w.memo1);
    NoPaint noPaint;
    // A filter on the application sees the events of every object in this thread, so no widget can
    // paint until it is removed.
    qApp->installEventFilter(&noPaint);
    w.table->Next();
    // The move alone must not change the document while the window is on screen.
    QCOMPARE(e->document()->toPlainText(), QStringLiteral("Перше"));
    // Delivers only events already posted, without waiting for timers or the window system. The
    // new text must therefore arrive through a posted event.
    QCoreApplication::sendPostedEvents();
    qApp->removeEventFilter(&noPaint);
    QCOMPARE(e->document()->toPlainText(), second);
    const QTextBlock block = e->document()->firstBlock();
    // The text is longer than the narrow editor is wide, so more than one line exists only if the
    // layout has really been made.
    QVERIFY(block.layout()->lineCount() > 1); // wrapped to the editor's width
    // The block keeps its own line count beside that of its layout, and the two must agree.
    QCOMPARE(block.lineCount(), block.layout()->lineCount());
    QCOMPARE(e->textCursor().position(), 0);
    QVERIFY(!e->textCursor().hasSelection());
    QVERIFY(w.errors.isEmpty());
}

void TestDBMemo::newRecordTextReplacesTheWholeText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("typed"); // typed at the end of the first record's text; else the caret stayed at the start
    // The two loops give four situations, on or off screen and typed or not, and each is combined
    // with the six pairs of texts below: 24 rows.
    for (bool shown : {false, true}) {
        for (bool typed : {false, true}) {
            const QByteArray where = QByteArray(shown ? "on screen" : "off screen") + (typed ? ", typed" : "");
            QTest::addRow("one line to two, %s", where.constData())
                << QStringLiteral("один") << QStringLiteral("перший\r\nдругий")
                << QStringList{QStringLiteral("перший"), QStringLiteral("другий")} << shown << typed;
            QTest::addRow("three lines to one, %s", where.constData())
                << QStringLiteral("a\r\nb\r\nc") << QStringLiteral("рядок") << QStringList{QStringLiteral("рядок")} << shown << typed;
            QTest::addRow("a line break first to two lines, %s", where.constData())
                << QStringLiteral("\r\nтри") << QStringLiteral("x\r\ny") << QStringList{QStringLiteral("x"), QStringLiteral("y")} << shown << typed;
            // An empty text is expected as one empty line and not as no lines, because an empty
            // document still has one block.
            QTest::addRow("text to empty, %s", where.constData())
                << QStringLiteral("a\r\nb") << QString() << QStringList{QString()} << shown << typed;
            QTest::addRow("empty to text, %s", where.constData())
                << QString() << QStringLiteral("x\r\n") << QStringList{QStringLiteral("x"), QString()} << shown << typed;
            // The old text is the first letter of the new one, so leftovers of the old record
            // would show up as a doubled letter.
            QTest::addRow("one character to text, %s", where.constData())
                << QStringLiteral("я") << QStringLiteral("яблуко") << QStringList{QStringLiteral("яблуко")} << shown << typed;
        }
    }
}

// A record's text replaces the previous one whole, in lines as stored,
// wherever the caret was; then the caret is at the start, nothing is
// selected, and nothing of the previous record is left to undo.
void TestDBMemo::newRecordTextReplacesTheWholeText()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, lines);
    QFETCH(bool, shown);
    QFETCH(bool, typed);
    BankWindow w({Question(before), Question(after)});
    w.table->Open();
    if (shown) {
        QVERIFY(w.Show());
        QApplication::processEvents();
    }
    QPlainTextEdit *e = EditorOf(w.memo1);
    // The caret starts at 0, so in rows without typing it still stands there when the next text
    // arrives.
    QCOMPARE(e->textCursor().position(), 0);
    if (typed) {
        // Typed, then left (which writes it): the typing can be undone
        // until the move.
        MoveToEnd(w.memo1);
        Type(e, QStringLiteral("!"));
        // Makes sure there is something to undo. Otherwise the check after the move would pass
        // without the move having cleared anything.
        QVERIFY(e->document()->isUndoAvailable());
    }
    w.table->Next();
    // On screen the text arrives only with the next pass of the event loop. Lines and textCursor
    // look at the editor directly, so they need this before them.
    QApplication::processEvents();
    QCOMPARE(Lines(w.memo1), lines);
    QCOMPARE(w.memo1->Text(), after);
    QCOMPARE(e->textCursor().position(), 0);
    QVERIFY(!e->textCursor().hasSelection());
    QVERIFY(!e->document()->isUndoAvailable());
    QVERIFY(!w.memo1->Modified());
    // And back: the first record's text as written.
    w.table->Prior();
    QApplication::processEvents();
    // The move away wrote the typed "!", so it comes back as part of the record. It is now loaded
    // text, and the check below allows no undo of it.
    QCOMPARE(w.memo1->Text(), before + (typed ? QStringLiteral("!") : QString()));
    QCOMPARE(e->textCursor().position(), 0);
    QVERIFY(!e->document()->isUndoAvailable());
    QVERIFY(w.errors.isEmpty());
}
