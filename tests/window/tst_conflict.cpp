// The write-conflict box over a bank file, with a real second writer: another
// SQLite connection changes or deletes the record being edited.

#include "ConflictCases.h"
#include "WindowFixture.h"

#include "app/Application.h"
#include "ui/Unit1.h"

#include <QTest>
#include <sqlite3.h>

class tst_Conflict : public QObject
{
    Q_OBJECT

private:
    // The other program: a connection of its own to the window's bank.
    static ConflictPeer Peer(WindowFixture &f)
    {
        ConflictPeer peer;
        peer.exec = [&f](const QString &sql) {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(f.BankPath().toUtf8().constData(), &db), SQLITE_OK);
            const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
            sqlite3_close(db);
            QCOMPARE(rc, SQLITE_OK);
        };
        peer.column = [&f](const QString &name) { return f.Column(name); };
        peer.picture = [&f](int number) { return f.Picture(number); };
        return peer;
    }

private slots:
    void leavingARecordAnotherProgramChanged_data() { AddConflictCases(); }
    void leavingARecordAnotherProgramChanged()
    {
        WindowFixture f;
        TForm1 *form = f.BuildShown();
        QVERIFY(form);
        ConflictCase(f, form, Peer(f));
    }
};

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    tst_Conflict test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_conflict.moc"
