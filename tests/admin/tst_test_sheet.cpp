// quizbank-admin print as a class uses the sheet, read back from the real
// PDF by poppler (pdftotext): combining marks on their letters, the title,
// every page numbered, the variant named on every page of a shuffled sheet
// and of its key, and several variants in one PDF.

#include "AdminRun.h"

#include "store/sqlite/NewBank.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Word
{
    double xMin = 0, yMin = 0, xMax = 0;
    QString text;
};

// The words pdftotext finds on each page, with their boxes.
QList<QList<Word>> Words(const QString &pdf)
{
    const Run r = Program(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QList<QList<Word>> pages;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    for (const QString &page : r.out.split(QStringLiteral("<page "), Qt::SkipEmptyParts).mid(1)) {
        QList<Word> words;
        for (auto it = word.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            words << Word{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4)};
        }
        pages << words;
    }
    return pages;
}

bool OnlyMarks(const QString &text)
{
    for (const QChar c : text)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            return false;
    return !text.isEmpty();
}

// The text of each page.
QStringList PageTexts(const QString &pdf)
{
    QStringList pages = Program(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).out.split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QString ManyQuestionsBank(const QTemporaryDir &dir, int count)
{
    std::vector<BankQuestion> questions;
    const QStringList letters = {QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г")};
    for (int i = 1; i <= count; ++i)
        questions.push_back({QStringLiteral("Питання %1: скільки буде %1 + 1?").arg(i), QStringLiteral("відповідь %1").arg(i + 1),
                             QStringLiteral("хибна %1а").arg(i), QStringLiteral("хибна %1б").arg(i), QStringLiteral("хибна %1в").arg(i),
                             letters[0], {}});
    const QString path = dir.filePath(QStringLiteral("bank.sqlite"));
    CreateBank(path, questions);
    return path;
}

} // namespace

class TestTestSheet : public QObject
{
    Q_OBJECT

private slots:
    void combiningMarksStayOnTheirLetters_data();
    void combiningMarksStayOnTheirLetters();
    void joiningScriptsAreShaped();
    void everyPageIsNumbered();
    void variantsFollowOneAnotherWithTheirKeys();
    void variantsNeedAShuffle();
};

void TestTestSheet::combiningMarksStayOnTheirLetters_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("in order") << QStringList();
    QTest::newRow("shuffled") << QStringList{QStringLiteral("--shuffle"), QStringLiteral("3")};
}

void TestTestSheet::combiningMarksStayOnTheirLetters()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString bank = dir.filePath(QStringLiteral("bank.sqlite"));
    // Stress accents (U+0301) on lower case and capitals, a diaeresis that
    // composes (е U+0308 is ё) and one that does not (g U+0308).
    const QString zamok1 = QStringLiteral("за\u0301мок"), zamok2 = QStringLiteral("замо\u0301к");
    CreateBank(bank, {{QStringLiteral("Де наголос: ") + zamok1 + QStringLiteral(" чи ") + zamok2 + u'?', zamok1, zamok2,
                       QStringLiteral("А\u0301ли Е\u0301ва"), QStringLiteral("е\u0308ж g\u0308"), QStringLiteral("Б"), {}}});
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    const Run printed = Admin(QStringList{QStringLiteral("print"), QStringLiteral("--answers"), QStringLiteral("--title"),
                                          QStringLiteral("Наголо\u0301си")} + args + QStringList{bank, pdf});
    QVERIFY2(printed.code == 0, qPrintable(printed.err + printed.out));
    const QList<QList<Word>> pages = Words(pdf);
    QCOMPARE(pages.size(), 2);
    QStringList words;
    for (const QList<Word> &page : pages)
        for (const Word &w : page) {
            // A mark drawn away from its letter is a word of its own.
            QVERIFY2(!OnlyMarks(w.text), qPrintable(QStringLiteral("a lone mark at %1, %2").arg(w.xMin).arg(w.yMin)));
            words << w.text;
        }
    for (const QString &expected : {QStringLiteral("Наголо\u0301си"), zamok1, zamok2, QStringLiteral("А\u0301ли"),
                                    QStringLiteral("Е\u0301ва"), QStringLiteral("ёж"), QStringLiteral("g\u0308")})
        QVERIFY2(words.count(expected) >= 1, qPrintable(expected + QStringLiteral(" in ") + words.join(u' ')));
    // Each option's marked word on the line of its letter.
    const QList<Word> &first = pages[0];
    for (const QString &option : {zamok1, zamok2}) {
        qsizetype at = -1;
        for (qsizetype i = 1; i < first.size(); ++i)
            if (first[i].text == option && first[i - 1].text.endsWith(u')'))
                at = i;
        QVERIFY2(at > 0, qPrintable(option));
        QCOMPARE(first[at].yMin, first[at - 1].yMin);
    }
}

