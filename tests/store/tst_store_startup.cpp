// Start-up of the store from a stored definition: the login prompt before
// every connect, the second attempt when the table opens, the errors that
// reach the error handler, binding of controls by field name.

#include "TestSupport.h"

#include "base/Exception.h"
#include "base/Reader.h"
#include "store/ado/ADODB.h"
#include "ui/controls/LoginDialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

#include <sqlite3.h>

using namespace qbtest;

namespace {

// A bound control: a component with a field link, as the editors have.
class TTestControl : public TComponent
{
public:
    // The link is a member built with this control as its owner, and the callback below captures
    // the control, so both live exactly as long as it does.
    explicit TTestControl(TComponent *owner)
        : TComponent(owner)
        , link(this)
    {
        // Every data change appends one entry to shown, so a test reads the newest state with
        // shown.last(). A link that has no field adds "(none)".
        link.OnDataChange = [this] { shown << (link.Field() ? link.Field()->DisplayText() : QStringLiteral("(none)")); };
    }
    const char *ClassName() const override { return "TTestControl"; }
    // DataSource holds the name of another component, not a value, so it goes through Fixup, whose
    // callback is handed the component itself. The dynamic_cast turns a component of another class
    // into null. Names not handled here go to the base class.
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override
    {
        if (name == QLatin1String("DataSource"))
            reader.Fixup(value.text, [this](TComponent *c) { link.SetDataSource(dynamic_cast<TDataSource *>(c)); });
        else if (name == QLatin1String("DataField"))
            link.SetFieldName(value.AsString());
        else
            TComponent::ReadProperty(name, value, reader);
    }
    TFieldDataLink link;
    QStringList shown;
};

// Adds a bound control to a definition as the last child of its root. It can be applied
// repeatedly: each call puts its control after those already there. The field name goes between
// the quotes unchanged, so it must not contain an apostrophe.
QString WithControl(const QString &definition, const QString &name, const QString &field)
{
    QString d = definition;
    // The last "end" in the text closes the root object, so inserting in front of it lands after
    // the children and still inside the root.
    const qsizetype end = d.lastIndexOf(QStringLiteral("end"));
    d.insert(end, QStringLiteral("  object %1: TTestControl\n    DataSource = DataSource1\n    DataField = '%2'\n  end\n").arg(name, field));
    return d;
}

// Gives the SHA-256 of the file's content, or an empty array when the file can't be opened. An
// empty file still has a 32-byte digest, so the two cases differ.
QByteArray Digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Looks the table up by the name StoreDefinition gives it. The result is null when there is no
// such component or it has another class.
TADOTable *Table(TComponent &root) { return dynamic_cast<TADOTable *>(root.FindComponent(QStringLiteral("ADOTable1"))); }
TADOConnection *Connection(TComponent &root)
{
    return dynamic_cast<TADOConnection *>(root.FindComponent(QStringLiteral("ADOConnection1")));
}

void AddAccountRaw(const QString &bankPath, const QString &name, const QString &password);

} // namespace

#include "store/sqlite/Accounts.h"
#include "store/sqlite/BankFile.h"

namespace {
void AddAccountRaw(const QString &bankPath, const QString &name, const QString &password)
{
    // Writes to the bank file directly, past the connection classes, so no login prompt takes
    // part. The handle is a local and goes out of scope before the caller connects.
    SqliteHandle db = OpenBankFile(bankPath);
    AddAccount(db.get(), name, password);
}
} // namespace

