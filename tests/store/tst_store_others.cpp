// What another program changes in a SQLite bank while the table is open:
// a record is always shown whole, as the bank holds it; others' updates,
// deletes and inserts reach the bound controls by themselves; the record
// being edited is never changed under the typing.

#include "OtherProgram.h"
#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"

#include <QtTest>

using namespace qbtest;

namespace {

const QString kA = QStringLiteral("А");
const QString kQuestion = QStringLiteral("Запитання");
const QString kTable = QStringLiteral("\"Одна відповідь\"");

// A bank of five questions, open, with the question and option А shown.
struct Open
{
    explicit Open(int questions = 5) : bank(questions), wired(bank), other(bank.Path())
    {
        wired.table->Open();
    }
    TField *F(const QString &name) const { return wired.F(name); }
    qint64 Number() const { return wired.F(QStringLiteral("#"))->AsInteger(); }
    void Run(const QString &sql) { QCOMPARE(other.Exec(sql), SQLITE_OK); }

    TempBank bank;
    BankTable wired;
    TADOTable *table = wired.table;
    OtherProgram other;
    ShownField question{wired.source, kQuestion};
    ShownField optionA{wired.source, kA};
};

} // namespace

class TestOthers : public QObject
{
    Q_OBJECT

private slots:
    // A record not shown yet, changed by another program: its question
    // text, fetched when it is first shown, comes with the rest of the row.
    void aRecordIsShownWhole()
    {
        Open o;
        o.Run(QStringLiteral("UPDATE %1 SET \"Запитання\" = 'CHANGED', \"А\" = 'NEW-A' WHERE \"#\" = 2").arg(kTable));
        o.table->Next();
        QCOMPARE(o.question.shown, QStringLiteral("CHANGED"));
        QCOMPARE(o.optionA.shown, QStringLiteral("NEW-A"));
        QCOMPARE(o.F(kA)->AsString(), QStringLiteral("NEW-A"));
        // The values taken in are the ones a write is checked against.
        o.table->Edit();
        o.F(kA)->SetAsString(QStringLiteral("mine"));
        o.table->Post();
        QCOMPARE(o.other.Number(QStringLiteral("SELECT count(*) FROM %1 WHERE \"А\" = 'mine' AND \"#\" = 2").arg(kTable)), 1);
    }

