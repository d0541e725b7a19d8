// The editor's whole road through a Jet bank: a variant of the stored
// definition whose table and field names are those of nwind_jet3.mdb's
// "Employees" opens the Access file itself (browse; Access's OLE-wrapped
// photos reported unreadable as the editor reports any such content; every
// edit refused), then the bank `quizbank-admin import --unwrap-ole-bitmaps`
// makes of it (photos shown, edits written).

#include "WindowFixture.h"

#include "app/Application.h"
#include "store/ado/ADODB.h"
#include "store/db/DbLayer.h"
#include "store/dataset/DB.h"
#include "store/picture/Graphics.h"
#include "store/providers/StoreProviders.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>

namespace {

// The stored definition with the bank at `path` and the names of the
// Employees table.
QString EmployeesDefinition(const QString &path)
{
    QString def = WindowFixture::DefinitionFor(path);
    def.replace(QStringLiteral("TableName = 'Одна відповідь'"), QStringLiteral("TableName = 'Employees'"));
    const QList<QPair<QString, QString>> names = {
        {QStringLiteral("#"), QStringLiteral("EmployeeID")},      {QStringLiteral("Запитання"), QStringLiteral("Notes")},
        {QStringLiteral("А"), QStringLiteral("LastName")},        {QStringLiteral("Б"), QStringLiteral("FirstName")},
        {QStringLiteral("В"), QStringLiteral("Title")},           {QStringLiteral("Г"), QStringLiteral("TitleOfCourtesy")},
        {QStringLiteral("Відповідь"), QStringLiteral("City")},    {QStringLiteral("Малюнок"), QStringLiteral("Photo")}};
    for (const auto &n : names) {
        def.replace(QStringLiteral("FieldName = '%1'").arg(n.first), QStringLiteral("FieldName = '%1'").arg(n.second));
        def.replace(QStringLiteral("DataField = '%1'").arg(n.first), QStringLiteral("DataField = '%1'").arg(n.second));
    }
    return def;
}

} // namespace

class tst_JetWindow : public QObject
{
    Q_OBJECT

private slots:
    // The providers this test connects through directly, as the tools do.
    void initTestCase() { RegisterStoreProviders(); }

    void jetBankIsBrowsedAndEditsAreRefused()
    {
        WindowFixture f(0);
        const QString jet = f.dir.filePath(QStringLiteral("nwind.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(QB_TESTDATA_DIR "/mdb/nwind_jet3.mdb"), jet));
        const QByteArray before = [&] { QFile x(jet); x.open(QIODevice::ReadOnly); return x.readAll(); }();
        TForm1 *form = f.BuildShown(EmployeesDefinition(jet));
        QVERIFY(form);
        QVERIFY(form->ADOTable1->Active());
        QCOMPARE(form->ADOTable1->RecordCount(), 9);
        QCOMPARE(form->DBMemo2->Text(), QStringLiteral("Davolio"));
        QVERIFY(form->DBMemo1->Text().startsWith(QStringLiteral("Education includes")));
        // The photo is an Access OLE object, not a bitmap stream.
        QVERIFY(f.answers.BoxTexts().contains(QStringLiteral("Bitmap image is not valid.")));
        QVERIFY(!form->DBImage1->Picture()->Bitmap() || form->DBImage1->Picture()->Bitmap()->Empty());

        // Typing changes nothing: the editors of a table that cannot be
        // modified stay read-only.
        const int boxes = f.answers.Boxes();
        QWidget *editor = form->DBMemo2->Widget();
        editor->setFocus();
        TypeText(editor, QStringLiteral("x"));
        QCOMPARE(form->DBMemo2->Text(), QStringLiteral("Davolio"));
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        // A picture put in from a file needs the record in edit state: the
        // data set refuses it with its message, the first time saying why.
        f.answers.ChooseFile(QStringLiteral(QB_TESTDATA_DIR "/bmpsuite/good/rgb24.bmp"));
        QTest::mouseClick(form->DBImage1->Widget(), Qt::LeftButton, {}, QPoint(40, 50));
        QTRY_VERIFY(f.answers.Boxes() > boxes);
        const QString why = QStringLiteral("ADOTable1: Cannot modify a read-only dataset. The file '%1' is an Access 97 "
                                           "(Jet 3) file; only Access 2000 to 2003 (Jet 4) files can be written.")
                                .arg(jet);
        QVERIFY2(f.answers.BoxTexts().contains(why), qPrintable(f.answers.BoxTexts().join(u'|')));
        f.answers.ChooseFile(QStringLiteral(QB_TESTDATA_DIR "/bmpsuite/good/rgb24.bmp"));
        QTest::mouseClick(form->DBImage1->Widget(), Qt::LeftButton, {}, QPoint(40, 50));
        QTRY_VERIFY(f.answers.Boxes() > boxes + 1);
        QCOMPARE(f.answers.BoxTexts().last(), QStringLiteral("ADOTable1: Cannot modify a read-only dataset."));
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(form->ADOTable1->RecordCount(), 9);

        form->DBGrid1->Widget()->setFocus();
        QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Down);
        QCOMPARE(form->ADOTable1->RecNo(), 2);
        QCOMPARE(form->DBMemo2->Text(), QStringLiteral("Fuller"));
        f.Destroy();
        const QByteArray after = [&] { QFile x(jet); x.open(QIODevice::ReadOnly); return x.readAll(); }();
        QVERIFY(after == before);
    }

    void importedBankShowsPhotosAndTakesEdits()
    {
        WindowFixture f(0);
        const QString bank = f.dir.filePath(QStringLiteral("employees.mdb"));
        QProcess admin;
        admin.start(QStringLiteral(QB_ADMIN), {QStringLiteral("import"), QStringLiteral("--unwrap-ole-bitmaps"),
                                               QStringLiteral("--table"), QStringLiteral("Employees"),
                                               QStringLiteral(QB_TESTDATA_DIR "/mdb/nwind_jet3.mdb"), bank});
        QVERIFY(admin.waitForFinished(60000));
        QCOMPARE(admin.exitCode(), 0);

        TForm1 *form = f.BuildShown(EmployeesDefinition(bank));
        QVERIFY(form);
        QCOMPARE(f.answers.Boxes(), 0);
        QCOMPARE(form->ADOTable1->RecordCount(), 9);
        QVERIFY(form->DBImage1->Picture()->Bitmap());
        QVERIFY(form->DBImage1->Picture()->Bitmap()->Width() > 0);

        QWidget *editor = form->DBMemo2->Widget();
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        TypeText(editor, QStringLiteral(" Ще"));
        QCOMPARE(form->ADOTable1->State(), dsEdit);
        form->DBGrid1->Widget()->setFocus();
        QTest::keyClick(form->DBGrid1->Widget(), Qt::Key_Down);
        QCOMPARE(form->ADOTable1->State(), dsBrowse);
        QCOMPARE(f.answers.Boxes(), 0);
        f.Destroy();

        DbConnectRequest request;
        request.connectionString = QStringLiteral("Data Source=\"%1\"").arg(bank);
        auto rs = DbConnect(request, {})->OpenTable(QStringLiteral("Employees"));
        QCOMPARE(rs->Value(0, 1).toString(), QStringLiteral("Davolio Ще"));
    }
};

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    tst_JetWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_JetWindow.moc"