// Qt Test runs initTestCase first, and a function ending in _data supplies the rows for the one it
// is named after. The tests that read a definition queue their login answers beforehand, because
// the prompts come up inside ReadRootComponent, which returns only after they are closed.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A definition names its classes as text, so the classes must be registered before the
        // first test reads one.
        RegisterADOClasses();
        // The login dialog is the connections' prompt, as the window makes it.
        InstallLoginDialog();
        // Makes the objects that WithControl writes into a definition creatable. The factory
        // passes on the owner and ignores its second argument.
        TReader::RegisterClass(QStringLiteral("TTestControl"),
                               [](TComponent *owner, TComponent *) -> TComponent * { return new TTestControl(owner); });
    }

    void okAtThePromptOpensTableAfterOnePrompt()
    {
        TempBank bank(4);
        // Declared after the bank, so it is destroyed before the bank's temporary folder is
        // removed.
        ErrorCollector root;
        ModalAnswerer login;
        login.Login(QString(), QString());
        TReader::ReadRootComponent(&root, WithControl(StoreDefinition(bank.ConnectionString()), QStringLiteral("DBMemo1"),
                                                      QStringLiteral("Запитання")));
        // The definition asks for the connection twice, by Connected on the connection and by
        // Active on the table. The first login succeeds, so the table finds the connection open
        // and no second prompt appears.
        QCOMPARE(login.Logins(), 1);
        QCOMPARE(login.Last(ModalAnswerer::Seen::Login).databaseName, QStringLiteral("ADOConnection1"));
        QCOMPARE(login.Last(ModalAnswerer::Seen::Login).userName, QString());
        // With no user name to show, the focus starts in the name box. Compare the test with a
        // User ID, where it starts in the password box.
        QCOMPARE(login.Last(ModalAnswerer::Seen::Login).focus, QStringLiteral("UserName"));
        QCOMPARE(root.Messages(), QStringList());
        QVERIFY(Connection(root)->Connected());
        QCOMPARE(Table(root)->State(), dsBrowse);
        QCOMPARE(Table(root)->RecNo(), 1);
        auto *memo = dynamic_cast<TTestControl *>(root.FindComponent(QStringLiteral("DBMemo1")));
        // DisplayText of a memo field is the placeholder "(MEMO)", while AsString gives the whole
        // text, so the control's output and the field's value are checked separately.
        QCOMPARE(memo->shown.last(), QStringLiteral("(MEMO)"));
        QCOMPARE(memo->link.Field()->AsString(), SampleQuestion(0).question);
    }

    // Each row gives the answers to the two prompts in order, the errors expected from them, and
    // whether the table and connection end up open.
    void cancelledOrRefusedLogins_data()
    {
        QTest::addColumn<QStringList>("answers"); // "cancel" or "user/password"
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<bool>("open");
        const QString cancelled = QStringLiteral("Operation cancelled");
        const QString refused = QStringLiteral("Not a valid account name or password");
        // The first answer meets the connection's own attempt and the second the one made when the
        // table opens. Here the first fails with one error and the second opens both.
        QTest::newRow("cancel, then OK") << QStringList{"cancel", "admin/"} << QStringList{cancelled} << true;
        QTest::newRow("cancel twice") << QStringList{"cancel", "cancel"} << QStringList{cancelled, cancelled} << false;
        QTest::newRow("wrong password twice") << QStringList{"Admin/x", "Admin/y"} << QStringList{refused, refused} << false;
        // In a bank without added accounts "Вчитель" is unknown, while "ADMIN" with an empty
        // password is accepted, so the built-in name matches in any letter case.
        QTest::newRow("unknown user, then Admin") << QStringList{"Вчитель/", "ADMIN/"} << QStringList{refused} << true;
    }
    void cancelledOrRefusedLogins()
    {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, errors);
        QFETCH(bool, open);
        TempBank bank(2);
        ErrorCollector root;
        ModalAnswerer login;
        // An answer splits at the slash: "Admin/x" gives the name "Admin" and the password "x",
        // and "admin/" gives an empty password.
        for (const QString &a : answers) {
            if (a == QLatin1String("cancel"))
                login.CancelLogin();
            else
                login.Login(a.section(u'/', 0, 0), a.section(u'/', 1));
        }
        TReader::ReadRootComponent(&root, StoreDefinition(bank.ConnectionString()));
        // The first attempt fails in every row and leaves the connection closed, so opening the
        // table has to prompt again. A successful first login would give 1 here.
        QCOMPARE(login.Logins(), 2);
        QCOMPARE(login.Unexpected(), 0);
        QCOMPARE(root.Messages(), errors);
        // Builds a list with one "EOleException" per expected error, so both the number and the
        // class of the errors are checked.
        QCOMPARE(root.ClassNames(), QStringList(errors.size(), QStringLiteral("EOleException")));
        QCOMPARE(Table(root)->Active(), open);
        QCOMPARE(Connection(root)->Connected(), open);
    }

    void missingBankFailsAfterThePromptBothTimes()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/немає.mdb");
        ErrorCollector root;
        ModalAnswerer login;
        // Two accepted logins are queued because the missing file shows only after the prompt,
        // once for the connection and once for the table.
        login.Login(QString(), QString());
        login.Login(QString(), QString());
        TReader::ReadRootComponent(
            &root, StoreDefinition(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(path)));
        QCOMPARE(login.Logins(), 2);
        const QString message = QStringLiteral("Could not find file '%1'").arg(path);
        QCOMPARE(root.Messages(), QStringList({message, message}));
        QVERIFY(!Table(root)->Active());
        QVERIFY(!QFile::exists(path)); // never created
    }

    // Contents that must be refused as a bank, from plain text to a file that starts like a real
    // database.
    void fileThatIsNotABankIsLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("Питання: чому?\n");
        QTest::newRow("empty") << QByteArray();
        // The explicit size keeps the bytes behind the embedded zero, where the constructor would
        // otherwise stop.
        QTest::newRow("almost sqlite") << QByteArray("SQLite format 2\0xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 48);
        // A correct 16-byte SQLite 3 header, closing zero included, followed by 4080 bytes of
        // 0xff, 4096 in all. A check of the header alone would accept this file.
        QByteArray damaged("SQLite format 3\0", 16);
        damaged += QByteArray(4080, '\xff');
        QTest::newRow("damaged sqlite") << damaged;
    }
    void fileThatIsNotABankIsLeftUntouched()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Питання.mdb");
        {
            // The enclosing block destroys f at its end, which closes the file and flushes the
            // content before the digest and the time are taken.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray before = Digest(path);
        // The digest would miss a rewrite with the same bytes, so the modification time is
        // compared as well.
        const QDateTime modified = QFileInfo(path).lastModified();
        ErrorCollector root;
        ModalAnswerer login;
        login.Login(QString(), QString());
        login.Login(QString(), QString());
        TReader::ReadRootComponent(
            &root, StoreDefinition(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1").arg(path)));
        // One error comes from the connection's attempt and one from the table's.
        QCOMPARE(root.Messages().size(), 2);
        QVERIFY2(root.Messages().front().startsWith(QStringLiteral("Unrecognized database format '")), qPrintable(root.Messages().front()));
        QVERIFY(!Table(root)->Active());
        QCOMPARE(Digest(path), before);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no journal left behind
    }

    void userNameFromConnectionStringIsShownAndPasswordFocused()
    {
        TempBank bank(1);
        // With this account in the bank, the login has to match a stored name and password.
        AddAccountRaw(bank.Path(), QStringLiteral("Вчитель"), QStringLiteral("таємниця"));
        ErrorCollector root;
        ModalAnswerer login;
        login.Login(QStringLiteral("вЧИТЕЛЬ"), QStringLiteral("таємниця")); // names compare without letter case
        // The extra part is appended to the connection string, and its User ID is what the dialog
        // shows in the name box before anything is typed.
        TReader::ReadRootComponent(&root, StoreDefinition(bank.ConnectionString(QStringLiteral("User ID=Вчитель"))));
        QCOMPARE(login.Logins(), 1);
        QCOMPARE(login.Last(ModalAnswerer::Seen::Login).userName, QStringLiteral("Вчитель"));
        QCOMPARE(login.Last(ModalAnswerer::Seen::Login).focus, QStringLiteral("Password"));
        QCOMPARE(root.Messages(), QStringList());
        QVERIFY(Table(root)->Active());
    }

    void bankWithAccountsRefusesTheDefaultAccount()
    {
        TempBank bank(1);
        AddAccountRaw(bank.Path(), QStringLiteral("Вчитель"), QStringLiteral("таємниця"));
        ErrorCollector root;
        ModalAnswerer login;
        // Admin with an empty password gets in only while the bank has no accounts of its own. The
        // account added above makes this first attempt fail, and the second fails on the
        // password's letter case alone.
        login.Login(QStringLiteral("Admin"), QString());
        login.Login(QStringLiteral("Вчитель"), QStringLiteral("ТАЄМНИЦЯ")); // passwords do not ignore case
        TReader::ReadRootComponent(&root, StoreDefinition(bank.ConnectionString()));
        const QString refused = QStringLiteral("Not a valid account name or password");
        QCOMPARE(root.Messages(), QStringList({refused, refused}));
        QVERIFY(!Table(root)->Active());
    }

    void missingTableIsReportedAndTableStaysClosed()
    {
        TempBank bank(1);
        ErrorCollector root;
        ModalAnswerer login;
        login.Login(QString(), QString());
        // The login and the connection succeed and only the table name is wrong. That is why there
        // is one prompt and one error, and why the connection stays open at the end.
        TReader::ReadRootComponent(&root, StoreDefinition(bank.ConnectionString(), QStringLiteral("Дві відповіді")));
        QCOMPARE(login.Logins(), 1);
        QCOMPARE(root.Messages(),
                 QStringList{QStringLiteral(
                     "Cannot find the input table or query 'Дві відповіді'. Make sure it exists and that its name is spelled correctly")});
        QVERIFY(!Table(root)->Active());
        QVERIFY(Connection(root)->Connected());
    }

    void tableNameMatchesWhateverItsLetterCase()
    {
        TempBank bank(2);
        ErrorCollector root;
        ModalAnswerer login;
        login.Login(QString(), QString());
        TReader::ReadRootComponent(&root, StoreDefinition(bank.ConnectionString(), QStringLiteral("ОДНА ВІДПОВІДЬ")));
        QCOMPARE(root.Messages(), QStringList());
        // Opening under the upper-case name must reach the same table, which the two questions of
        // the bank confirm.
        QCOMPARE(Table(root)->RecordCount(), 2);
    }

    void missingFieldOfAControlIsReportedAndTableStaysOpen()
    {
        TempBank bank(2);
        ErrorCollector root;
        ModalAnswerer login;
        login.Login(QString(), QString());
        QString def = WithControl(StoreDefinition(bank.ConnectionString()), QStringLiteral("DBMemo1"), QStringLiteral("X"));
        // The second control is added after the failing one, so the test also shows that an
        // unbound control doesn't stop the binding of those that follow.
        def = WithControl(def, QStringLiteral("DBMemo2"), QStringLiteral("а"));
        TReader::ReadRootComponent(&root, def);
        // The message starts with the name of the control, not of the table, which tells the user
        // which control has the wrong field name.
        QCOMPARE(root.Messages(), QStringList{QStringLiteral("DBMemo1: Field 'X' not found")});
        QCOMPARE(root.ClassNames(), QStringList{QStringLiteral("EDatabaseError")});
        QCOMPARE(Table(root)->State(), dsBrowse);
        // The other control still bound (by a name in other letter case).
        auto *memo2 = dynamic_cast<TTestControl *>(root.FindComponent(QStringLiteral("DBMemo2")));
        QVERIFY(memo2->link.Field());
        QCOMPARE(memo2->shown.last(), SampleQuestion(0).a);
        // Moving to the next record fires the link's callback again, so the last entry in shown
        // changes from the option of question 0 to that of question 1.
        Table(root)->Next();
        QCOMPARE(memo2->shown.last(), SampleQuestion(1).a);
    }

    void noConnectionFailsTheOpen()
    {
        ErrorCollector root;
        root.SetName(QStringLiteral("Form1"));
        // A local declared after its owner, so the table is destroyed while root still exists.
        TADOTable table(&root);
        table.SetName(QStringLiteral("ADOTable1"));
        table.SetTableName(QStringLiteral("x"));
        // Open is called directly here, so the error arrives as an exception instead of going to
        // root's error handler as it does while a definition is read. QFAIL returns from the test
        // when nothing is thrown.
        try {
            table.Open();
            QFAIL("opened");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("ADOTable1: Missing Connection or ConnectionString"));
        }
        QVERIFY(!table.Active());
    }

    void emptyTableNameFailsTheOpen()
    {
        TempBank bank(1);
        ErrorCollector root;
        TADOConnection connection(&root);
        connection.SetConnectionString(bank.ConnectionString());
        // Without the prompt no dialog comes up, so this test needs no ModalAnswerer.
        connection.SetLoginPrompt(false);
        TADOTable table(&root);
        table.SetName(QStringLiteral("ADOTable1"));
        table.SetConnection(&connection);
        try {
            table.Open();
            QFAIL("opened");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("ADOTable1: Missing TableName property"));
        }
        // Nothing here opens the connection explicitly: the table's Open did it before failing on
        // the missing name, and the failure doesn't close it again.
        QVERIFY(connection.Connected());
    }

    // Only a name with a space gets brackets. A part up to the first dot stays outside them, and
    // so does everything from a semicolon on.
    void commandTextBracketing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::newRow("stored name") << QStringLiteral("Одна відповідь") << QStringLiteral("[Одна відповідь]");
        QTest::newRow("no space") << QStringLiteral("Питання") << QStringLiteral("Питання");
        QTest::newRow("already bracketed") << QStringLiteral("[Одна відповідь]") << QStringLiteral("[Одна відповідь]");
        // An opening bracket in front is enough for the name to count as bracketed, so it stays as
        // it is even without a closing one.
        QTest::newRow("bracket in front only") << QStringLiteral("[a b") << QStringLiteral("[a b");
        QTest::newRow("owner") << QStringLiteral("dbo.Одна відповідь") << QStringLiteral("dbo.[Одна відповідь]");
        QTest::newRow("semicolon") << QStringLiteral("a b;c") << QStringLiteral("[a b];c");
        QTest::newRow("owner and semicolon") << QStringLiteral("o.a b;c") << QStringLiteral("o.[a b];c");
        // The split is at the first dot, so the second one ends up inside the brackets.
        QTest::newRow("two dots") << QStringLiteral("a.b c.d") << QStringLiteral("a.[b c.d]");
        QTest::newRow("empty") << QString() << QString();
    }
    void commandTextBracketing()
    {
        QFETCH(QString, name);
        QFETCH(QString, command);
        QCOMPARE(TADOTable::CommandTextFor(name), command);
    }

    void loginDialogLooksAsDescribed()
    {
        QString seen;
        // LoginDialogEx doesn't return until the dialog closes, so the dialog is inspected from a
        // timer that fires inside its modal event loop.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&seen, &poll] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // Ticks that come before the dialog is up do nothing, and the timer tries again.
            if (!dialog)
                return;
            poll.stop();
            auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("UserName"));
            auto *pass = dialog->findChild<QLineEdit *>(QStringLiteral("Password"));
            auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("OKButton"));
            auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("CancelButton"));
            QStringList labels;
            for (QLabel *l : dialog->findChildren<QLabel *>())
                labels << l->text();
            // Sorting makes the result independent of the order in which findChildren returns the
            // labels. "&" sorts before the letters, so the two captions with a shortcut come
            // first.
            labels.sort();
            // The masking character comes from the style, asked for this particular widget, and
            // not from the line edit itself.
            const QChar echo = QChar(pass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, pass));
            // All findings go into one string for a single comparison. It stays empty, and the
            // comparison fails, if the callback never reached a dialog.
            seen = QStringList{dialog->windowTitle(),
                               labels.join(u'|'),
                               QString::number(user->maxLength()),
                               QString::number(pass->maxLength()),
                               QString::number(int(pass->echoMode() == QLineEdit::Password)),
                               QString(echo),
                               ok->text(),
                               QString::number(int(ok->isDefault())),
                               cancel->text(),
                               dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString()}
                       .join(u';');
            // Escape cancels the dialog. This ends the modal loop and makes LoginDialogEx return
            // false.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        poll.start();
        QString user, password;
        const bool ok = LoginDialogEx(QStringLiteral("ADOConnection1"), user, password, false);
        QVERIFY(!ok);
        QCOMPARE(seen, QStringLiteral("Database Login;&Password:|&User Name:|ADOConnection1|Database:;31;31;1;*;&OK;1;Cancel;UserName"));
    }

    void loginDialogReturnsWhatWasTyped()
    {
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&poll] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            // Typing goes to whichever widget has the focus, so the password compared at the end
            // also proves where the focus started.
            QTest::keyClicks(dialog->focusWidget(), QStringLiteral("s3cret"));
            auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("UserName"));
            // The box already holds the 7 letters of "Вчитель", so only 24 of the 40 characters
            // fit within the limit of 31.
            QTest::keyClicks(user, QString(40, u'x')); // at most 31 characters
            QTest::keyClick(dialog, Qt::Key_Return); // OK is the default
        });
        poll.start();
        QString user = QStringLiteral("Вчитель"), password;
        QVERIFY(LoginDialogEx(QStringLiteral("ADOConnection1"), user, password, false));
        QCOMPARE(password, QStringLiteral("s3cret")); // first focus was on the password
        QCOMPARE(user, QStringLiteral("Вчитель") + QString(24, u'x'));
    }
};

// QTEST_MAIN sets up a QApplication, which the dialogs need. The moc output is included below
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestStartup)
#include "tst_store_startup.moc"
