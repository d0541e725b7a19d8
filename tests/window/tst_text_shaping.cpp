// Texts of many scripts as the window draws them: with the window's font, a
// text that needs shaping gets the same glyphs as Qt's shaped layout of it
// (Arabic's joined forms, not its isolated letters), and a text that needs
// none keeps the unshaped fast path; in the window, the editors lay out an
// Arabic question shaped and a Cyrillic one unshaped.

#include "WindowFixture.h"

#include "store/ado/ADODB.h"
#include "ui/Unit1.h"
#include "ui/controls/Controls.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/TextShaping.h"

#include <QGlyphRun>
#include <QMap>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <sqlite3.h>

namespace {

// The glyphs of a text as laid out: for each font, the indexes of the glyphs
// taken from it, in index order (a layout's runs and lines come in no order
// that two layouts of the same text share; a joined form and an isolated one
// are glyphs of their own).
QStringList Glyphs(const QList<QGlyphRun> &runs)
{
    QMap<QString, QList<quint32>> byFont;
    for (const QGlyphRun &run : runs)
        byFont[run.rawFont().familyName()] += run.glyphIndexes();
    QStringList out;
    for (auto it = byFont.begin(); it != byFont.end(); ++it) {
        std::sort(it->begin(), it->end());
        QStringList indexes;
        for (const quint32 g : *it)
            indexes << QString::number(g);
        out << it.key() + u':' + indexes.join(u' ');
    }
    return out;
}

QStringList Glyphs(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return Glyphs(layout.glyphRuns());
}

QFont WindowFont() { return TFontSpec().ToQFont(); }

const QString kArabic = QStringLiteral("ما هي عاصمة أوكرانيا؟");
const QString kCyrillic = QStringLiteral("Яка річка є найдовшою в Україні?");

} // namespace

class tst_TextShaping : public QObject
{
    Q_OBJECT

private slots:
    void windowFontDrawsUnshaped()
    {
        QVERIFY(WindowFont().styleStrategy() & QFont::PreferNoShaping);
        QVERIFY(!(ShapingFont(WindowFont()).styleStrategy() & QFont::PreferNoShaping));
        QVERIFY(ShapingFont(WindowFont()).styleStrategy() & QFont::PreferAntialias);
    }

    void scripts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("needsShaping");
        // Whether Qt draws the text wrongly without shaping with the fonts
        // this machine has (scripts install-deps brings fonts for).
        QTest::addColumn<bool>("unshapedDiffers");