    // A row another program deleted keeps what the open read (its question
    // empty); a write to it is refused as before; the next look at the bank
    // takes it out.
    void aDeletedRowKeepsItsValuesUntilTakenOut()
    {
        Open o;
        const QString optionA = SampleQuestion(1).a;
        o.Run(QStringLiteral("DELETE FROM %1 WHERE \"#\" = 2").arg(kTable));
        o.table->Next();
        QCOMPARE(o.question.shown, QString());
        QCOMPARE(o.optionA.shown, optionA);
        o.table->Edit();
        o.F(kA)->SetAsString(QStringLiteral("mine"));
        QCOMPARE(ErrorOf([&] { o.table->Post(); }),
                 QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read"));
        o.table->Cancel();
        QTRY_COMPARE(o.table->RecordCount(), 4);
        // The deleted current record gave way as a delete does.
        QCOMPARE(o.Number(), 3);
        QCOMPARE(o.optionA.shown, SampleQuestion(2).a);
    }

    void othersChangesAppearByThemselves_data()
    {
        QTest::addColumn<int>("current"); // the current record's number
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("count");   // records afterwards
        QTest::addColumn<int>("number");  // the current record's number afterwards
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QString>("shownA");
        const QString a3 = SampleQuestion(2).a;
        QTest::newRow("the current record changed") << 3 << QStringLiteral("UPDATE %1 SET \"А\" = 'X' WHERE \"#\" = 3") << 5 << 3 << 3
                                                    << QStringLiteral("X");
        QTest::newRow("another record changed") << 3 << QStringLiteral("UPDATE %1 SET \"А\" = 'X' WHERE \"#\" = 4") << 5 << 3 << 3 << a3;
        QTest::newRow("a record before it deleted") << 3 << QStringLiteral("DELETE FROM %1 WHERE \"#\" = 1") << 4 << 3 << 2 << a3;
        QTest::newRow("the current record deleted")
            << 3 << QStringLiteral("DELETE FROM %1 WHERE \"#\" = 3") << 4 << 4 << 3 << SampleQuestion(3).a;
        QTest::newRow("the last record, current, deleted")
            << 5 << QStringLiteral("DELETE FROM %1 WHERE \"#\" = 5") << 4 << 4 << 4 << SampleQuestion(3).a;
        QTest::newRow("a record inserted after it")
            << 3 << QStringLiteral("INSERT INTO %1 (\"А\") VALUES ('new')") << 6 << 3 << 3 << a3;
        QTest::newRow("a record inserted before it")
            << 3 << QStringLiteral("INSERT INTO %1 (\"#\", \"А\") VALUES (0, 'new')") << 6 << 3 << 4 << a3;
        QTest::newRow("several in one transaction")
            << 3
            << QStringLiteral("BEGIN; DELETE FROM %1 WHERE \"#\" IN (1, 2); UPDATE %1 SET \"А\" = 'X' WHERE \"#\" = 3; "
                              "INSERT INTO %1 (\"#\", \"А\") VALUES (0, 'new'); COMMIT")
            << 4 << 3 << 2 << QStringLiteral("X");
    }
    void othersChangesAppearByThemselves()
    {
        QFETCH(int, current);
        QFETCH(QString, sql);
        QFETCH(int, count);
        QFETCH(int, number);
        QFETCH(int, recNo);
        QFETCH(QString, shownA);
        Open o;
        o.table->SetRecNo(current);
        QCOMPARE(o.Number(), current);
        const int told = o.optionA.told;
        o.Run(sql.arg(kTable));
        QTRY_COMPARE(o.table->RecordCount(), count);
        QTRY_VERIFY(o.optionA.told > told);
        QCOMPARE(o.Number(), number);
        QCOMPARE(o.table->RecNo(), recNo);
        QCOMPARE(o.optionA.shown, shownA);
        // Every row as the bank holds it.
        o.table->First();
        for (int n = 0; n < count; ++n, o.table->Next())
            QCOMPARE(o.F(kA)->AsString(),
                     QString::fromUtf8(o.other.Text(QStringLiteral("SELECT \"А\" FROM %1 ORDER BY \"#\" LIMIT 1 OFFSET %2").arg(kTable).arg(n))));
    }

    // A question text shown already and changed to one of the same length:
    // seen by its digest.
    void aShownQuestionChangedToTheSameLength()
    {
        Open o;
        const QString before = o.question.shown;
        QVERIFY(!before.isEmpty());
        QString same = before;
        same[0] = same[0] == u'Q' ? u'R' : u'Q';
        o.Run(QStringLiteral("UPDATE %1 SET \"Запитання\" = '%2' WHERE \"#\" = 1").arg(kTable, same));
        QTRY_COMPARE(o.question.shown, same);
        QCOMPARE(o.table->RecNo(), 1);
    }

    // The record being edited keeps the typed and the stored values; what
    // the other program made of it waits for the write-conflict box, and is
    // taken in once the edit ends.
    void theRecordBeingEditedIsNeverChangedUnderTheTyping_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("changed") << QStringLiteral("UPDATE %1 SET \"А\" = 'theirs', \"Б\" = 'theirs too' WHERE \"#\" = 2") << false;
        QTest::newRow("deleted") << QStringLiteral("DELETE FROM %1 WHERE \"#\" = 2") << true;
    }
    void theRecordBeingEditedIsNeverChangedUnderTheTyping()
    {
        QFETCH(QString, sql);
        QFETCH(bool, deleted);
        Open o;
        o.table->Next();
        const QString storedB = o.F(QStringLiteral("Б"))->AsString();
        o.table->Edit();
        o.F(kA)->SetAsString(QStringLiteral("mine"));
        QVERIFY(!o.table->TheirRecord());
        o.Run(sql.arg(kTable));
        // Others' changes elsewhere still come in meanwhile.
        o.Run(QStringLiteral("UPDATE %1 SET \"А\" = 'elsewhere' WHERE \"#\" = 5").arg(kTable));
        QTRY_VERIFY(o.table->TheirRecord().has_value());
        QCOMPARE(o.table->State(), dsEdit);
        QCOMPARE(o.Number(), 2);
        QCOMPARE(o.F(kA)->AsString(), QStringLiteral("mine"));
        QCOMPARE(o.F(QStringLiteral("Б"))->AsString(), storedB);
        const DbTheirRow their = *o.table->TheirRecord();
        QCOMPARE(their.deleted, deleted);
        if (!deleted) {
            QCOMPARE(their.values.size(), 8);
            QCOMPARE(their.values.at(2).toString(), QStringLiteral("theirs"));
            QCOMPARE(their.values.at(3).toString(), QStringLiteral("theirs too"));
            QCOMPARE(their.values.at(1).toString(), SampleQuestion(1).question);
        }
        QCOMPARE(ErrorOf([&] { o.table->Post(); }),
                 QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read"));
        QCOMPARE(o.F(kA)->AsString(), QStringLiteral("mine"));
        o.table->Cancel();
        QVERIFY(!o.table->TheirRecord());
        if (deleted) {
            QTRY_COMPARE(o.table->RecordCount(), 4);
        } else {
            QTRY_COMPARE(o.F(kA)->AsString(), QStringLiteral("theirs"));
            QCOMPARE(o.optionA.shown, QStringLiteral("theirs"));
        }
        o.table->Last();
        QCOMPARE(o.F(kA)->AsString(), QStringLiteral("elsewhere"));
    }

    // A large table is read again in parts (of 20,000 rows): changes on
    // either side of a part's end, and a row past the last, all come in.
    void aLargeTableReadAgainInParts()
    {
        TempBank bank(45000);
        BankTable wired(bank);
        wired.table->Open();
        wired.table->Last();
        // (The reading's read locks go once the event loop has had a turn.)
        QTest::qWait(500);
        OtherProgram other(bank.Path());
        QCOMPARE(other.Exec(QStringLiteral("BEGIN; UPDATE %1 SET \"А\" = 'X' WHERE \"#\" IN (20000, 20001, 44999);"
                                           " DELETE FROM %1 WHERE \"#\" IN (19999, 40002); INSERT INTO %1 (\"А\") VALUES ('last'); COMMIT")
                                .arg(kTable)),
                 SQLITE_OK);
        // (The parts come in one by one; the last brings the new row.)
        QCOMPARE(wired.F(QStringLiteral("#"))->AsInteger(), 45000);
        const auto lastA = [&] {
            wired.table->Last();
            return wired.F(kA)->AsString();
        };
        QTRY_COMPARE(lastA(), QStringLiteral("last"));
        QCOMPARE(wired.table->RecordCount(), 44999);
        // (19,999 is gone before them, and 40,002 before the last.)
        for (const auto &[number, recNo] : {std::pair{20000, 19999}, std::pair{20001, 20000}, std::pair{44999, 44997}}) {
            wired.table->SetRecNo(recNo);
            QCOMPARE(wired.F(QStringLiteral("#"))->AsInteger(), number);
            QCOMPARE(wired.F(kA)->AsString(), QStringLiteral("X"));
        }
        wired.table->SetRecNo(19998);
        QCOMPARE(wired.F(QStringLiteral("#"))->AsInteger(), 19998);
        wired.table->Next();
        QCOMPARE(wired.F(QStringLiteral("#"))->AsInteger(), 20000);
    }

    // A change committed while the rows are still read in the background
    // (a bank written ahead of its file, where a commit need not wait for
    // the reading) comes in after the row it changes.
    void aChangeDuringTheReadingComesInAfterIt()
    {
        TempBank bank(5000);
        {
            OtherProgram wal(bank.Path());
            QCOMPARE(wal.Exec(QStringLiteral("PRAGMA journal_mode=WAL")), SQLITE_OK);
        }
        BankTable wired(bank);
        wired.table->Open();
        OtherProgram other(bank.Path());
        QCOMPARE(other.Exec(QStringLiteral("UPDATE %1 SET \"А\" = 'late' WHERE \"#\" = 4000").arg(kTable)), SQLITE_OK);
        wired.table->SetRecNo(4000);
        QTRY_COMPARE(wired.F(kA)->AsString(), QStringLiteral("late"));
        QCOMPARE(wired.table->RecordCount(), 5000);
    }
};

QTEST_MAIN(TestOthers)
#include "tst_store_others.moc"
