// The record edit cycle of the question table over a real SQLite bank:
// states, messages, what the links are told, what reaches the database.

#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"

#include <QtTest>
#include <functional>
#include <map>
#include <sqlite3.h>

using namespace qbtest;

namespace {

// A link that writes down every notification it gets.
class RecordingLink : public TDataLink
{
public:
    // One text per notice, in order of arrival, so a test can compare the whole sequence at once.
    // Flags print as numbers: an opened table gives "active:1", a closed one "active:0".
    QStringList events;

protected:
    void ActiveChanged() override { events << QStringLiteral("active:%1").arg(Active()); }
    void EditingChanged() override { events << QStringLiteral("editing:%1").arg(Editing()); }
    void RecordChanged(TField *field) override
    {
        // A null field means the notice concerns the whole record and not one field; it is written
        // down as "record".
        events << (field ? QStringLiteral("field:%1").arg(field->FieldName()) : QStringLiteral("record"));
    }
    void DataSetChanged() override { events << QStringLiteral("changed"); }
    void DataSetScrolled(int distance) override { events << QStringLiteral("scroll:%1").arg(distance); }
    // Only the call is written down. A real control would push its typed text into the field here;
    // this link pushes nothing, so field values in these tests change only through the explicit
    // SetAs calls.
    void UpdateData() override { events << QStringLiteral("update"); }
    void CheckBrowseMode() override { events << QStringLiteral("check"); }
};

// A second, independent connection to the bank file, as another program.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &path)
    {
        // Opened without SQLITE_OPEN_CREATE, so a wrong path cannot quietly produce a new empty
        // bank.
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Closing ends any transaction still open on this connection, so a lock taken with BEGIN
    // IMMEDIATE does not outlive the object.
    ~OtherProgram() { sqlite3_close_v2(m_db); }
    void Exec(const QString &sql)
    {
        char *err = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The message is copied before sqlite3_free, because SQLite owns the buffer and QFAIL
            // returns from this function at once.
            const QString msg = QString::fromUtf8(err);
            sqlite3_free(err);
            QFAIL(qPrintable(msg));
        }
    }
    // Returns the first column of the first row as text. No row and a NULL value get their own
    // marker texts, so neither can be mistaken for an empty string.
    QString Text(const QString &sql)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr);
        QString out = QStringLiteral("(no row)");
        if (sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_type(st, 0) == SQLITE_NULL
                      ? QStringLiteral("(null)")
                      : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        // The statement has to be finalized before returning: an unfinished read would keep its
        // lock on the bank and disturb the writes under test.
        sqlite3_finalize(st);
        return out;
    }
    // Changes whenever another connection commits a write.
    int DataVersion() { return Text(QStringLiteral("PRAGMA data_version")).toInt(); }

private:
    sqlite3 *m_db = nullptr;
};

// The bank's question table with a link recording what it is told.
struct Fixture
{
    // Members are built in the order they are declared, not in the order written here: the bank
    // file must exist before the table is wired to it, and the references below bind to parts of
    // wired. Keep bank, wired, the references and link in that order.
    explicit Fixture(int questions = 3, int pictureEvery = 0, const QString &extra = QString())
        : bank(questions, pictureEvery)
        , wired(bank.ConnectionString(extra))
    {
        link.SetDataSource(source);
    }
    // The link is detached while the source is still alive. Members are destroyed only after this
    // body, in reverse order: link, then wired, then the bank.
    ~Fixture() { link.SetDataSource(nullptr); }

    TField *F(const QString &name) const { return wired.F(name); }
    void Reopen() { wired.Reopen(); }

    TempBank bank;
    BankTable wired;
    // This and the next three are shortcuts into wired and own nothing.
    ErrorCollector &root = wired.root;
    TADOConnection *connection = wired.connection;
    TADOTable *table = wired.table;
    TDataSource *source = wired.source;
    RecordingLink link;
};

// Cyrillic А, not the Latin letter that looks the same. Retyping it on a Latin keyboard would name
// a field that does not exist.
const QString kA = QStringLiteral("А");
const QString kQuestion = QStringLiteral("Запитання");
const QString kPicture = QStringLiteral("Малюнок");
// The double quotes belong to the text: the name contains a space, so it must be a quoted
// identifier in the SQL that the tests build with arg().
const QString kTable = QStringLiteral("\"Одна відповідь\"");

} // namespace

// Each test builds its own Fixture, and with it its own bank, so tests share no data and can run
// in any order or alone. A slot whose name ends in _data supplies the rows for the slot of the
// same name without the ending, which QtTest runs once per row.
class TestEditCycle : public QObject
{
    Q_OBJECT

private slots:
    void openMakesFirstRecordCurrent()
    {
        Fixture f;
        f.table->Open();
        QCOMPARE(f.table->State(), dsBrowse);
        QCOMPARE(f.table->RecordCount(), 3);
        QCOMPARE(f.table->RecNo(), 1);
        QVERIFY(f.table->Bof());
        QCOMPARE(f.table->FieldCount(), 8);
        QCOMPARE(f.F(kQuestion)->AsString(), SampleQuestion(0).question);
        QCOMPARE(f.F(QStringLiteral("#"))->AsInteger(), 1);
        // Opening is told as one single notice: no "changed" or "scroll" follows for the first
        // record becoming current.
        QCOMPARE(f.link.events, QStringList({QStringLiteral("active:1")}));
    }

    void fieldKindsOfTheQuestionTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("readOnly");
        // Only the text columns carry a size; number, memo and picture report 0. The number column
        // is the only one of these that is read-only without being asked to be.
        QTest::newRow("#") << QStringLiteral("#") << int(ftAutoInc) << 0 << true;
        QTest::newRow("question") << kQuestion << int(ftMemo) << 0 << false;
        QTest::newRow("A") << kA << int(ftWideString) << 255 << false;
        QTest::newRow("answer") << QStringLiteral("Відповідь") << int(ftWideString) << 255 << false;
        QTest::newRow("picture") << kPicture << int(ftBlob) << 0 << false;
    }
    void fieldKindsOfTheQuestionTable()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(bool, readOnly);
        Fixture f;
        f.table->Open();
        TField *field = f.F(name);
        QCOMPARE(int(field->DataType()), type);
        QCOMPARE(field->Size(), size);
        QCOMPARE(field->ReadOnly(), readOnly);
    }

    void fieldNamesMatchWhateverTheirLetterCase_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("found");
        // Cyrillic names are used on purpose: a comparison that folds only ASCII letters would
        // pass with Latin names and fail here.
        QTest::newRow("lower cyrillic") << QStringLiteral("запитання") << kQuestion;
        QTest::newRow("upper cyrillic") << QStringLiteral("ВІДПОВІДЬ") << QStringLiteral("Відповідь");
        QTest::newRow("one letter") << QStringLiteral("г") << QStringLiteral("Г");
    }
    void fieldNamesMatchWhateverTheirLetterCase()
    {
        QFETCH(QString, asked);
        QFETCH(QString, found);
        Fixture f;
        f.table->Open();
        QVERIFY(f.table->FindField(asked));
        // The field found must still show its name as the table spells it, not as it was asked
        // for.
        QCOMPARE(f.table->FindField(asked)->DisplayName(), found);
    }

    void latinLetterIsNotTheCyrillicOption()
    {
        // Ignoring letter case must not turn into ignoring the alphabet: Latin A is U+0041 and
        // Cyrillic А is U+0410. FindField answers with null, while FieldByName raises an error for
        // the same name.
        Fixture f;
        f.table->Open();
        QVERIFY(!f.table->FindField(QStringLiteral("A"))); // Latin A
        QCOMPARE(ErrorOf([&] { f.table->FieldByName(QStringLiteral("A")); }), QStringLiteral("ADOTable1: Field 'A' not found"));
    }

    // Every operation that needs an open table fails the same way on a closed one.
    void operationsOnClosedTableFail_data()
    {
        QTest::addColumn<int>("op");
        // The position in this list is the row's value and picks the operation in the test below,
        // so both lists must keep the same order and length, as must the loop bound of 10.
        const char *names[] = {"Edit", "Insert", "Append", "Delete", "Next", "Prior", "First", "Last", "MoveBy", "SetRecNo"};
        for (int i = 0; i < 10; ++i)
            QTest::newRow(names[i]) << i;
    }
    void operationsOnClosedTableFail()
    {
        QFETCH(int, op);
        Fixture f;
        // Same order as the names in the data function. The lambdas hold the fixture by reference
        // and are called only while it lives.
        const std::function<void()> ops[] = {
            [&] { f.table->Edit(); },   [&] { f.table->Insert(); }, [&] { f.table->Append(); },  [&] { f.table->Delete(); },
            [&] { f.table->Next(); },   [&] { f.table->Prior(); },  [&] { f.table->First(); },   [&] { f.table->Last(); },
            [&] { f.table->MoveBy(2); }, [&] { f.table->SetRecNo(2); },
        };
        QCOMPARE(ErrorOf(ops[op]), QStringLiteral("ADOTable1: Cannot perform this operation on a closed dataset"));
        // The refused call must not have opened the table or changed its state on the way.
        QCOMPARE(f.table->State(), dsInactive);
    }

    void cancelOnClosedTableDoesNothing()
    {
        Fixture f;
        // ErrorOf gives this text when the call raises nothing, so Cancel is the exception among
        // the operations on a closed table.
        QCOMPARE(ErrorOf([&] { f.table->Cancel(); }), QStringLiteral("(no error)"));
    }

    void postInBrowseStateFails()
    {
        Fixture f;
        f.table->Open();
        QCOMPARE(ErrorOf([&] { f.table->Post(); }), QStringLiteral("ADOTable1: Dataset not in edit or insert mode"));
        QCOMPARE(f.table->State(), dsBrowse);
    }

    void writingFieldInBrowseStateFails()
    {
        Fixture f;
        f.table->Open();
        QCOMPARE(ErrorOf([&] { f.F(kA)->SetAsString(QStringLiteral("x")); }),
                 QStringLiteral("ADOTable1: Dataset not in edit or insert mode"));
        // The refused value must not linger in the field either: it still shows what was read from
        // the bank.
        QCOMPARE(f.F(kA)->AsString(), SampleQuestion(0).a);
    }

    // A read-only field names itself; long data, written through a stream,
    // also names the table.
    void writingReadOnlyFieldFails_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("auto-increment") << QStringLiteral("#") << QStringLiteral("Field '#' cannot be modified");
        QTest::newRow("picture") << kPicture << QStringLiteral("ADOTable1: Field 'Малюнок' cannot be modified");
        QTest::newRow("memo") << kQuestion << QStringLiteral("ADOTable1: Field 'Запитання' cannot be modified");
        QTest::newRow("text") << kA << QStringLiteral("Field 'А' cannot be modified");
    }
    void writingReadOnlyFieldFails()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        Fixture f;
        f.table->Open();
        // Needed for all rows but the first: the number column is read-only already, the others
        // become so here.
        f.F(field)->SetReadOnly(true);
        const QString before = f.F(field)->DisplayText();
        f.table->Edit();
        // The text is a valid number, so the number field cannot fail on conversion first and the
        // read-only message is what comes out.
        QCOMPARE(ErrorOf([&] { f.F(field)->SetAsString(QStringLiteral("7")); }), message);
        QCOMPARE(f.F(field)->DisplayText(), before);
        // Long fields display a kind text such as "(MEMO)" and not their content, so an unchanged
        // display text alone says little about them. The Modified flag covers that.
        QVERIFY(!f.table->Modified());
    }

    void editOnEmptyTableStartsNewRecord()
    {
        Fixture f(0);
        f.table->Open();
        QVERIFY(f.table->IsEmpty());
        // With no record there is no number to give, and RecNo reports -1 instead of 0.
        QCOMPARE(f.table->RecNo(), -1);
        f.table->Edit();
        QCOMPARE(f.table->State(), dsInsert);
        // The view counts the unsaved record too: no stored rows plus the new one makes 1, at
        // index 0.
        QCOMPARE(f.table->ViewCount(), 1);
        QCOMPARE(f.table->ViewIndex(), 0);
    }

    void deleteOnEmptyTableFails()
    {
        Fixture f(0);
        f.table->Open();
        QCOMPARE(ErrorOf([&] { f.table->Delete(); }), QStringLiteral("ADOTable1: Cannot perform this operation on an empty dataset"));
        QCOMPARE(f.table->State(), dsBrowse);
    }

    void editAndMoveWithoutChangeWritesNothing()
    {
        Fixture f;
        f.table->Open();
        OtherProgram other(f.bank.Path());
        // data_version can only be compared with an earlier value from the same connection, so one
        // OtherProgram object takes both readings. An equal value afterwards proves that the
        // table's connection committed nothing in between.
        const int version = other.DataVersion();
        f.table->Edit();
        QCOMPARE(f.table->State(), dsEdit);
        // Leaving the record ends the edit. As no field was written, Modified is false and nothing
        // is posted.
        f.table->Next();
        QCOMPARE(f.table->State(), dsBrowse);
        QCOMPARE(f.table->RecNo(), 2);
        QCOMPARE(other.DataVersion(), version);
    }

    void insertAndMoveWithoutWritingDropsNewRecord()
    {
        Fixture f;
        f.table->Open();
        f.table->Next();
        OtherProgram other(f.bank.Path());
        const int version = other.DataVersion();
        f.table->Insert();
        QCOMPARE(f.table->State(), dsInsert);
        // The unsaved record has no record number, but it does have a place in the view: index 1,
        // in front of the second record, which was current when Insert was called.
        QCOMPARE(f.table->RecNo(), -1);
        QCOMPARE(f.table->ViewIndex(), 1);
        // An insertion nobody wrote to is dropped on leaving, not posted as an empty row.
        f.table->Next();
        QCOMPARE(f.table->State(), dsBrowse);
        QCOMPARE(f.table->RecordCount(), 3);
        QCOMPARE(other.DataVersion(), version);
        QCOMPARE(other.Text(QStringLiteral("SELECT count(*) FROM %1").arg(kTable)), QStringLiteral("3"));
    }

    void changedFieldIsWrittenWhenRecordIsLeft()
    {
        Fixture f;
        f.table->Open();
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("Нова відповідь"));
        QVERIFY(f.table->Modified());
        // No Post is called: moving away from a modified record writes it.
        f.table->Next();
        QCOMPARE(f.table->State(), dsBrowse);
        OtherProgram other(f.bank.Path());
        // Read through another connection, so the value must have been committed and not merely
        // kept in the table's own memory.
        QCOMPARE(other.Text(QStringLiteral("SELECT \"А\" FROM %1 WHERE \"#\" = 1").arg(kTable)), QStringLiteral("Нова відповідь"));
        f.Reopen();
        QCOMPARE(f.F(kA)->AsString(), QStringLiteral("Нова відповідь"));
    }

    void postKeepsTheWrittenRecordCurrent()
    {
        Fixture f;
        f.table->Open();
        // Starting from the last record makes a jump back to the first one visible: RecNo would be
        // 1 and not 3.
        f.table->Last();
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("x"));
        f.table->Post();
        QCOMPARE(f.table->RecNo(), 3);
        QCOMPARE(f.F(kA)->AsString(), QStringLiteral("x"));
    }

    void insertedRecordGetsItsNumberFromTheBank()
    {
        Fixture f;
        f.table->Open();
        f.table->Next();
        f.table->Insert();
        // The number stays null while the record is unsaved; the bank assigns it when the row is
        // written.
        QVERIFY(f.F(QStringLiteral("#"))->IsNull());
        f.F(kQuestion)->SetAsString(QStringLiteral("Нове питання"));
        f.table->Post();
        QCOMPARE(f.table->State(), dsBrowse);
        QCOMPARE(f.table->RecordCount(), 4);
        QCOMPARE(f.table->RecNo(), 2); // it stays where it was inserted
        // The bank held 1 to 3, so the new row gets 4, although it stands second in the table.
        QCOMPARE(f.F(QStringLiteral("#"))->AsInteger(), 4);
        QCOMPARE(f.F(kQuestion)->AsString(), QStringLiteral("Нове питання"));
        // A field nobody wrote is stored as null, not as an empty string.
        QVERIFY(f.F(kA)->IsNull());
        f.table->Next();
        // The order is now 1, 4, 2, 3: the new row pushed the old second record down without
        // changing its number.
        QCOMPARE(f.F(QStringLiteral("#"))->AsInteger(), 2);
    }

    void appendedRecordBecomesLast()
    {
        Fixture f;
        f.table->Open();
        f.table->Append();
        // The view index counts from 0, so the place after three records is 3, while RecNo, which
        // counts from 1, becomes 4 after the post.
        QCOMPARE(f.table->ViewIndex(), 3);
        QCOMPARE(f.table->ViewCount(), 4);
        f.F(kA)->SetAsString(QStringLiteral("в кінці"));
        f.table->Post();
        QCOMPARE(f.table->RecNo(), 4);
        f.Reopen();
        f.table->Last();
        QCOMPARE(f.F(kA)->AsString(), QStringLiteral("в кінці"));
    }

    void textLongerThanSizeIsCut()
    {
        Fixture f;
        f.table->Open();
        f.table->Edit();
        // Each ж takes two bytes in UTF-8, so a limit counted in bytes would cut earlier. The size
        // of 255 counts characters.
        const QString longText = QString(300, QChar(u'ж'));
        f.F(kA)->SetAsString(longText);
        // The cut happens when the field is written, so the user sees the shortened text before
        // anything is posted.
        QCOMPARE(f.F(kA)->AsString(), longText.left(255));
        f.table->Post();
        f.Reopen();
        QCOMPARE(f.F(kA)->AsString().size(), 255);
        // A long-text field has no size to cut to.
        f.table->Edit();
        f.F(kQuestion)->SetAsString(longText);
        f.table->Post();
        QCOMPARE(f.F(kQuestion)->AsString(), longText);
    }

    void cancelRestoresStoredValues()
    {
        Fixture f;
        f.table->Open();
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("змінено"));
        f.table->Cancel();
        QCOMPARE(f.table->State(), dsBrowse);
        // Cancel goes back to the values as read, and clears Modified so that a later move does
        // not try to post.
        QCOMPARE(f.F(kA)->AsString(), SampleQuestion(0).a);
        QVERIFY(!f.table->Modified());
    }

    void deleteLastRecordMakesPreviousCurrent()
    {
        Fixture f;
        f.table->Open();
        f.table->Last();
        f.table->Delete();
        QCOMPARE(f.table->RecordCount(), 2);
        // Nothing follows the deleted third record, so the cursor falls back to the second.
        QCOMPARE(f.table->RecNo(), 2);
        QCOMPARE(f.F(QStringLiteral("#"))->AsInteger(), 2);
        OtherProgram other(f.bank.Path());
        QCOMPARE(other.Text(QStringLiteral("SELECT count(*) FROM %1").arg(kTable)), QStringLiteral("2"));
    }

    void deleteMiddleRecordMakesNextCurrent()
    {
        Fixture f;
        f.table->Open();
        f.table->Next();
        f.table->Delete();
        // The position stays 2 while the number becomes 3: the following row moved up into the
        // gap.
        QCOMPARE(f.table->RecNo(), 2);
        QCOMPARE(f.F(QStringLiteral("#"))->AsInteger(), 3);
    }

    void deleteOnlyRecordLeavesEmptyTable()
    {
        Fixture f(1);
        f.table->Open();
        f.table->Delete();
        QVERIFY(f.table->IsEmpty());
        QCOMPARE(f.table->RecNo(), -1);
        // Reading a field without a current record is allowed and gives null. The field objects
        // stay as long as the table is open, even when it is empty.
        QVERIFY(f.F(kA)->IsNull());
        QCOMPARE(f.table->ViewIndex(), -1);
    }

    void deleteWhileInsertingDropsOnlyNewRecord()
    {
        Fixture f;
        f.table->Open();
        f.table->Insert();
        f.F(kA)->SetAsString(QStringLiteral("новий"));
        // During an insertion Delete acts as a cancel: the new record goes, and the stored record
        // beside it must not be deleted in its place.
        f.table->Delete();
        QCOMPARE(f.table->State(), dsBrowse);
        QCOMPARE(f.table->RecordCount(), 3);
        OtherProgram other(f.bank.Path());
        QCOMPARE(other.Text(QStringLiteral("SELECT count(*) FROM %1").arg(kTable)), QStringLiteral("3"));
    }

    void deleteInEditStateDropsPendingChanges()
    {
        Fixture f;
        f.table->Open();
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("змінено"));
        // In contrast to an insertion, the record being edited exists in the bank, so Delete
        // removes the row itself along with its pending changes. Three records become two and
        // number 2 is current.
        f.table->Delete();
        QCOMPARE(f.table->State(), dsBrowse);
        QCOMPARE(f.table->RecordCount(), 2);
        QCOMPARE(f.F(QStringLiteral("#"))->AsInteger(), 2);
    }

    void closeDropsPendingEdit()
    {
        Fixture f;
        f.table->Open();
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("не записано"));
        // Close discards the edit without posting, unlike a move to another record.
        f.table->Close();
        QCOMPARE(f.table->State(), dsInactive);
        // Closing also removes the fields, which is why the test asks for the field again after
        // reopening and does not keep a TField pointer.
        QCOMPARE(f.table->FieldCount(), 0);
        f.table->Open();
        QCOMPARE(f.F(kA)->AsString(), SampleQuestion(0).a);
    }

    void movesReportBofAndEof()
    {
        Fixture f;
        f.table->Open();
        // The result is the distance really moved: from record 1 only two steps are possible, so 5
        // gives 2. Running into the end is what sets Eof.
        QCOMPARE(f.table->MoveBy(5), 2);
        QVERIFY(f.table->Eof());
        QCOMPARE(f.table->RecNo(), 3);
        QCOMPARE(f.table->MoveBy(-1), -1);
        // A move back from the end clears Eof at once. On record 2 neither flag is set.
        QVERIFY(!f.table->Eof());
        QVERIFY(!f.table->Bof());
        f.table->Prior();
        // The first Prior arrives at record 1 and the second finds nothing before it. Bof is
        // checked only after this failed step.
        f.table->Prior();
        QVERIFY(f.table->Bof());
        QCOMPARE(f.table->RecNo(), 1);
        f.table->SetRecNo(3);
        QCOMPARE(f.table->RecNo(), 3);
    }

    // Reaching the last record is not yet the end: a loop until Eof visits it.
    void loopUntilEofVisitsEveryRecord()
    {
        Fixture f;
        f.table->Open();
        QStringList seen;
        // The third Next cannot move and only raises Eof, so the cursor is still on record 3 when
        // the loop ends.
        for (f.table->First(); !f.table->Eof(); f.table->Next())
            seen << f.F(QStringLiteral("#"))->AsString();
        QCOMPARE(seen, QStringList({"1", "2", "3"}));
        QCOMPARE(f.table->RecNo(), 3);
    }

    // A delete makes the row after it current: that row has not been seen
    // yet, so a loop until Eof that deletes some rows still visits every row.
    // Eof comes only when no row followed the deleted one.
    void deleteInLoopUntilEofVisitsEveryRecord_data()
    {
        QTest::addColumn<QStringList>("doomed"); // numbers deleted when visited
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("next to last") << QStringList{"3"} << QStringList{"1", "2", "4"};
        QTest::newRow("first of two") << QStringList{"1"} << QStringList{"2"};
        // Deleting the last row makes the previous one current, which has been visited already.
        // Eof must be set here, or row 3 would be seen twice.
        QTest::newRow("last") << QStringList{"4"} << QStringList{"1", "2", "3"};
        QTest::newRow("every other") << QStringList{"1", "3"} << QStringList{"2", "4"};
        // The table runs empty inside the loop, so Eof must hold for an empty table as well.
        QTest::newRow("all") << QStringList{"1", "2", "3", "4"} << QStringList{};
    }
    void deleteInLoopUntilEofVisitsEveryRecord()
    {
        QFETCH(QStringList, doomed);
        QFETCH(QStringList, kept);
        // The bank size follows from the row: doomed and kept together name every question. One
        // plus one gives a bank of 2, any other sum gives 4, so a new row has to add up to 2 or 4.
        Fixture f(kept.size() + doomed.size() == 2 ? 2 : 4);
        f.table->Open();
        QStringList seen;
        // Stops the loop if Eof never comes. At most four visits are expected, so 10 is never
        // reached in a passing run, and a wrong loop fails the comparison instead of hanging.
        int guard = 0;
        for (f.table->First(); !f.table->Eof() && guard < 10; ++guard) {
            const QString n = f.F(QStringLiteral("#"))->AsString();
            seen << n;
            if (doomed.contains(n))
                f.table->Delete();
            else
                f.table->Next();
        }
        QStringList all = doomed + kept;
        // Sorting as text equals sorting by number only while all numbers have one digit.
        std::sort(all.begin(), all.end());
        QCOMPARE(seen, all);
        QCOMPARE(f.table->RecordCount(), int(kept.size()));
        // The second pass reads the bank anew, which shows that the deletions were stored and not
        // just hidden from the open table.
        f.Reopen();
        QStringList left;
        for (f.table->First(); !f.table->Eof(); f.table->Next())
            left << f.F(QStringLiteral("#"))->AsString();
        QCOMPARE(left, kept);
    }

    // What the bound controls are told: each row is a set-up on the second
    // record, then the action whose notices are compared.
    void notifications_data()
    {
        QTest::addColumn<QStringList>("setUp");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("events");
        const QStringList none;
        // These texts are keys of the operations map in the test below. The letter in "write А" is
        // Cyrillic in both places and must stay so.
        const QStringList edited{"edit", "write А"};
        QTest::newRow("edit") << none << QStringLiteral("edit") << QStringList{"check", "editing:1", "record"};
        QTest::newRow("insert") << none << QStringLiteral("insert") << QStringList{"check", "editing:1", "changed"};
        QTest::newRow("field write") << QStringList{"edit"} << QStringLiteral("write А") << QStringList{"field:А"};
        // "update" comes first so that controls can hand over text still being typed before the
        // record is written.
        QTest::newRow("post") << edited << QStringLiteral("post") << QStringList{"update", "check", "editing:0", "changed"};
        // No "update" here, unlike post: text still sitting in a control is to be thrown away, not
        // collected.
        QTest::newRow("cancel") << edited << QStringLiteral("cancel") << QStringList{"check", "editing:0", "changed"};
        QTest::newRow("next") << none << QStringLiteral("next") << QStringList{"check", "scroll:1"};
        // A jump is told as "changed", not as a scroll by a distance, even though the first record
        // is only one step away.
        QTest::newRow("first") << none << QStringLiteral("first") << QStringList{"check", "changed"};
        // The move begins with "check", and the modified record brings an "update". Then come the
        // four notices of a complete post, exactly as in the post row, and only after that the
        // scroll. This is why "update" and "check" appear twice.
        QTest::newRow("leave edited record") << edited << QStringLiteral("next")
                                             << QStringList{"check", "update", "update", "check", "editing:0", "changed", "scroll:1"};
        QTest::newRow("delete") << none << QStringLiteral("delete") << QStringList{"check", "changed"};
        QTest::newRow("close") << none << QStringLiteral("close") << QStringList{"active:0"};
    }
    void notifications()
    {
        QFETCH(QStringList, setUp);
        QFETCH(QString, action);
        QFETCH(QStringList, events);
        Fixture f;
        f.table->Open();
        f.table->Next();
        const std::map<QString, std::function<void()>> operations{
            {QStringLiteral("edit"), [&] { f.table->Edit(); }},
            {QStringLiteral("insert"), [&] { f.table->Insert(); }},
            {QStringLiteral("write А"), [&] { f.F(kA)->SetAsString(QStringLiteral("x")); }},
            {QStringLiteral("post"), [&] { f.table->Post(); }},
            {QStringLiteral("cancel"), [&] { f.table->Cancel(); }},
            {QStringLiteral("next"), [&] { f.table->Next(); }},
            {QStringLiteral("first"), [&] { f.table->First(); }},
            {QStringLiteral("delete"), [&] { f.table->Delete(); }},
            {QStringLiteral("close"), [&] { f.table->Close(); }},
        };
        for (const QString &op : setUp) {
            // An unknown name fails here with that name in the report; at() alone would throw
            // std::out_of_range.
            QVERIFY2(operations.count(op), qPrintable(op));
            operations.at(op)();
        }
        // Notices from opening, moving and the set-up are dropped, so only those of the action are
        // compared.
        f.link.events.clear();
        QVERIFY2(operations.count(action), qPrintable(action));
        operations.at(action)();
        QCOMPARE(f.link.events, events);
    }

    void kindTextsOfLongData()
    {
        Fixture f(3, 2); // questions 1 and 3 have pictures
        f.table->Open();
        QCOMPARE(f.F(kPicture)->DisplayText(), QStringLiteral("(BLOB)"));
        QCOMPARE(f.F(kQuestion)->DisplayText(), QStringLiteral("(MEMO)"));
        // Letter case carries the meaning: "(BLOB)" stands for a picture, "(Blob)" for none. View
        // rows count from 0, so row 1 is question 2, which has no picture.
        QCOMPARE(f.table->ViewDisplayText(1, f.F(kPicture)), QStringLiteral("(Blob)"));
        QCOMPARE(f.table->ViewDisplayText(2, f.F(kPicture)), QStringLiteral("(BLOB)"));
        QVERIFY(f.table->ViewIsNull(1, f.F(kPicture)));
        QVERIFY(!f.table->ViewIsNull(2, f.F(kPicture)));
        // A picture emptied in the current edit counts as null.
        f.table->Edit();
        f.F(kPicture)->SetAsBytes(QByteArray());
        QVERIFY(f.F(kPicture)->IsNull());
        QCOMPARE(f.F(kPicture)->DisplayText(), QStringLiteral("(Blob)"));
        // The view row of the record being edited shows the pending value, not the stored one.
        QCOMPARE(f.table->ViewDisplayText(0, f.F(kPicture)), QStringLiteral("(Blob)"));
        f.table->Post();
        OtherProgram other(f.bank.Path());
        // The emptied picture must reach the bank as NULL. A blob of zero length would make this
        // query return 0.
        QCOMPARE(other.Text(QStringLiteral("SELECT \"Малюнок\" IS NULL FROM %1 WHERE \"#\" = 1").arg(kTable)), QStringLiteral("1"));
    }

    void pictureBytesComeWhole()
    {
        Fixture f(2, 1);
        f.table->Open();
        QCOMPARE(f.F(kPicture)->AsBytes(), SampleQuestion(0, true).picture);
        f.table->Next();
        QCOMPARE(f.F(kPicture)->AsBytes(), SampleQuestion(1, true).picture);
    }

    void viewShowsNewRecordAtItsPlace()
    {
        Fixture f;
        f.table->Open();
        f.table->Next();
        f.table->Insert();
        // The view is read by row while the current record stays the new one. Rows 0 to 3 are then
        // question 1, the new record, question 2 and question 3.
        TField *a = f.F(kA);
        QCOMPARE(f.table->ViewCount(), 4);
        QCOMPARE(f.table->ViewIndex(), 1);
        QCOMPARE(f.table->ViewDisplayText(0, a), SampleQuestion(0).a);
        QVERIFY(f.table->ViewIsNull(1, a));
        QCOMPARE(f.table->ViewDisplayText(2, a), SampleQuestion(1).a);
        QCOMPARE(f.table->ViewDisplayText(3, a), SampleQuestion(2).a);
        a->SetAsString(QStringLiteral("новий"));
        // A value typed into the new record shows in its view row before any post.
        QCOMPARE(f.table->ViewDisplayText(1, a), QStringLiteral("новий"));
    }

    void numbersAreRightAligned()
    {
        Fixture f;
        f.table->Open();
        QCOMPARE(f.F(QStringLiteral("#"))->Alignment(), taRightJustify);
        QCOMPARE(f.F(kA)->Alignment(), taLeftJustify);
        // The field judges single characters, so a control can refuse a key before the text is
        // ever converted.
        QVERIFY(!f.F(QStringLiteral("#"))->IsValidChar(u'x'));
        QVERIFY(f.F(QStringLiteral("#"))->IsValidChar(u'7'));
    }

    // The bank changed the row since it was read: the post is refused, the
    // typed value and the edit state stay, Cancel brings back what was read.
    void postOfChangedRowIsRefusedAndKeepsTypedValues()
    {
        Fixture f;
        f.table->Open();
        OtherProgram other(f.bank.Path());
        // Done after the table has read its rows, so the table still holds the old value and
        // cannot know of the change until it posts.
        other.Exec(QStringLiteral("UPDATE %1 SET \"А\" = 'чужа зміна' WHERE \"#\" = 1").arg(kTable));
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("моя зміна"));
        QCOMPARE(ErrorOf([&] { f.table->Post(); }),
                 QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read"));
        // A refused post must not end the edit, or the typed value would be lost.
        QCOMPARE(f.table->State(), dsEdit);
        QVERIFY(f.table->Modified());
        QCOMPARE(f.F(kA)->AsString(), QStringLiteral("моя зміна"));
        QCOMPARE(other.Text(QStringLiteral("SELECT \"А\" FROM %1 WHERE \"#\" = 1").arg(kTable)), QStringLiteral("чужа зміна"));
        // Leaving the record fails the same way and does not move.
        QVERIFY(ErrorOf([&] { f.table->Next(); }).startsWith(QStringLiteral("Row cannot be located")));
        QCOMPARE(f.table->State(), dsEdit);
        f.table->Cancel();
        // Cancel returns to the value the table once read, not to the other program's text that
        // now stands in the bank.
        QCOMPARE(f.F(kA)->AsString(), SampleQuestion(0).a);
        QCOMPARE(f.table->RecNo(), 1);
    }

    void changeOfAnotherColumnDoesNotBlockPost()
    {
        Fixture f;
        f.table->Open();
        OtherProgram other(f.bank.Path());
        // The other program touches Б while the edit touches only А. The row is therefore checked
        // by the changed column, not by all of them.
        other.Exec(QStringLiteral("UPDATE %1 SET \"Б\" = 'чужа зміна' WHERE \"#\" = 1").arg(kTable));
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("моя зміна"));
        f.table->Post();
        // Both changes survive, which shows that the post writes only the changed column: writing
        // the whole row would have put the old Б back.
        QCOMPARE(other.Text(QStringLiteral("SELECT \"А\" || '/' || \"Б\" FROM %1 WHERE \"#\" = 1").arg(kTable)),
                 QStringLiteral("моя зміна/чужа зміна"));
    }

    void changedPictureIsCheckedToo()
    {
        Fixture f(1, 1);
        f.table->Open();
        OtherProgram other(f.bank.Path());
        (void)f.F(kPicture)->AsBytes(); // shown
        // One zero byte replaces the picture that was just read, so the value the post relies on
        // no longer matches the bank.
        other.Exec(QStringLiteral("UPDATE %1 SET \"Малюнок\" = x'00' WHERE \"#\" = 1").arg(kTable));
        f.table->Edit();
        f.F(kPicture)->SetAsBytes(QByteArray("new"));
        QVERIFY(ErrorOf([&] { f.table->Post(); }).startsWith(QStringLiteral("Row cannot be located")));
        QCOMPARE(f.table->State(), dsEdit);
    }

    // Another program holds the write lock: the post waits a bounded time,
    // fails, keeps everything, and succeeds once the lock is gone.
    void postWhileAnotherProgramWritesFailsThenSucceeds()
    {
        Fixture f(3, 0, QStringLiteral("Busy Timeout=200"));
        f.table->Open();
        OtherProgram other(f.bank.Path());
        // Takes the write lock without changing any data. Reading stays possible, so the edit can
        // begin and only the post runs into the lock.
        other.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("після блокування"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ErrorOf([&] { f.table->Post(); }), QStringLiteral("Could not update; currently locked"));
        // The limit lies below the configured 200 to leave room for timer tolerance. It proves
        // that the post really waited and did not give up at the first refusal.
        QVERIFY(timer.elapsed() >= 150);
        QCOMPARE(f.table->State(), dsEdit);
        QCOMPARE(f.F(kA)->AsString(), QStringLiteral("після блокування"));
        other.Exec(QStringLiteral("ROLLBACK"));
        // The same edit is posted again without retyping. The rollback left the row as it was
        // read, so the check for foreign changes passes as well.
        f.table->Post();
        QCOMPARE(f.table->State(), dsBrowse);
        QCOMPARE(other.Text(QStringLiteral("SELECT \"А\" FROM %1 WHERE \"#\" = 1").arg(kTable)), QStringLiteral("після блокування"));
    }

    void insertWhileLockedKeepsNewRecord()
    {
        Fixture f(3, 0, QStringLiteral("Busy Timeout=100"));
        f.table->Open();
        OtherProgram other(f.bank.Path());
        other.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        f.table->Append();
        f.F(kA)->SetAsString(QStringLiteral("новий"));
        QCOMPARE(ErrorOf([&] { f.table->Post(); }), QStringLiteral("Could not update; currently locked"));
        // The state must still be dsInsert: falling back to dsEdit or dsBrowse would lose the new
        // record or aim the next post at an existing row.
        QCOMPARE(f.table->State(), dsInsert);
        // The unsaved record is not counted until a post succeeds, when the count becomes 4.
        QCOMPARE(f.table->RecordCount(), 3);
        QCOMPARE(f.F(kA)->AsString(), QStringLiteral("новий"));
        other.Exec(QStringLiteral("ROLLBACK"));
        f.table->Post();
        QCOMPARE(f.table->RecordCount(), 4);
    }

    void deleteWhileLockedChangesNothing()
    {
        Fixture f(3, 0, QStringLiteral("Busy Timeout=100"));
        f.table->Open();
        OtherProgram other(f.bank.Path());
        other.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        QCOMPARE(ErrorOf([&] { f.table->Delete(); }), QStringLiteral("Could not update; currently locked"));
        // The row may leave the table only after the bank has accepted the deletion, so count and
        // position are unchanged after the failure.
        QCOMPARE(f.table->RecordCount(), 3);
        QCOMPARE(f.table->RecNo(), 1);
        other.Exec(QStringLiteral("ROLLBACK"));
    }

    // A bank file that cannot be written: the post fails, keeps the typed
    // values, and succeeds once the file can be written again.
    void postToReadOnlyFileFailsThenSucceeds()
    {
        Fixture f;
        f.table->Open();
        const QByteArray path = QFile::encodeName(f.bank.Path());
        QFile::setPermissions(f.bank.Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        bool immutable = false;
        // Tries whether the permissions take effect, since root may write in spite of them.
        // ReadWrite does not truncate an existing file, so the probe leaves the bank intact.
        if (QFile(f.bank.Path()).open(QIODevice::ReadWrite)) {
            // Permissions do not bind this user (root): make the file immutable.
            immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), f.bank.Path()}) == 0;
            if (!immutable) {
                // Write permission is given back before the skip, because QSKIP leaves the
                // function at once.
                QFile::setPermissions(f.bank.Path(), QFile::ReadOwner | QFile::WriteOwner);
                QSKIP("cannot make a file read-only for this user");
            }
        }
        // A fresh connection sees the file read-only from the start.
        f.table->Close();
        // Closing the table alone is not enough: a file handle opened before the permissions
        // changed would keep its right to write.
        f.connection->Close();
        f.table->Open();
        f.table->Edit();
        f.F(kA)->SetAsString(QStringLiteral("змінено"));
        // The error is kept and compared only after the file is writable again. A failing QCOMPARE
        // returns at once and would leave a locked file behind.
        const QString error = ErrorOf([&] { f.table->Post(); });
        // The immutable flag has to go first, because the permissions of an immutable file cannot
        // be changed.
        if (immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), f.bank.Path()});
        QFile::setPermissions(f.bank.Path(), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(error, QStringLiteral("Cannot update. Database or object is read-only"));
        QCOMPARE(f.table->State(), dsEdit);
        QCOMPARE(f.F(kA)->AsString(), QStringLiteral("змінено"));
        // Posted again without closing or reopening anything, so the connection must be able to
        // write once the file permits it.
        f.table->Post();
        QCOMPARE(f.table->State(), dsBrowse);
        OtherProgram other(f.bank.Path());
        QCOMPARE(other.Text(QStringLiteral("SELECT \"А\" FROM %1 WHERE \"#\" = 1").arg(kTable)), QStringLiteral("змінено"));
    }

    void valuesConvertByFieldKind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a number") << QStringLiteral("abc") << QStringLiteral("'abc' is not a valid integer value");
        // 3000000000 is a proper number but exceeds 2147483647, the largest 32-bit value, so it
        // gets the range message and not the one for malformed text.
        QTest::newRow("out of range") << QStringLiteral("3000000000")
                                      << QStringLiteral("3000000000 is not a valid value for field 'n'. The allowed range is -2147483648 to 2147483647");
        // Spaces around the number are ignored: " 42 " is stored as 42.
        QTest::newRow("number") << QStringLiteral(" 42 ") << QStringLiteral("(no error)");
    }
    void valuesConvertByFieldKind()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        Fixture f(1);
        // The temporary connection closes at the end of this statement, so the new table is in the
        // bank before the fixture's table is opened for the first time.
        OtherProgram(f.bank.Path()).Exec(QStringLiteral("CREATE TABLE t (n INT, r REAL, b BOOLEAN)"));
        // Created as "t" and opened as "T": table names match whatever their letter case.
        f.table->SetTableName(QStringLiteral("T"));
        f.table->Open();
        // The new table has no rows, so Edit starts a new record, and the post below inserts it.
        f.table->Edit();
        QCOMPARE(int(f.F(QStringLiteral("n"))->DataType()), int(ftInteger));
        QCOMPARE(ErrorOf([&] { f.F(QStringLiteral("n"))->SetAsString(text); }), error);
        // Only the accepted value is posted. After a refused one there is nothing further to
        // compare.
        if (error == QLatin1String("(no error)")) {
            f.table->Post();
            QCOMPARE(f.F(QStringLiteral("n"))->AsInteger(), 42);
            QCOMPARE(f.F(QStringLiteral("n"))->DisplayText(), QStringLiteral("42"));
        }
    }
};

QTEST_MAIN(TestEditCycle)
#include "tst_store_editcycle.moc"
