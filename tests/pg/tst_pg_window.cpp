// The question editor window over a bank on the server, the whole road a
// teacher takes: the login, browsing, an edit, a new record, a deletion, a
// picture import and closing the window with an edit pending; and the
// write-conflict box when another session changed or deleted the record.

#include "ConflictCases.h"
#include "PgTestServer.h"
#include "WindowFixture.h"

#include "app/Application.h"

#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "store/picture/Graphics.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"
#include "ui/controls/Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

using namespace pgtest;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window's bank place holds the server bank's link.
void PlaceLink(const WindowFixture &f, const ServerBank &bank)
{
    QFile::remove(f.BankPath());
    QVERIFY(QFile::copy(bank.LinkPath(), f.BankPath()));
}

} // namespace

class TestPgWindow : public QObject
{
    Q_OBJECT

private slots:
    void theWholeRoadAgainstTheServer()
    {
        ServerBank bank(5, 3);
        const QString user = bank.LoginName(QStringLiteral("anna"));
        bank.AddLogin(user, QStringLiteral("таємниця"), Role::Edit);
        WindowFixture f(0);
        PlaceLink(f, bank);
        f.answers.Login(user, QStringLiteral("таємниця"));
        TForm1 *form = f.Build();
        QCOMPARE(f.answers.seen, QStringList{QStringLiteral("login:ADOConnection1|")});
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form->Widget()));
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(form->ADOTable1->RecordCount(), 5);
        QCOMPARE(form->DBMemo1->Text(), QStringLiteral("Питання 1: скільки буде 1 + 1?"));
        QVERIFY(!form->DBImage1->Picture()->Bitmap()->Empty());

        // Browse.
        QWidget *grid = form->DBGrid1->Widget();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(form->ADOTable1->RecNo(), 2);
        QCOMPARE(form->DBMemo1->Text(), QStringLiteral("Питання 2: скільки буде 2 + 2?"));

        // Edit, written when the record is left.
        QWidget *memo = form->DBMemo2->Widget();
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        TypeText(memo, QStringLiteral(" (парне)"));
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(bank.Column(QStringLiteral("А"))[1], QStringLiteral("4 (парне)"));

        // A new record before the third, written when it is left.
        QTest::keyClick(grid, Qt::Key_Insert);
        QCOMPARE(form->ADOTable1->State(), dsInsert);
        // (Typed into the grid's cell of option А: leaving the grid drops an
        // untouched new record, and the question text is not edited in the grid.)
        grid->setFocus();
        QCOMPARE(form->DBGrid1->SelectedIndex(), 0);
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("42"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY2(f.answers.BoxTexts().isEmpty(), qPrintable(f.answers.seen.join(u'\n')));
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(bank.RowCount(), 6);
        QCOMPARE(bank.Column(QStringLiteral("А")).last(), QStringLiteral("42"));
        QCOMPARE(bank.Column(QStringLiteral("Запитання")).last(), QStringLiteral("<null>"));
        QCOMPARE(bank.Column(QStringLiteral("#")).last(), QStringLiteral("6"));

        // Delete the current record after the confirmation.
        const int number = int(form->ADOTable1->FieldByName(QStringLiteral("#"))->AsInteger());
        f.answers.Answer(QStringLiteral("OK"));
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(bank.RowCount(), 5);
        QVERIFY(!bank.Column(QStringLiteral("#")).contains(QString::number(number)));

        // A picture imported into the current record is on the server byte for byte.
        const int current = int(form->ADOTable1->FieldByName(QStringLiteral("#"))->AsInteger());
        const QString file = f.dir.filePath(QStringLiteral("малюнок.bmp"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(MakeBitmap24(13, 7, [](int x, int y) { return quint32(x * 19 << 16 | y * 37 << 8 | 0x5a); }));
        }
        f.answers.ChooseFile(file);
        QTest::mouseClick(form->DBImage1->Widget(), Qt::LeftButton, {}, QPoint(40, 50));
        QVERIFY2(form->ADOTable1->State() == dsBrowse, qPrintable(f.answers.seen.join(u"\n")));
        QCOMPARE(bank.Picture(current), ReadAll(file));

        // Closing with an edit pending writes nothing.
        memo = form->DBMemo5->Widget();
        memo->setFocus();
        TypeText(memo, QStringLiteral("зайве "));
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        const QStringList before = bank.Column(QStringLiteral("Г"));
        f.Destroy();
        QCOMPARE(bank.Column(QStringLiteral("Г")), before);

        QCOMPARE(f.answers.Logins(), 1);
        QCOMPARE(f.answers.BoxTexts(), QStringList{QStringLiteral("Delete record?")});
    }

    void aRefusedLoginPromptsTwiceThenTheWindowComesWithTheTableClosed()
    {
        ServerBank bank(2);
        const QString user = bank.LoginName(QStringLiteral("anna"));
        bank.AddLogin(user, QStringLiteral("pw"), Role::Edit);
        WindowFixture f(0);
        PlaceLink(f, bank);
        f.answers.Login(user, QStringLiteral("wrong"));
        f.answers.Login(user, QStringLiteral("wrong again"));
        TForm1 *form = f.Build();
        QCOMPARE(f.answers.Logins(), 2);
        QCOMPARE(f.answers.BoxTexts(),
                 (QStringList{QStringLiteral("Not a valid account name or password."), QStringLiteral("Not a valid account name or password.")}));
        QVERIFY(!form->ADOTable1->Active());
    }

    void leavingARecordAnotherSessionChanged_data() { AddConflictCases(); }
    void leavingARecordAnotherSessionChanged()
    {
        ServerBank bank(5, 3);
        WindowFixture f(0);
        TForm1 *form = ShownOn(bank, f);
        QVERIFY(form);
        ConflictCase(f, form, Peer(bank));
    }

private:
    // The window over the server bank, logged in as a teacher of the edit role.
    static TForm1 *ShownOn(const ServerBank &bank, WindowFixture &f)
    {
        const QString user = bank.LoginName(QStringLiteral("anna"));
        bank.AddLogin(user, QStringLiteral("pw"), Role::Edit);
        PlaceLink(f, bank);
        f.answers.Login(user, QStringLiteral("pw"));
        TForm1 *form = f.BuildShown();
        return form && form->ADOTable1->RecordCount() == 5 ? form : nullptr;
    }

    // Another session: the administrator's, on the same bank.
    static ConflictPeer Peer(const ServerBank &bank)
    {
        ConflictPeer peer;
        peer.exec = [&bank](const QString &sql) { bank.Exec(sql); };
        peer.column = [&bank](const QString &name) { return bank.Column(name); };
        peer.picture = [&bank](int number) { return bank.Picture(number); };
        return peer;
    }
};

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TestPgWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pg_window.moc"
