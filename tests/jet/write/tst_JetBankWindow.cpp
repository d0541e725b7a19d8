// The editor's window over a Jet 4 bank, as over a SQLite bank: browse,
// an edit written when the record is left, a new record, a delete after
// its confirmation, a picture imported, an edit dropped at the close; each
// read back by mdb-export and mdb-reader. And the write-conflict box, met
// when another program (a process of its own, with the writer on a file of
// its own) changed or deleted the record being edited.

#include "ConflictCases.h"
#include "JetPeers.h"
#include "JetQuestionBank.h"
#include "WindowFixture.h"

#include "app/Application.h"
#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "store/picture/Graphics.h"
#include "store/sqlite/NewBank.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

using namespace qbtest;

namespace {

// The window fixture's questions in a Jet bank beside its own.
QString JetCopyOf(WindowFixture &f)
{
    const QString jet = f.dir.filePath(QStringLiteral("Питання-jet.mdb"));
    QString error = CreateJetBank(jet);
    if (error.isEmpty())
        error = CopyQuestions(f.BankPath(), jet);
    if (!error.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return jet;
}

// A column of the Jet bank as mdb-reader reads it, in "#" order (a row
// may take the room another left), null as "<null>".
QStringList Column(const QString &jet, const QString &name)
{
    PeerTable t = MdbReaderTable(jet, JetQuestionTable());
    const int c = int(t.columns.indexOf(name));
    QStringList values;
    if (!t.error.isEmpty() || c < 0)
        return {t.error.isEmpty() ? QStringLiteral("no column %1").arg(name) : t.error};
    std::sort(t.rows.begin(), t.rows.end(),
              [](const QVariantList &a, const QVariantList &b) { return a.at(0).toLongLong() < b.at(0).toLongLong(); });
    for (const QVariantList &row : t.rows)
        values << (row.at(c).isValid() ? row.at(c).toString() : QStringLiteral("<null>"));
    return values;
}

QByteArray PictureOf(const QString &jet, int number)
{
    const PeerTable t = MdbReaderTable(jet, JetQuestionTable());
    const int c = int(t.columns.indexOf(QStringLiteral("Малюнок")));
    for (const QVariantList &row : t.rows)
        if (row.at(0).toLongLong() == number)
            return row.at(c).toByteArray();
    return {};
}

// Another program's statement on the bank, as the conflict cases give it
// (an UPDATE of text columns or a DELETE of one record by its number), made
// by the writer in a process of its own.
void OtherProgram(const QString &jet, const QString &sql)
{
    static const QRegularExpression update(QStringLiteral("^UPDATE \"[^\"]+\" SET (.+) WHERE \"#\" = (\\d+)$"));
    static const QRegularExpression remove(QStringLiteral("^DELETE FROM \"[^\"]+\" WHERE \"#\" = (\\d+)$"));
    static const QRegularExpression set(QStringLiteral("\"([^\"]+)\" = '([^']*)'"));
    QStringList args;
    if (const QRegularExpressionMatch m = update.match(sql); m.hasMatch()) {
        args << QStringLiteral("update") << m.captured(2);
        for (auto it = set.globalMatch(m.captured(1)); it.hasNext();) {
            const QRegularExpressionMatch s = it.next();
            args << s.captured(1) + u'=' + s.captured(2);
        }
    } else if (const QRegularExpressionMatch m = remove.match(sql); m.hasMatch()) {
        args << QStringLiteral("delete") << m.captured(1);
    } else {
        QFAIL(qPrintable(QStringLiteral("not a statement the other program makes: ") + sql));
    }
    QProcess p;
    p.start(QStringLiteral(QB_OTHER_WRITER), QStringList{jet, JetQuestionTable()} + args);
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

} // namespace

class tst_JetBankWindow : public QObject
{
    Q_OBJECT

private slots:
    void theWindowEditsAJetBank()
    {
        WindowFixture f(5);
        const QString jet = JetCopyOf(f);
        QVERIFY(!jet.isEmpty());
        TForm1 *form = f.BuildShown(WindowFixture::DefinitionFor(jet));
        QVERIFY(form);
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QVERIFY(form->ADOTable1->CanModify());
        QCOMPARE(form->ADOTable1->RecordCount(), 5);
        QCOMPARE(form->DBMemo1->Text(), QStringLiteral("Питання 1: скільки буде 1 + 1?"));
        QVERIFY(!form->DBImage1->Picture()->Bitmap()->Empty());

        QWidget *grid = form->DBGrid1->Widget();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(form->ADOTable1->RecNo(), 2);

        // Edit, written when the record is left.
        QWidget *memo = form->DBMemo2->Widget();
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        TypeText(memo, QStringLiteral(" (парне)"));
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(Column(jet, QStringLiteral("А"))[1], QStringLiteral("4 (парне)"));

        // A new record, written when it is left.
        QTest::keyClick(grid, Qt::Key_Insert);
        QCOMPARE(form->ADOTable1->State(), dsInsert);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("42"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY2(f.answers.BoxTexts().isEmpty(), qPrintable(f.answers.seen.join(u'\n')));
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(Column(jet, QStringLiteral("#")), (QStringList{"1", "2", "3", "4", "5", "6"}));
        QCOMPARE(Column(jet, QStringLiteral("А")).last(), QStringLiteral("42"));
        QCOMPARE(Column(jet, QStringLiteral("Запитання")).last(), QStringLiteral("<null>"));

        // Delete the current record after the confirmation.
        const int number = int(form->ADOTable1->FieldByName(QStringLiteral("#"))->AsInteger());
        f.answers.Answer(QStringLiteral("OK"));
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(Column(jet, QStringLiteral("#")).size(), 5);
        QVERIFY(!Column(jet, QStringLiteral("#")).contains(QString::number(number)));

        // A picture imported into the current record is in the file byte for byte.
        const int current = int(form->ADOTable1->FieldByName(QStringLiteral("#"))->AsInteger());
        const QString file = f.dir.filePath(QStringLiteral("малюнок.bmp"));
        const QByteArray bitmap = MakeBitmap24(61, 47, [](int x, int y) { return quint32(x * 19 << 16 | y * 37 << 8 | 0x5a); });
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bitmap);
        }
        f.answers.ChooseFile(file);
        QTest::mouseClick(form->DBImage1->Widget(), Qt::LeftButton, {}, QPoint(40, 50));
        QVERIFY2(form->ADOTable1->State() == dsBrowse, qPrintable(f.answers.seen.join(u"\n")));
        QCOMPARE(PictureOf(jet, current), bitmap);

        // Closing with an edit pending writes nothing.
        memo = form->DBMemo5->Widget();
        memo->setFocus();
        TypeText(memo, QStringLiteral("зайве "));
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        const QStringList before = Column(jet, QStringLiteral("Г"));
        f.Destroy();
        QCOMPARE(Column(jet, QStringLiteral("Г")), before);
        QCOMPARE(f.answers.BoxTexts(), QStringList{QStringLiteral("Delete record?")});
        QVERIFY2(WrittenFileProblems(jet).isEmpty(), qPrintable(WrittenFileProblems(jet).join(u'\n')));
    }

    void leavingARecordAnotherProgramChanged_data() { AddConflictCases(); }
    void leavingARecordAnotherProgramChanged()
    {
        WindowFixture f(5);
        const QString jet = JetCopyOf(f);
        QVERIFY(!jet.isEmpty());
        TForm1 *form = f.BuildShown(WindowFixture::DefinitionFor(jet));
        QVERIFY(form);
        ConflictPeer peer;
        peer.exec = [&jet](const QString &sql) { OtherProgram(jet, sql); };
        peer.column = [&jet](const QString &name) { return Column(jet, name); };
        peer.picture = [&jet](int number) { return PictureOf(jet, number); };
        ConflictCase(f, form, peer);
        f.Destroy();
        QVERIFY2(WrittenFileProblems(jet).isEmpty(), qPrintable(WrittenFileProblems(jet).join(u'\n')));
    }
};

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    tst_JetBankWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_JetBankWindow.moc"
