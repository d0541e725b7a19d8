// The file-open dialog component: the toolkit's own dialog, every file
// listed, a typed name taken whether or not it exists, cancel keeps the name.

#include "ui/controls/Dialogs.h"

#include "base/Reader.h"
#include "ui/controls/DBCtrls.h"

#include "ModalAnswerer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Looks the box up by the object name Qt gives the line edit in its own widget-based dialog, so
// the tests depend on that internal name. The result is null when no such child exists.
QLineEdit *NameBox(QFileDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Has to return void, because QVERIFY leaves the function with a bare return when the box is
// missing.
void TypeAndAccept(QFileDialog *dialog, const QString &name)
{
    QLineEdit *box = NameBox(dialog);
    QVERIFY(box);
    // As typed into the name box (the completer's popup aside), then Enter.
    box->setText(name);
    // The key press sends the name through the dialog's own confirmation, so its checks and path
    // handling take part. Calling accept() from here would not imitate a user.
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

class TestOpenDialog : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutFileName();
    void confirmedNameBecomesFullPath_data();
    void confirmedNameBecomesFullPath();
    void cancelKeepsFileName();
    void nameBoxStartsWithLastFileName_data();
    void nameBoxStartsWithLastFileName();
    void dialogIsToolkitOwnWithoutChecks();
    void everyFileIsListed();
    void emptyNameIsNotConfirmed();
    void readsStoredProperties();
};

// QCOMPARE treats a null and an empty QString as equal, so either passes.
void TestOpenDialog::startsWithoutFileName()
{
    TOpenDialog dialog(nullptr);
    QCOMPARE(dialog.FileName(), QString());
}

void TestOpenDialog::confirmedNameBecomesFullPath_data()
{
    QTest::addColumn<QString>("typed");     // relative to the temp folder, or absolute with %1
    QTest::addColumn<QString>("expected");  // with %1 for the temp folder

    QTest::newRow("existing file") << QStringLiteral("present.bmp") << QStringLiteral("%1/present.bmp");
    QTest::newRow("file that does not exist") << QStringLiteral("missing.bmp") << QStringLiteral("%1/missing.bmp");
    QTest::newRow("folder that does not exist")
        << QStringLiteral("%1/no such folder/pic.bmp") << QStringLiteral("%1/no such folder/pic.bmp");
    // The only dots are in the folder part. Code that looked for an extension in the whole path
    // would take ".dot/scan" for one, so the result must come back with nothing cut or added.
    QTest::newRow("name without extension in dotted folder")
        << QStringLiteral("%1/dir.with.dot/scan") << QStringLiteral("%1/dir.with.dot/scan");
    QTest::newRow("Cyrillic name") << QStringLiteral("Малюнок.bmp") << QStringLiteral("%1/Малюнок.bmp");
}

void TestOpenDialog::confirmedNameBecomesFullPath()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir.with.dot")));
    QFile present(dir.filePath(QStringLiteral("present.bmp")));
    QVERIFY(present.open(QIODevice::WriteOnly));
    present.close();

    TOpenDialog dialog(nullptr);
    // Bare names such as "present.bmp" are resolved against this folder, which is why the expected
    // value starts with the temp path.
    dialog.SetInitialDir(dir.path());
    // Only rows with a %1 go through arg(), since Qt warns when the marker is absent.
    // "missing.bmp" is typed as it stands, while "%1/dir.with.dot/scan" becomes an absolute path.
    const QString name = typed.contains(u"%1") ? typed.arg(dir.path()) : typed;
    qbtest::ModalAnswerer answerer;
    // The handler must be set before Execute(), which does not return until the dialog is closed.
    // Capturing locals by reference works because they outlive that call.
    answerer.OnFile([&](QFileDialog *d) { TypeAndAccept(d, name); });
    QVERIFY(dialog.Execute());
    QCOMPARE(answerer.Files(), 1);
    QCOMPARE(dialog.FileName(), expected.arg(dir.path()));
}

void TestOpenDialog::cancelKeepsFileName()
{
    TOpenDialog dialog(nullptr);
    dialog.SetFileName(QStringLiteral("/tmp/earlier.bmp"));
    qbtest::ModalAnswerer answerer;
    answerer.OnFile([](QFileDialog *d) {
        // Changes the box first, so that cancelling has a different name to discard.
        NameBox(d)->setText(QStringLiteral("other"));
        d->reject();
    });
    QVERIFY(!dialog.Execute());
    // Execute() could also return false without showing anything; the count rules that out.
    QCOMPARE(answerer.Files(), 1);
    QCOMPARE(dialog.FileName(), QStringLiteral("/tmp/earlier.bmp"));
}

void TestOpenDialog::nameBoxStartsWithLastFileName_data()
{
    QTest::addColumn<QString>("typed"); // %1: the temp folder
    QTest::newRow("plain path") << QStringLiteral("%1/first.bmp");
    QTest::newRow("path through ..") << QStringLiteral("%1/sub/../first.bmp");
    QTest::newRow("existing file through ..") << QStringLiteral("%1/sub/../present.bmp");
}

