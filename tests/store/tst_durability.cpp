// What holds when a write is cut short: a writer killed the moment its
// rollback journal appears leaves the bank with the old or the new record,
// never a mix, and a sound file; `quizbank-admin backup` copies such a bank
// consistently; a full file system gives a clear message, keeps the edit and
// lets the retry succeed (run as root only, on a small tmpfs of its own).

#include "KillWhenFileAppears.h"
#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace qbtest;

namespace {

constexpr qsizetype kPictureBytes = qsizetype(6) << 20;

struct Look
{
    QString integrity;
    QByteArray picture;
};

// The bank as a new connection sees it (a hot journal is played back).
Look LookAt(const QString &path)
{
    Look look;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            look.integrity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "SELECT \"Малюнок\" FROM \"Одна відповідь\" ORDER BY \"#\" LIMIT 1", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            look.picture = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return look;
}

// Starts the writer of a picture filled with `fill` and kills it delayMs
// after its journal appears (or lets it finish when it never appears in
// time). True when it was killed.
bool KillWriterAtJournal(const QString &bank, char fill, int delayMs)
{
    return KillWhenFileAppears(QStringLiteral(QB_PICTURE_WRITER),
                               {bank, QString::number(kPictureBytes), QString::number(int(fill))},
                               bank + QStringLiteral("-journal"), delayMs);
}

} // namespace

