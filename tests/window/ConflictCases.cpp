/*
 * Takes the window through a write conflict and checks what each answer leaves in the window, the
 * bank and the clipboard. ConflictCase picks the changed or the deleted case from the data row,
 * and both go through MeetTheBoxes, which types, lets the peer write, queues the answers and
 * leaves the record. That order matters: the peer must write after the edit has begun, and the
 * answers must be queued before the key that brings up the modal boxes. A failed QCOMPARE returns
 * only from its own function, so both cases ask currentTestFailed before going on.
 */
#include "ConflictCases.h"
#include "WindowFixture.h"

#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace {

const QString kRefused = QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read.");
const QString kTyped = QStringLiteral(" (моє)");
// "Save mine", clicked after the other program changed the record once more
// while the box was up.
const QString kSaveAfterAnotherChange = QStringLiteral("Save mine, changed again meanwhile");

// Types after the end of the editor of option "А".
void TypeIntoOptionA(TForm1 *form)
{
    QWidget *memo = form->DBMemo2->Widget();
    memo->setFocus();
    // Ctrl+End puts the cursor after the whole text, so an option "4" becomes "4 (моє)" rather
    // than having the typing in front.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    TypeText(memo, kTyped);
    // The table must be in edit before the peer writes; otherwise there would be no edit for the
    // other change to conflict with.
    QCOMPARE(form->ADOTable1->State(), dsEdit);
}

// Leaves the record by the grid's Down key.
void LeaveRecord(TForm1 *form)
{
    QWidget *grid = form->DBGrid1->Widget();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
}

// The boxes from `first` on: the unchanged error box, then the conflict box
// with its buttons in order, the first the default and Keep editing on Escape.
void CheckBoxes(const WindowFixture &f, const QString &writeButton, qsizetype first)
{
    // Checked before the indexing below, which would run past the end of the list if a box did not
    // come. The texts seen so far are printed on failure.
    QVERIFY2(f.answers.records.size() >= first + 2, qPrintable(f.answers.seen.join(u'\n')));
    const auto &error = f.answers.records[first];
    QCOMPARE(error.text, kRefused);
    QCOMPARE(error.icon, QMessageBox::Critical);
    const auto &box = f.answers.records[first + 1];
    QCOMPARE(box.caption, QStringLiteral("Write Conflict"));
    QCOMPARE(box.buttons, (QStringList{writeButton, QStringLiteral("Copy mine and take theirs"), QStringLiteral("Keep editing")}));
    QCOMPARE(box.defaultButton, writeButton);
    QCOMPARE(box.escapeButton, QStringLiteral("Keep editing"));
}

QString Clipboard() { return QApplication::clipboard()->text(); }

// Types into the current record while the other program runs `sql`, then
// leaves it, clicking `choice` in the conflict box; returns the box's text.
QString MeetTheBoxes(WindowFixture &f, TForm1 *form, const ConflictPeer &peer, const QString &sql, const QString &choice,
                     const QString &writeButton)
{
    TypeIntoOptionA(form);
    peer.exec(sql);
    // A known text, so that a choice that must not copy anything can be shown to have left the
    // clipboard alone.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Answers are used in the order they are queued: this one is for the error box, the next for
    // the conflict box.
    f.answers.Answer(QStringLiteral("OK"));
    if (choice == kSaveAfterAnotherChange) {
        // Runs while the conflict box is still open. The peer writes a newer value first, then the
        // answers for the second pair of boxes are queued, and only then is the button clicked,
        // since the click leads to those boxes.
        f.answers.OnBox([&f, &peer](QMessageBox *box) {
            peer.exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"А\" = 'третє А' WHERE \"#\" = 2"));
            f.answers.Answer(QStringLiteral("OK"));
            f.answers.Answer(QStringLiteral("Save mine"));
            for (QAbstractButton *b : box->buttons())
                if (b->text() == u"Save mine")
                    b->click();
        });
    } else {
        f.answers.Answer(choice);
    }
    // Taken before leaving, so that boxes recorded earlier are skipped and records[first] is the
    // error box of this attempt.
    const qsizetype first = f.answers.records.size();
    LeaveRecord(form);
    CheckBoxes(f, writeButton, first);
    // CheckBoxes may have returned early on a failure, so the size is tested again before the
    // conflict box's text is read.
    return f.answers.records.size() >= first + 2 ? f.answers.records[first + 1].text : QString();
}

} // namespace