        QTest::newRow("Latin") << QStringLiteral("Which river is the longest?") << false << false;
        QTest::newRow("Cyrillic") << kCyrillic << false << false;
        QTest::newRow("Cyrillic with a combining accent") << QStringLiteral("Заме́ток, за́мок") << false << false;
        QTest::newRow("Greek") << QStringLiteral("Ποιος ποταμός;") << false << false;
        QTest::newRow("Armenian") << QStringLiteral("Ո՞րն է") << false << false;
        QTest::newRow("Hebrew") << QStringLiteral("מהי בירת אוקראינה?") << false << false;
        QTest::newRow("emoji") << QStringLiteral("Так 👍🏽 ні") << false << false;
        QTest::newRow("Arabic") << kArabic << true << true;
        QTest::newRow("Arabic among Cyrillic") << QStringLiteral("Слово «كتاب» означає книгу") << true << true;
        QTest::newRow("Persian") << QStringLiteral("پایتخت اوکراین کجاست؟") << true << true;
        QTest::newRow("N'Ko") << QStringLiteral("ߒߞߏ ߛߓߍ") << true << false;
        QTest::newRow("Devanagari") << QStringLiteral("यूक्रेन की राजधानी क्या है?") << true << false;
        QTest::newRow("Bengali") << QStringLiteral("ইউক্রেনের রাজধানী") << true << false;
        QTest::newRow("Tamil") << QStringLiteral("உக்ரைனின் தலைநகரம்") << true << false;
        QTest::newRow("Thai") << QStringLiteral("เมืองหลวงของยูเครน") << true << false;
        QTest::newRow("Khmer") << QStringLiteral("រាជធានីអ៊ុយក្រែន") << true << false;
        QTest::newRow("Myanmar") << QStringLiteral("ယူကရိန်း၏ မြို့တော်") << true << false;
        QTest::newRow("Mongolian") << QStringLiteral("ᠮᠣᠩᠭᠣᠯ") << true << false;
        QTest::newRow("Tibetan") << QStringLiteral("བོད་ཡིག") << true << false;
        QTest::newRow("Hangul jamo") << QStringLiteral("\u1112\u1161\u11AB") << true << false;
    }

    void scripts()
    {
        QFETCH(QString, text);
        QFETCH(bool, needsShaping);
        QFETCH(bool, unshapedDiffers);
        QCOMPARE(TextNeedsShaping(text), needsShaping);
        const QFont drawn = FontForText(WindowFont(), text);
        // The fast path stays for a text that needs no shaping.
        QCOMPARE(bool(drawn.styleStrategy() & QFont::PreferNoShaping), !needsShaping);
        // What the window draws is what Qt's shaped layout draws.
        const QStringList shaped = Glyphs(text, ShapingFont(WindowFont()));
        QCOMPARE(Glyphs(text, drawn), shaped);
        if (unshapedDiffers)
            QVERIFY(Glyphs(text, WindowFont()) != shaped);
    }

    void editorsLayOutEachRecordWithItsFont()
    {
        WindowFixture f(3);
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(f.BankPath().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "UPDATE \"Одна відповідь\" SET \"Запитання\" = ?, \"А\" = ? WHERE \"#\" = 2", -1, &st,
                                    nullptr),
                 SQLITE_OK);
        const QByteArray arabic = kArabic.toUtf8();
        sqlite3_bind_text(st, 1, arabic.constData(), int(arabic.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, arabic.constData(), int(arabic.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);

        TForm1 *form = f.Build();
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form->Widget()));
        auto *option = qobject_cast<QPlainTextEdit *>(form->DBMemo2->Widget());
        QVERIFY(option);
        // Wide enough for the texts to stand on one line each.
        option->resize(1000, option->height());
        const auto laidOut = [option] {
            QApplication::processEvents();
            QTextLayout *layout = option->document()->firstBlock().layout();
            QList<QGlyphRun> runs;
            for (int i = 0; i < layout->lineCount(); ++i)
                runs += layout->lineAt(i).glyphRuns();
            return Glyphs(runs);
        };
        // The first record: unshaped, as before.
        QVERIFY(option->document()->defaultFont().styleStrategy() & QFont::PreferNoShaping);
        const QString first = option->document()->toPlainText();
        QCOMPARE(laidOut(), Glyphs(first, FontForText(option->font(), first)));
        // The Arabic record: shaped, as Qt's shaped layout has it.
        form->ADOTable1->MoveBy(1);
        QCOMPARE(form->DBMemo2->Text(), kArabic);
        QVERIFY(!(option->document()->defaultFont().styleStrategy() & QFont::PreferNoShaping));
        QCOMPARE(laidOut(), Glyphs(kArabic, ShapingFont(option->font())));
        QVERIFY(laidOut() != Glyphs(kArabic, option->font()));
        // Back to a record that needs no shaping: the fast path again.
        form->ADOTable1->MoveBy(1);
        QCOMPARE(form->DBMemo2->Text(), QStringLiteral("6"));
        QVERIFY(option->document()->defaultFont().styleStrategy() & QFont::PreferNoShaping);
    }

    void typedArabicIsShaped()
    {
        WindowFixture f(2);
        TForm1 *form = f.Build();
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form->Widget()));
        auto *option = qobject_cast<QPlainTextEdit *>(form->DBMemo2->Widget());
        option->setFocus();
        QTest::keyClick(option, Qt::Key_End);
        for (const QChar ch : QStringLiteral(" كتاب")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(option, &press);
        }
        QTRY_VERIFY(!(option->document()->defaultFont().styleStrategy() & QFont::PreferNoShaping));
    }
};

QTEST_MAIN(tst_TextShaping)
#include "tst_text_shaping.moc"