class TestDurability : public QObject
{
    Q_OBJECT

private slots:
    void killDuringAPictureWriteLeavesOldOrNew()
    {
        TempBank bank(2);
        QByteArray current = QByteArray(kPictureBytes, 'a');
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(bank.Path().toUtf8().constData(), &db), SQLITE_OK);
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "UPDATE \"Одна відповідь\" SET \"Малюнок\" = ?1 WHERE \"#\" = 1", -1, &st, nullptr);
            sqlite3_bind_blob64(st, 1, current.constData(), sqlite3_uint64(current.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        int killed = 0;
        for (int run = 0; run < 6; ++run) {
            const char fill = char('b' + run);
            if (KillWriterAtJournal(bank.Path(), fill, run * 3))
                ++killed;
            const Look look = LookAt(bank.Path());
            QCOMPARE(look.integrity, QStringLiteral("ok"));
            const QByteArray written(kPictureBytes, fill);
            QVERIFY2(look.picture == current || look.picture == written,
                     qPrintable(QStringLiteral("run %1: a picture of %2 bytes that is neither").arg(run).arg(look.picture.size())));
            current = look.picture;
        }
        QVERIFY2(killed > 0, "the writer was never caught in the middle of its write");
    }

    // The journal left by a killed write is part of the bank: the backup
    // plays it back and copies the bank as it was before that write.
    void backupOfABankWithAHotJournalIsConsistent()
    {
        TempBank bank(2);
        const Look before = LookAt(bank.Path());
        bool hot = false;
        for (int attempt = 0; attempt < 5 && !hot; ++attempt) {
            KillWriterAtJournal(bank.Path(), 'z', 5);
            hot = QFile::exists(bank.Path() + QStringLiteral("-journal"))
                  && QFileInfo(bank.Path() + QStringLiteral("-journal")).size() > 0;
            if (!hot)
                QVERIFY(LookAt(bank.Path()).integrity == QStringLiteral("ok"));
        }
        if (!hot)
            QSKIP("the writer always finished before it could be killed");
        const QString copy = bank.Dir() + QStringLiteral("/copy.mdb");
        QProcess admin;
        admin.start(QStringLiteral(QB_ADMIN_EXE), {QStringLiteral("backup"), bank.Path(), copy});
        QVERIFY(admin.waitForFinished(60000));
        QCOMPARE(admin.exitCode(), 0);
        QVERIFY(!QFile::exists(copy + QStringLiteral("-journal")));
        const Look copied = LookAt(copy);
        QCOMPARE(copied.integrity, QStringLiteral("ok"));
        QVERIFY(copied.picture == before.picture); // the cut write is rolled back
        QVERIFY(LookAt(bank.Path()).picture == before.picture);
    }

    // While the editor has the bank open and another program is in the
    // middle of a write, the copy holds what was committed; an existing
    // destination is never replaced.
    void backupWhileTheBankIsInUse()
    {
        TempBank bank(3);
        ErrorCollector root;
        TADOConnection connection(&root);
        connection.SetConnectionString(QStringLiteral("Data Source=") + bank.Path());
        connection.SetLoginPrompt(false);
        TADOTable table(&root);
        table.SetConnection(&connection);
        table.SetTableName(QStringLiteral("Одна відповідь"));
        table.Open();
        const QString committed = table.FieldByName(QStringLiteral("Запитання"))->AsString();

        sqlite3 *writer = nullptr;
        QCOMPARE(sqlite3_open(bank.Path().toUtf8().constData(), &writer), SQLITE_OK);
        QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE \"Одна відповідь\" SET \"Запитання\" = 'half'", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        const QString copy = bank.Dir() + QStringLiteral("/copy.mdb");
        QProcess admin;
        admin.start(QStringLiteral(QB_ADMIN_EXE), {QStringLiteral("backup"), bank.Path(), copy});
        QVERIFY(admin.waitForFinished(60000));
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        QCOMPARE(admin.exitCode(), 0);
        QCOMPARE(LookAt(copy).integrity, QStringLiteral("ok"));

        TADOConnection copyConnection(&root);
        copyConnection.SetConnectionString(QStringLiteral("Data Source=") + copy);
        copyConnection.SetLoginPrompt(false);
        TADOTable copied(&root);
        copied.SetConnection(&copyConnection);
        copied.SetTableName(QStringLiteral("Одна відповідь"));
        copied.Open();
        QCOMPARE(copied.RecordCount(), 3);
        QCOMPARE(copied.FieldByName(QStringLiteral("Запитання"))->AsString(), committed);
        const QFileInfo info(copy);
        QCOMPARE(int(info.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);

        admin.start(QStringLiteral(QB_ADMIN_EXE), {QStringLiteral("backup"), bank.Path(), copy});
        QVERIFY(admin.waitForFinished(60000));
        QCOMPARE(admin.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(admin.readAllStandardError()),
                 QStringLiteral("quizbank-admin: The file '%1' exists already; it is left as it is\n").arg(copy));
        QCOMPARE(QDir(bank.Dir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A full file system: the write fails with a clear message, the record
    // keeps its edit, and once there is room the same post succeeds.
    void fullFileSystemKeepsTheEditForARetry()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system of its own; not run");
        QTemporaryDir dir;
        const QString mountPoint = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=2m") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1); not run").arg(QString::fromLocal8Bit(strerror(errno)))));
        struct Unmount
        {
            QByteArray path;
            ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
        } unmount{QFile::encodeName(mountPoint)};

        const QString path = mountPoint + QStringLiteral("/Питання.mdb");
        {
            TempBank source(3);
            QVERIFY(QFile::copy(source.Path(), path));
        }
        ErrorCollector root;
        TADOConnection connection(&root);
        connection.SetConnectionString(QStringLiteral("Data Source=") + path);
        connection.SetLoginPrompt(false);
        TADOTable table(&root);
        table.SetConnection(&connection);
        table.SetTableName(QStringLiteral("Одна відповідь"));
        table.Open();
        table.First();
        table.Edit();
        table.FieldByName(QStringLiteral("Запитання"))->SetAsString(QStringLiteral("Нове питання"));
        table.FieldByName(QStringLiteral("Малюнок"))->SetAsBytes(QByteArray(3 << 20, 'p'));
        QString message;
        try {
            table.Post();
        } catch (const Exception &e) {
            message = e.Message();
        }
        QVERIFY2(message.contains(QStringLiteral("full"), Qt::CaseInsensitive), qPrintable(message));
        QCOMPARE(table.State(), dsEdit);
        QCOMPARE(table.FieldByName(QStringLiteral("Запитання"))->AsString(), QStringLiteral("Нове питання"));
        QCOMPARE(LookAt(path).integrity, QStringLiteral("ok"));

        // Room again: a smaller picture goes in with the same edit.
        table.FieldByName(QStringLiteral("Малюнок"))->SetAsBytes(QByteArray(200 << 10, 'q'));
        table.Post();
        QCOMPARE(table.State(), dsBrowse);
        const Look look = LookAt(path);
        QCOMPARE(look.integrity, QStringLiteral("ok"));
        QVERIFY(look.picture == QByteArray(200 << 10, 'q'));
        table.Close();
        connection.Close();
    }
};

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