// Runs one TOpenDialog twice: the first round confirms a name, the second records what the dialog
// opens with and cancels.
void TestOpenDialog::nameBoxStartsWithLastFileName()
{
    QFETCH(QString, typed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile present(dir.filePath(QStringLiteral("present.bmp")));
    QVERIFY(present.open(QIODevice::WriteOnly));
    present.close();
    TOpenDialog dialog(nullptr);
    const QString first = typed.arg(dir.path());
    {
        // The block destroys this answerer before the second round creates its own, so the two
        // handlers never exist together.
        qbtest::ModalAnswerer answerer;
        answerer.OnFile([&](QFileDialog *d) { TypeAndAccept(d, first); });
        QVERIFY(dialog.Execute());
    }
    QString shown;
    QString folder;
    {
        qbtest::ModalAnswerer answerer;
        answerer.OnFile([&](QFileDialog *d) {
            // Values are copied out here and compared after Execute(), because a failing QCOMPARE
            // inside the lambda would leave only the lambda, before reject() closes the dialog.
            shown = NameBox(d)->text();
            folder = d->directory().absolutePath();
            d->reject();
        });
        QVERIFY(!dialog.Execute());
        QCOMPARE(answerer.Files(), 1);
    }
    QCOMPARE(shown, QFileInfo(first).fileName());
    // For "%1/sub/../first.bmp" the dialog must open in the temp folder itself, not in "sub".
    QCOMPARE(folder, QDir(dir.path()).absolutePath());
    // Converting both sides compares the file they lead to, not the spelling of the path. It also
    // shows that the cancelled second round kept the first round's name.
    QCOMPARE(QFileInfo(dialog.FileName()).absoluteFilePath(), QFileInfo(first).absoluteFilePath());
}

void TestOpenDialog::dialogIsToolkitOwnWithoutChecks()
{
    TOpenDialog dialog(nullptr);
    // All flags start false, so a handler that never ran cannot satisfy the checks below.
    bool nonNative = false, anyFile = false, openMode = false, modal = false, sizeGrip = false;
    qbtest::ModalAnswerer answerer;
    answerer.OnFile([&](QFileDialog *d) {
        nonNative = d->testOption(QFileDialog::DontUseNativeDialog);
        // AnyFile is the mode that lets a name be confirmed when no such file exists; ExistingFile
        // would refuse it.
        anyFile = d->fileMode() == QFileDialog::AnyFile;
        openMode = d->acceptMode() == QFileDialog::AcceptOpen;
        modal = d->isModal();
        sizeGrip = d->isSizeGripEnabled();
        d->reject();
    });
    QVERIFY(!dialog.Execute());
    QCOMPARE(answerer.Files(), 1);
    QVERIFY(nonNative);
    QVERIFY(anyFile);
    QVERIFY(openMode);
    QVERIFY(modal);
    QVERIFY(sizeGrip);
}

void TestOpenDialog::everyFileIsListed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The mix of extensions, one missing and one in capitals, would expose a name filter that
    // hides some files.
    const QStringList names{QStringLiteral("a.bmp"), QStringLiteral("b.jpg"), QStringLiteral("noext"),
                            QStringLiteral("c.WMF")};
    for (const QString &n : names) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    TOpenDialog dialog(nullptr);
    dialog.SetInitialDir(dir.path());
    QStringList listed;
    qbtest::ModalAnswerer answerer;
    answerer.OnFile([&](QFileDialog *d) {
        auto *list = d->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(list);
        // Rows are counted under the view's root index, because the model's top level is not the
        // folder being shown.
        QAbstractItemModel *model = list->model();
        // The folder is read in the background.
        QTRY_COMPARE(model->rowCount(list->rootIndex()), int(names.size()));
        for (int r = 0; r < model->rowCount(list->rootIndex()); ++r)
            listed << model->index(r, 0, list->rootIndex()).data().toString();
        d->reject();
    });
    QVERIFY(!dialog.Execute());
    QCOMPARE(answerer.Files(), 1);
    // Both lists are sorted because the order in the view need not match the order of creation.
    listed.sort();
    QStringList expected = names;
    expected.sort();
    QCOMPARE(listed, expected);
}

void TestOpenDialog::emptyNameIsNotConfirmed()
{
    TOpenDialog dialog(nullptr);
    dialog.SetFileName(QStringLiteral("/tmp/kept.bmp"));
    bool stayedOpen = false;
    qbtest::ModalAnswerer answerer;
    answerer.OnFile([&](QFileDialog *d) {
        NameBox(d)->clear();
        QTest::keyClick(NameBox(d), Qt::Key_Return);
        // keyClick delivers the key before returning, so a dialog that had accepted the empty name
        // would already be hidden here.
        stayedOpen = d->isVisible();
        // Closes the dialog that stayed open, as Execute() would otherwise go on waiting.
        d->reject();
    });
    QVERIFY(!dialog.Execute());
    QCOMPARE(answerer.Files(), 1);
    QVERIFY(stayedOpen);
    QCOMPARE(dialog.FileName(), QStringLiteral("/tmp/kept.bmp"));
}

void TestOpenDialog::readsStoredProperties()
{
    // The stored design position is taken and changes nothing.
    RegisterDBCtrlsClasses();
    TComponent root(nullptr);
    // The reader creates the nested object from its class name, so the registration above has to
    // come first.
    TReader::ReadRootComponent(&root, QStringLiteral("object Root: TComponent\n"
                                                     "  object OpenDialog1: TOpenDialog\n"
                                                     "    Left = 656\n"
                                                     "    Top = 272\n"
                                                     "    FileName = 'pic.bmp'\n"
                                                     "  end\n"
                                                     "end\n"));
    // The cast gives null both when the component is not found and when it has another type.
    auto *dialog = dynamic_cast<TOpenDialog *>(root.FindComponent(QStringLiteral("OpenDialog1")));
    QVERIFY(dialog);
    QCOMPARE(dialog->FileName(), QStringLiteral("pic.bmp"));
    // Title and InitialDir do not occur in the text, so they must still be empty after reading.
    QCOMPARE(dialog->Title(), QString());
    QCOMPARE(dialog->InitialDir(), QString());
}

// Supplies a main() with the QApplication that widgets need. The moc include follows because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestOpenDialog)
#include "tst_opendialog.moc"