void TestTestSheet::joiningScriptsAreShaped()
{
    // Arabic letters take their joined forms (drawn unshaped they stood
    // apart, each in its isolated form); poppler maps the joined glyphs to
    // the presentation forms.
    QTemporaryDir dir;
    const QString bank = dir.filePath(QStringLiteral("bank.sqlite"));
    CreateBank(bank, {{QStringLiteral("Що означає слово?"), QStringLiteral("مرحبا"), QStringLiteral("за\u0301мок"), QStringLiteral("c"),
                       QStringLiteral("d"), QStringLiteral("А"), {}}});
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    const Run printed = Admin({QStringLiteral("print"), bank, pdf});
    QVERIFY2(printed.code == 0, qPrintable(printed.err + printed.out));
    const QString text = Program(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out;
    // meem initial, reh final, hah initial, beh medial, alef final
    QVERIFY2(text.contains(QStringLiteral("\uFEE3\uFEAE\uFEA3\uFE92\uFE8E")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("مرحبا")));
    // The Cyrillic beside it keeps its mark on its letter.
    for (const QList<Word> &page : Words(pdf))
        for (const Word &w : page)
            QVERIFY2(!OnlyMarks(w.text), qPrintable(w.text));
}

void TestTestSheet::everyPageIsNumbered()
{
    QTemporaryDir dir;
    const QString bank = ManyQuestionsBank(dir, 60);
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    const Run printed = Admin({QStringLiteral("print"), QStringLiteral("--answers"), QStringLiteral("--title"),
                               QStringLiteral("Контрольна робота"), bank, pdf});
    QVERIFY2(printed.code == 0, qPrintable(printed.err + printed.out));
    const QStringList pages = PageTexts(pdf);
    QVERIFY(pages.size() >= 3);
    QVERIFY(pages[0].trimmed().startsWith(QStringLiteral("Контрольна робота")));
    for (int i = 0; i < pages.size(); ++i) {
        QVERIFY2(pages[i].contains(QRegularExpression(QStringLiteral("Сторінка %1\\s*$").arg(i + 1))), qPrintable(pages[i]));
        QVERIFY(!pages[i].contains(QStringLiteral("Варіант")));
        QCOMPARE(pages[i].count(QStringLiteral("Контрольна робота")), i == 0 ? 1 : 0);
    }
    QVERIFY(pages.last().contains(QStringLiteral("Відповіді")));
    QVERIFY(pages.last().contains(QRegularExpression(QStringLiteral("60\\s*—\\s*А"))));
}

void TestTestSheet::variantsFollowOneAnotherWithTheirKeys()
{
    QTemporaryDir dir;
    const QString bank = ManyQuestionsBank(dir, 60);
    auto print = [&](const QString &name, const QStringList &args) {
        const QString pdf = dir.filePath(name);
        const Run r = Admin(QStringList{QStringLiteral("print"), QStringLiteral("--answers"), QStringLiteral("--title"),
                                        QStringLiteral("Контрольна")} + args + QStringList{bank, pdf});
        return r.code == 0 ? PageTexts(pdf) : QStringList{r.err + r.out};
    };
    const QStringList all = print(QStringLiteral("all.pdf"), {QStringLiteral("--shuffle"), QStringLiteral("41"),
                                                              QStringLiteral("--variants"), QStringLiteral("3")});
    QStringList alone;
    for (const QString &seed : {QStringLiteral("41"), QStringLiteral("42"), QStringLiteral("43")})
        alone += print(seed + QStringLiteral(".pdf"), {QStringLiteral("--shuffle"), seed});
    // Each variant as it prints alone, one after another.
    QCOMPARE(all, alone);
    // Every page names its variant and its page within that variant; each
    // variant's sheet starts with the title and ends with its key.
    QString variant;
    int page = 0, variantsSeen = 0;
    for (const QString &text : all) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Варіант (\\d+) · сторінка (\\d+)\\s*$")).match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        if (m.captured(1) != variant) {
            QCOMPARE(m.captured(1), QString::number(41 + variantsSeen));
            ++variantsSeen;
            variant = m.captured(1);
            page = 0;
            QVERIFY(text.trimmed().startsWith(QStringLiteral("Контрольна")));
        }
        QCOMPARE(m.captured(2), QString::number(++page));
    }
    QCOMPARE(variantsSeen, 3);
    // The key of a variant follows its shuffled options: question "Питання
    // 7" has its right answer "відповідь 8" under the letter the key names.
    for (int v = 0; v < 3; ++v) {
        QString sheet;
        for (const QString &text : all)
            if (text.contains(QStringLiteral("Варіант %1 ·").arg(41 + v)))
                sheet += text;
        const QRegularExpressionMatch q = QRegularExpression(QStringLiteral("(\\d+)\\. Питання 7:")).match(sheet);
        QVERIFY(q.hasMatch());
        const QRegularExpressionMatch o = QRegularExpression(QStringLiteral("([АБВГ])\\) відповідь 8\\b")).match(sheet, q.capturedEnd());
        QVERIFY(o.hasMatch());
        const QString key = sheet.mid(sheet.indexOf(QStringLiteral("Відповіді")));
        QVERIFY2(key.contains(QRegularExpression(QStringLiteral("(^|\\s)%1\\s*—\\s*%2").arg(q.captured(1), o.captured(1)))), qPrintable(key));
    }
    // Different seeds, different sheets.
    QVERIFY(alone[0] != alone[alone.size() / 3]);
}

void TestTestSheet::variantsNeedAShuffle()
{
    QTemporaryDir dir;
    const QString bank = ManyQuestionsBank(dir, 2);
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    QCOMPARE(Admin({QStringLiteral("print"), QStringLiteral("--variants"), QStringLiteral("2"), bank, pdf}).code, 2);
    QCOMPARE(Admin({QStringLiteral("print"), QStringLiteral("--shuffle"), QStringLiteral("1"), QStringLiteral("--variants"),
                    QStringLiteral("0"), bank, pdf})
                 .code,
             2);
    QVERIFY(!QFile::exists(pdf));
}

QTEST_MAIN(TestTestSheet)
#include "tst_test_sheet.moc"