void AddConflictCases()
{
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("choice");
    QTest::newRow("changed, save mine") << false << QStringLiteral("Save mine");
    QTest::newRow("changed, copy mine and take theirs") << false << QStringLiteral("Copy mine and take theirs");
    QTest::newRow("changed, keep editing") << false << QStringLiteral("Keep editing");
    QTest::newRow("changed, changed again before save mine") << false << kSaveAfterAnotherChange;
    QTest::newRow("deleted, insert as new") << true << QStringLiteral("Insert as new");
    QTest::newRow("deleted, copy mine and take theirs") << true << QStringLiteral("Copy mine and take theirs");
    QTest::newRow("deleted, keep editing") << true << QStringLiteral("Keep editing");
}

namespace {

void ChangedRecordCase(WindowFixture &f, TForm1 *form, const ConflictPeer &peer, const QString &choice)
{
    TADOTable *table = form->ADOTable1;
    // Moves from the first record to the second, which is the one the peer's statement changes.
    LeaveRecord(form);
    QCOMPARE(table->RecNo(), 2);
    const QString text = MeetTheBoxes(f, form, peer, QStringLiteral("UPDATE \"Одна відповідь\" SET \"А\" = 'їхнє А', \"Б\" = 'їхнє Б' WHERE \"#\" = 2"),
                                      choice, QStringLiteral("Save mine"));
    if (QTest::currentTestFailed())
        return;
    // Each attempt to leave brings two boxes, and a save that meets a newer change makes a second
    // attempt: 2 + 2 = 4.
    QCOMPARE(f.answers.Boxes(), choice == kSaveAfterAnotherChange ? 4 : 2);
    QVERIFY2(text.startsWith(QStringLiteral("Another user changed this record (\"#\" 2) after you began editing it.")), qPrintable(text));
    // Record 2 was made with "А" = 2 * 2 = 4 and "Б" = 5, so with the typing "yours" is "4 (моє)".
    QVERIFY2(text.contains(QStringLiteral("\"А\"\n    theirs: їхнє А\n    yours: 4") + kTyped + u'\n'), qPrintable(text));
    // "Б" is listed although nothing was typed into it: the peer changed it, and "yours" is the
    // value read before that.
    QVERIFY2(text.contains(QStringLiteral("\"Б\"\n    theirs: їхнє Б\n    yours: 5\n")), qPrintable(text));
    // Columns that neither side changed must stay out of the box.
    QVERIFY2(!text.contains(QStringLiteral("\"В\"")) && !text.contains(QStringLiteral("\"Запитання\"")), qPrintable(text));

    // The move that was to follow did not happen.
    QCOMPARE(table->RecNo(), 2);
    if (choice == u"Save mine") {
        QCOMPARE(table->State(), dsBrowse);
        // The column comes in "#" order, so index 1 is record 2.
        QCOMPARE(peer.column(QStringLiteral("А"))[1], u"4"_qs + kTyped);
        // Saving writes the typed "А" but must not put the old 5 back over the peer's "Б", even
        // though the box showed 5 as "yours".
        QCOMPARE(peer.column(QStringLiteral("Б"))[1], QStringLiteral("їхнє Б"));
        QCOMPARE(form->DBMemo3->Text(), QStringLiteral("їхнє Б"));
        QCOMPARE(Clipboard(), QStringLiteral("before"));
    } else if (choice == kSaveAfterAnotherChange) {
        // The save did not write over what the box never showed: the boxes
        // came again, with the newer value.
        CheckBoxes(f, QStringLiteral("Save mine"), f.answers.records.size() - 2);
        const QString again = f.answers.records.last().text;
        QVERIFY2(again.contains(QStringLiteral("\"А\"\n    theirs: третє А\n    yours: 4") + kTyped + u'\n'), qPrintable(again));
        QVERIFY2(again.contains(QStringLiteral("\"Б\"\n    theirs: їхнє Б\n    yours: 5\n")), qPrintable(again));
        QCOMPARE(table->State(), dsBrowse);
        QCOMPARE(peer.column(QStringLiteral("А"))[1], u"4"_qs + kTyped);
    } else if (choice == u"Copy mine and take theirs") {
        QCOMPARE(table->State(), dsBrowse);
        QCOMPARE(peer.column(QStringLiteral("А"))[1], QStringLiteral("їхнє А"));
        QCOMPARE(form->DBMemo2->Text(), QStringLiteral("їхнє А"));
        QCOMPARE(form->DBMemo3->Text(), QStringLiteral("їхнє Б"));
        // Only the typed field is copied, with its name in front; "Б" differs too but was not
        // typed, so it is not there.
        QCOMPARE(Clipboard(), u"А: 4"_qs + kTyped);
    } else {
        // Keep editing: the edit stays open with its typing, and the bank still holds the peer's
        // value.
        QCOMPARE(table->State(), dsEdit);
        QCOMPARE(form->DBMemo2->Text(), u"4"_qs + kTyped);
        QCOMPARE(peer.column(QStringLiteral("А"))[1], QStringLiteral("їхнє А"));
        // Leaving again meets the boxes again, and the typing can still be saved.
        f.answers.Answer(QStringLiteral("OK"));
        f.answers.Answer(QStringLiteral("Save mine"));
        LeaveRecord(form);
        QCOMPARE(f.answers.Boxes(), 4);
        CheckBoxes(f, QStringLiteral("Save mine"), f.answers.records.size() - 2);
        QCOMPARE(table->State(), dsBrowse);
        QCOMPARE(peer.column(QStringLiteral("А"))[1], u"4"_qs + kTyped);
    }
    // From here the record is left as ever, without a box.
    const int boxes = f.answers.Boxes();
    LeaveRecord(form);
    QCOMPARE(table->RecNo(), 3);
    QCOMPARE(f.answers.Boxes(), boxes);
}

void DeletedRecordCase(WindowFixture &f, TForm1 *form, const ConflictPeer &peer, const QString &choice)
{
    TADOTable *table = form->ADOTable1;
    QCOMPARE(table->RecNo(), 1);
    // Read before the peer deletes the record, to compare with the picture of the inserted one. It
    // must not be empty, or that comparison would prove nothing.
    const QByteArray picture = peer.picture(1);
    QVERIFY(!picture.isEmpty());
    const QString text = MeetTheBoxes(f, form, peer, QStringLiteral("DELETE FROM \"Одна відповідь\" WHERE \"#\" = 1"), choice,
                                      QStringLiteral("Insert as new"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.answers.Boxes(), 2);
    QVERIFY2(text.startsWith(QStringLiteral("Another user deleted this record (\"#\" 1) after you began editing it.")), qPrintable(text));

    if (choice == u"Insert as new") {
        // A new record in its place, with every value it had, the typed one included.
        QCOMPARE(table->State(), dsBrowse);
        // Five records again: one deleted and one inserted.
        QCOMPARE(table->RecordCount(), 5);
        QCOMPARE(table->RecNo(), 1);
        // The new record gets 6, one past the highest number, and not its old 1. The window keeps
        // it in first place, while in the bank's "#" order it comes last, hence the last() calls
        // below.
        QCOMPARE(table->FieldByName(QStringLiteral("#"))->AsInteger(), 6);
        QCOMPARE(peer.column(QStringLiteral("#")), (QStringList{u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs}));
        QCOMPARE(peer.column(QStringLiteral("А")).last(), u"2"_qs + kTyped);
        QCOMPARE(peer.column(QStringLiteral("Б")).last(), QStringLiteral("3"));
        QCOMPARE(peer.column(QStringLiteral("Запитання")).last(), QStringLiteral("Питання 1: скільки буде 1 + 1?"));
        QCOMPARE(peer.picture(6), picture);
    } else if (choice == u"Copy mine and take theirs") {
        QCOMPARE(table->State(), dsBrowse);
        // Taking theirs here means accepting the deletion: the record goes from the window as
        // well, and the one numbered 2 becomes current.
        QCOMPARE(table->RecordCount(), 4);
        QCOMPARE(table->FieldByName(QStringLiteral("#"))->AsInteger(), 2);
        QCOMPARE(peer.column(QStringLiteral("#")), (QStringList{u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs}));
        QCOMPARE(Clipboard(), u"А: 2"_qs + kTyped);
    } else {
        QCOMPARE(table->State(), dsEdit);
        // The window still counts the record being edited, so it has 5 while the bank has 4.
        QCOMPARE(table->RecordCount(), 5);
        QCOMPARE(form->DBMemo2->Text(), u"2"_qs + kTyped);
        QCOMPARE(peer.column(QStringLiteral("#")).size(), 4);
    }
}

} // namespace

void ConflictCase(WindowFixture &f, TForm1 *form, const ConflictPeer &peer)
{
    QFETCH(bool, deleted);
    QFETCH(QString, choice);
    if (deleted)
        DeletedRecordCase(f, form, peer, choice);
    else
        ChangedRecordCase(f, form, peer, choice);
}
