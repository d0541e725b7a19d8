// Every export read by the readers the students' platforms run: Moodle's
// own XML, GIFT and Aiken importers (php, ../shared/testdata/lms-oracle),
// the IMS QTI 2.1 and content-packaging schemas (xmllint), and Python's csv
// module for the CSV as a spreadsheet splits it. What they take is compared
// with the bank: the texts as Moodle shows them, the answers and their
// fractions, the pictures' pixels; what a format cannot carry is listed by
// the export and absent from what the reader takes.

#include "AdminRun.h"
#include "BmpFixture.h"

#include "store/picture/Graphics.h"
#include "store/sqlite/BankFile.h"
#include "store/sqlite/NewBank.h"
#include "store/sqlite/SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <sqlite3.h>

using namespace fixture;

namespace {

const QString kOracle = QStringLiteral(QB_TESTDATA_DIR "/lms-oracle");

// The formats a question is left out of (with the reason the export
// names); every other format carries it whole.
enum Format { Moodle = 1, Gift = 2, Aiken = 4, Qti = 8, Csv = 16 };

// One question with what each export must do with it. The three int fields are masks of Format
// bits, and Samples() fills the fields by position: "0, Qti" after the reason means no control
// characters left out, spaces shown as one in QTI.
struct Sample
{
    BankQuestion q;
    int leftOutOf = 0;
    QString reason; // a part of the listed reason; empty for none
    int withoutControlCharactersIn = 0; // the formats that leave those out, and say so
    int spacesShownAsOneIn = 0;         // the formats that cannot keep such spaces, and say so
};

// Text as HTML shows it without a style that keeps its spaces: each line's
// runs of white space as one space, none at its ends.
QString Collapsed(const QString &text)
{
    // Split first, because simplified() would turn the line breaks into spaces too. " Два
    // пробіли,\tтабуляція " becomes "Два пробіли, табуляція".
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = line.simplified();
    return lines.join(u'\n');
}

QByteArray Picture()
{
    // 3 x 2, 24 bits, every pixel another colour.
    Bmp b;
    // A BMP row is padded to a multiple of 4 bytes: 3 pixels of 3 bytes make 9, so each of the two
    // hex strings holds 12 bytes, the last 3 of them padding.
    b.width = 3, b.height = 2, b.bitCount = 24;
    b.pixels = QByteArray::fromHex("0000ff00ff00ff0000000000" "ffffff00ffff808080000000");
    return b.Build();
}

// The expected side of every test. A question's number is its place in this list, counted from 1;
// MakeBank() and Export() each build the list anew, so it must come out the same on each call.
QList<Sample> Samples()
{
    // These are Cyrillic letters, the values the bank holds as answers. C is the Cyrillic В, which
    // looks like the Latin B that the last sample uses as an answer no format takes.
    const QString A = QStringLiteral("А"), B = QStringLiteral("Б"), C = QStringLiteral("В"), D = QStringLiteral("Г");
    QList<Sample> s;
    s << Sample{{"Чиє ім'я носить місто? Пам’ятник, апостроф ʼ, «лапки» та \"лапки\"", "Ярослава Мудрого", "О'Коннор", "сім’я",
                 "🐱 кіт", A, {}}, 0, {}};
    // Markup and format markers as text: Moodle must show them as written.
    s << Sample{{"<b>жирний</b> &amp; &lt; <i>x</i> &nbsp; кінець", "[moodle]x", "%20%", "[html]y", "%100%z", B, {}}, 0, {}};
    // "]]>" would end a CDATA section in XML, and "[html]" at the start of a GIFT text names its
    // format; both must arrive as plain text.
    s << Sample{{"[html]текст", "<p>", "&lt;", "x & y", "]]> кінець", C, {}}, Aiken, "option А holds '<'"};
    // In GIFT, ~ and = begin answers, # begins feedback, braces enclose the answers and a
    // backslash escapes. Mask 0: every format must carry them, unescaped again by the reader.
    s << Sample{{"GIFT: ~ = # { } : \\ і :: &&058; // не коментар", "~4", "=5", "#6 {7}", "a:b\\c", D, {}}, 0, {}};
    s << Sample{{"Перший рядок\nДругий рядок\n\nчетвертий", "один\nдва", "три", "чотири", "п'ять", A, {}}, Aiken,
                "the question text spans lines"};
    // Lines Moodle's Aiken reader takes for an answer, an option, or nothing.
    s << Sample{{"ANSWER: B на початку?", "a", "b", "c", "d", B, {}}, Aiken, "begins like the answer line"};
    s << Sample{{"A. почин як у варіанта", "a", "b", "c", "d", C, {}}, Aiken, "begins like an option"};
    s << Sample{{"B) теж", "a", "b", "c", "d", D, {}}, Aiken, "begins like an option"};
    s << Sample{{"?", "a", "b", "c", "d", A, {}}, Aiken, "fewer than two bytes"};
    // Near misses that Aiken must still take: ANSWER without its colon, a small "a." inside the
    // question, and marker-like texts as options, where they follow the option's own letter.
    s << Sample{{"ANSWER B без двокрапки, a. малою", "A. a", "ANSWER: B", "c", "d", B, {}}, 0, {}};
    // Options Moodle drops as blank.
    s << Sample{{"Порожній варіант", "так", "ні", QString(), "можливо", A, {}}, Moodle | Gift | Aiken, "option В is empty"};
    // Blank for the three Moodle formats, yet QTI carries the question and reports the spaces:
    // Collapsed() makes "" of the three spaces, so the QTI test expects an empty option Б. CSV
    // must keep all three.
    s << Sample{{"Пробіли замість варіанта", "так", "   ", "ні", "можливо", A, {}}, Moodle | Gift | Aiken, "option Б is empty", 0, Qti};
    s << Sample{{"Малюнок", "червоний", "зелений", "синій", "жовтий", C, Picture()}, Aiken, "Aiken has no pictures"};
    // Spaces HTML would collapse.
    s << Sample{{" Два  пробіли,\tтабуляція ", "a  b", " c", "d ", "e", B, {}}, Aiken, "spaces Moodle would show as one", 0, Qti};
    // Characters XML cannot hold.
    s << Sample{{"Вертикальна\x0Bтабуляція", "a\x01" "b", "c", "d", "e", A, {}}, 0, {}, Moodle | Gift | Aiken | Qti};
    // An answer no format takes.
    s << Sample{{"Латинська відповідь", "1", "2", "3", "4", QStringLiteral("B"), {}}, Moodle | Gift | Aiken | Qti | Csv,
                "the answer 'B' (U+0042)"};
    return s;
}

// Writes every sample, also those a format will refuse, since the export has to be seen refusing
// them.
QString MakeBank(const QTemporaryDir &dir)
{
    std::vector<BankQuestion> questions;
    for (const Sample &s : Samples())
        questions.push_back(s.q);
    const QString path = dir.filePath(QStringLiteral("bank.sqlite"));
    CreateBank(path, questions);
    return path;
}

// Decodes a picture as the bank stores it. One common pixel format on both sides is needed because
// QImage's comparison also fails on equal colours held in different formats.
QImage Pixels(const QByteArray &fieldContent)
{
    return LoadPictureFromField(fieldContent)->ToImage().convertToFormat(QImage::Format_RGB32);
}

// What a browser shows of an HTML text, as plain text.
QString ShownHtml(const QString &html)
{
    // toPlainText() gives paragraphs and line breaks as newlines and a non-breaking space as a
    // plain one, so the result compares directly with the bank's text.
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The numbers of the questions the export listed, with their lines.
QMap<int, QString> Listed(const QString &exportOutput)
{
    QMap<int, QString> listed;
    // MultilineOption lets ^ and $ match at every line of the output. From "# 3: skipped: ..." the
    // captures are 3 and the text after the colon and space.
    static const QRegularExpression line(QStringLiteral("^# (\\d+): (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(exportOutput); it.hasNext();) {
        const auto m = it.next();
        // Joins the lines of a question listed more than once, so that Export() can look for each
        // remark in one text.
        listed[m.captured(1).toInt()] += m.captured(2);
    }
    return listed;
}

// Exports the bank; checks that the questions `format` cannot carry are
// the ones listed as skipped, with their reason, and gives the samples
// written (number, sample).
QList<QPair<int, Sample>> Export(const QString &bank, const QString &name, Format format, const QString &out,
                                 const QStringList &extra = {})
{
    // The extra options go before the two file names, bank first and output second.
    const Run r = Admin(QStringList{QStringLiteral("export"), QStringLiteral("--format"), name} + extra + QStringList{bank, out});
    if (r.code != 0)
        qWarning("%s", qPrintable(r.err + r.out));
    QList<QPair<int, Sample>> written;
    const QMap<int, QString> listed = Listed(r.out);
    const QList<Sample> samples = Samples();
    for (int i = 0; i < samples.size(); ++i) {
        const int number = i + 1;
        const Sample &s = samples[i];
        // A question that isn't listed gives an empty text here, which counts as written without
        // any remark.
        const bool skipped = listed.value(number).contains(QStringLiteral("skipped: "));
        // Checked both ways: a question is skipped exactly when its mask has this format's bit.
        // For the third sample, Aiken gives 4 & 4, so it must be listed with its reason; Moodle
        // gives 4 & 1 = 0, so a skip is an error.
        if (bool(s.leftOutOf & format) != skipped || (skipped && !listed.value(number).contains(s.reason))) {
            qWarning("# %d: expected %s, listed '%s'", number, s.leftOutOf & format ? qPrintable(s.reason) : "written",
                     qPrintable(listed.value(number)));
            // An empty list is how a mismatch reaches the tests, which check for it right after
            // the call. QVERIFY can't be used here, as it leaves the function with a plain return
            // and this one returns a value.
            return {};
        }
        const bool altered = listed.value(number).contains(QStringLiteral("characters the learning platforms cannot show (U+000B) are left out"));
        if (bool(s.withoutControlCharactersIn & format) != altered) {
            qWarning("# %d: listed '%s'", number, qPrintable(listed.value(number)));
            return {};
        }
        const bool collapsed = listed.value(number).contains(QStringLiteral("show as one space in QTI players"));
        if (bool(s.spacesShownAsOneIn & format) != collapsed) {
            qWarning("# %d: listed '%s'", number, qPrintable(listed.value(number)));
            return {};
        }
        // Comes after the two checks on remarks, so a skipped question must not carry either
        // remark unless its masks expect it.
        if (skipped)
            continue;
        // From here the copy becomes what a reader should show, not what the bank holds. The five
        // texts change; the answer letter and the picture stay.
        Sample w = s;
        if (collapsed)
            for (QString *text : {&w.q.question, &w.q.a, &w.q.b, &w.q.c, &w.q.d})
                *text = Collapsed(*text);
        // Leaves tab, line feed and carriage return alone, the control characters XML 1.0 allows.
        // "a\x01" "b" becomes "ab".
        if (altered)
            for (QString *text : {&w.q.question, &w.q.a, &w.q.b, &w.q.c, &w.q.d})
                text->remove(QRegularExpression(QStringLiteral("[\\x01-\\x08\\x0B\\x0C\\x0E-\\x1F]")));
        // The number is kept because skipped questions leave gaps: place in the list and number
        // differ from the first skip on.
        written << qMakePair(number, w);
    }
    return written;
}

QJsonObject MoodleImport(const QString &kind, const QString &file)
{
    const Run r = Program(QStringLiteral("php"), {kOracle + QStringLiteral("/moodle_import.php"), kind, file});
    if (r.code != 0)
        qWarning("php: %s", qPrintable(r.err + r.out));
    // Output that isn't a JSON object gives an empty object. Its missing "errors" then reads as no
    // errors, so it's the count of questions that fails the test; keep that comparison.
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

QList<QStringList> ReadBankTexts(const QString &path)
{
    // Selects the columns in the order Texts() lists them and the rows by number, so that row i
    // compares directly with the i-th written question.
    SqliteHandle db = OpenBankFile(path);
    SqliteStatement st(db.get(), QStringLiteral("SELECT \"Запитання\", \"А\", \"Б\", \"В\", \"Г\", \"Відповідь\" "
                                                "FROM \"Одна відповідь\" ORDER BY \"#\""));
    QList<QStringList> rows;
    while (st.Step()) {
        QStringList row;
        for (int i = 0; i < 6; ++i)
            row << st.ColumnText(i);
        rows << row;
    }
    return rows;
}

QStringList Texts(const BankQuestion &q)
{
    return {q.question, q.a, q.b, q.c, q.d, q.answer};
}

int RightIndex(const BankQuestion &q)
{
    // Gives -1 for an answer other than the four Cyrillic letters. The callers pass questions from
    // Export(), which drops the one such sample in every format, so they get 0 to 3.
    return QStringList{QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г")}.indexOf(q.answer);
}

} // namespace

// Each test builds its own bank in its own temporary folder, exports it through Export() and hands
// the result to an outside reader, so no test relies on another's files.
class TestExportReaders : public QObject
{
    Q_OBJECT

private slots:
    void moodleReadsWhatIsWritten_data();
    void moodleReadsWhatIsWritten();
    void moodleRoundTripGivesEveryQuestionBack();
    void qtiPackageIsValidAndHoldsTheBank();
    void csvSplitsAsSpreadsheetsSplitIt_data();
    void csvSplitsAsSpreadsheetsSplitIt();
};

void TestExportReaders::moodleReadsWhatIsWritten_data()
{
    // The export's format name and the importer's kind are separate columns because they differ:
    // "moodle" is read as "xml". The flag travels as an int and is cast back to Format.
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("moodleKind");
    QTest::newRow("moodle") << "moodle" << int(Moodle) << "xml";
    QTest::newRow("gift") << "gift" << int(Gift) << "gift";
    QTest::newRow("aiken") << "aiken" << int(Aiken) << "aiken";
}

void TestExportReaders::moodleReadsWhatIsWritten()
{
    QFETCH(QString, format);
    QFETCH(int, flag);
    QFETCH(QString, moodleKind);
    QTemporaryDir dir;
    const QString bank = MakeBank(dir);
    const QString out = dir.filePath(QStringLiteral("questions.") + format);
    const auto written = Export(bank, format, Format(flag), out);
    QVERIFY(!written.isEmpty());

    const QJsonObject read = MoodleImport(moodleKind, out);
    QCOMPARE(read.value(QStringLiteral("errors")).toArray(), QJsonArray());
    const QJsonArray questions = read.value(QStringLiteral("questions")).toArray();
    // The counts must agree before the loop, which pairs the questions by position.
    QCOMPARE(questions.size(), written.size());
    for (int i = 0; i < questions.size(); ++i) {
        const QJsonObject m = questions[i].toObject();
        const BankQuestion &q = written[i].second.q;
        const QString where = QStringLiteral("# %1").arg(written[i].first);
        QCOMPARE(m.value(QStringLiteral("qtype")).toString(), QStringLiteral("multichoice"));
        // Going through QVariant accepts true, 1 and "1" alike; QJsonValue's own toBool() would
        // give false for the last two.
        QVERIFY2(m.value(QStringLiteral("single")).toVariant().toBool(), qPrintable(where));
        // Every text is HTML, shown exactly as the bank holds it.
        QCOMPARE(m.value(QStringLiteral("questiontextformat")).toInt(), 1);
        QString html = m.value(QStringLiteral("questiontext")).toString();
        const QJsonArray files = m.value(QStringLiteral("files")).toArray();
        // GIFT also writes the question with the picture, but without it, so for that format the
        // other branch expects no files.
        if (!q.picture.isEmpty() && format == QStringLiteral("moodle")) {
            // The picture: one file, shown by the text, with the bank's pixels.
            QCOMPARE(files.size(), 1);
            const QJsonObject file = files[0].toObject();
            // The name is escaped so that its dot matches only a dot, and other attributes may
            // follow src.
            const QRegularExpression image(QStringLiteral("<p><img src=\"@@PLUGINFILE@@/%1\"[^>]*></p>")
                                               .arg(QRegularExpression::escape(file.value(QStringLiteral("name")).toString())));
            QVERIFY2(html.contains(image), qPrintable(html));
            // The picture's paragraph has to go before the texts are compared, or ShownHtml()
            // would return it as part of the question.
            html.remove(image);
            const QImage png = QImage::fromData(QByteArray::fromBase64(file.value(QStringLiteral("b64")).toString().toLatin1()));
            QCOMPARE(png.convertToFormat(QImage::Format_RGB32), Pixels(q.picture));
        } else {
            QCOMPARE(files.size(), 0);
        }
        QCOMPARE(ShownHtml(html), q.question);
        // Four answers, all kept when saved; the right one 100 %.
        const QJsonArray answers = m.value(QStringLiteral("answers")).toArray();
        const QJsonArray fractions = m.value(QStringLiteral("fractions")).toArray();
        QCOMPARE(answers.size(), 4);
        QCOMPARE(m.value(QStringLiteral("saved_answers")).toArray(), (QJsonArray{0, 1, 2, 3}));
        // A missing key is undefined, not null, so the importer's output must hold an explicit
        // null to pass.
        QVERIFY2(m.value(QStringLiteral("saveerror")).isNull(), qPrintable(where));
        QCOMPARE(m.value(QStringLiteral("gradeerror")).toArray(), QJsonArray());
        const QStringList options = {q.a, q.b, q.c, q.d};
        for (int k = 0; k < 4; ++k) {
            const QJsonObject a = answers[k].toObject();
            QCOMPARE(a.value(QStringLiteral("format")).toInt(), 1);
            QCOMPARE(ShownHtml(a.value(QStringLiteral("text")).toString()), options[k]);
            // For the answer Б, RightIndex() is 1 and the fractions must be 0, 1, 0, 0.
            QCOMPARE(fractions[k].toDouble(), k == RightIndex(q) ? 1.0 : 0.0);
        }
    }
}

void TestExportReaders::moodleRoundTripGivesEveryQuestionBack()
{
    // Our export, Moodle's reader, Moodle's own XML writer, our import.
    QTemporaryDir dir;
    const QString bank = MakeBank(dir);
    const QString out = dir.filePath(QStringLiteral("ours.xml")), moodle = dir.filePath(QStringLiteral("moodle.xml"));
    const auto written = Export(bank, QStringLiteral("moodle"), Moodle, out);
    QVERIFY(!written.isEmpty());
    const Run trip = Program(QStringLiteral("php"), {kOracle + QStringLiteral("/moodle_roundtrip.php"), out, moodle});
    QVERIFY2(trip.code == 0, qPrintable(trip.err + trip.out));
    const QString back = dir.filePath(QStringLiteral("back.sqlite"));
    const Run imported = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("moodle"), moodle, back});
    QVERIFY2(imported.code == 0, qPrintable(imported.err + imported.out));
    const QList<QStringList> got = ReadBankTexts(back);
    // Compared by position: the numbers in the new bank aren't looked at.
    QCOMPARE(got.size(), written.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], Texts(written[i].second.q));
    // The picture too, pixel for pixel.
    SqliteHandle db = OpenBankFile(back);
    SqliteStatement st(db.get(), QStringLiteral("SELECT \"Малюнок\" FROM \"Одна відповідь\" WHERE \"Малюнок\" IS NOT NULL"));
    QVERIFY(st.Step());
    // Copies the bytes, since SQLite's pointer holds only until the next step, which follows
    // below.
    const QByteArray picture(static_cast<const char *>(sqlite3_column_blob(st.get(), 0)), sqlite3_column_bytes(st.get(), 0));
    QCOMPARE(Pixels(picture), Pixels(Picture()));
    // Just one sample has a picture, so a second row would mean that another question gained one.
    QVERIFY(!st.Step());
}

void TestExportReaders::qtiPackageIsValidAndHoldsTheBank()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir);
    const QString out = dir.filePath(QStringLiteral("package.zip"));
    const auto written = Export(bank, QStringLiteral("qti"), Qti, out);
    QVERIFY(!written.isEmpty());
    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    QCOMPARE(Program(QStringLiteral("unzip"), {QStringLiteral("-q"), out, QStringLiteral("-d"), unpacked}).code, 0);
    // With --nonet, xmllint fetches nothing, so whatever a schema imports must be found locally.
    // Exit code 0 means the file is valid.
    auto valid = [](const QString &schema, const QString &file) {
        const Run lint = Program(QStringLiteral("xmllint"), {QStringLiteral("--nonet"), QStringLiteral("--noout"), QStringLiteral("--schema"),
                                                             kOracle + QStringLiteral("/qti-schemas/") + schema, file});
        if (lint.code != 0)
            qWarning("%s", qPrintable(lint.err));
        return lint.code == 0;
    };
    QVERIFY(valid(QStringLiteral("imscp_v1p1.xsd"), unpacked + QStringLiteral("/imsmanifest.xml")));
    // An XPath name without a prefix matches only elements in no namespace, and these files'
    // elements are in one; local-name() matches them whatever it is.
    const QString ns = QStringLiteral("*[local-name()='%1']");
    // Trimming removes the newline xmllint ends its output with. When the result is an element,
    // the spaces inside its tags stay.
    auto xpath = [](const QString &file, const QString &expression) {
        return Program(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, file}).out.trimmed();
    };
    for (const auto &[number, sample] : written) {
        // Item files carry the bank's number, so a skipped question leaves a gap in their names.
        const QString item = unpacked + QStringLiteral("/q%1.xml").arg(number);
        QVERIFY2(valid(QStringLiteral("qtiv2p1/imsqti_v2p1.xsd"), item), qPrintable(item));
        const BankQuestion &q = sample.q;
        const QString choice = QStringLiteral("//%1/%2").arg(ns.arg("choiceInteraction"), ns.arg("simpleChoice"));
        QCOMPARE(xpath(item, QStringLiteral("count(%1)").arg(choice)), QStringLiteral("4"));
        // The texts as the item's XHTML shows them; the right choice named.
        // (A browser shows no space at a line's end; Qt's document keeps one.)
        auto shown = [&](const QString &html) {
            // Export() has already collapsed the expected texts of such a sample, so the text read
            // is brought to the same form.
            return sample.spacesShownAsOneIn & Qti ? Collapsed(ShownHtml(html)) : ShownHtml(html);
        };
        // The parentheses make [1] the first match in the whole document; without them it would be
        // the first in each parent.
        QCOMPARE(shown(xpath(item, QStringLiteral("(//%1/%2)[1]").arg(ns.arg("itemBody"), ns.arg("p")))), q.question);
        const QStringList options = {q.a, q.b, q.c, q.d};
        for (int k = 0; k < 4; ++k)
            QCOMPARE(shown(xpath(item, QStringLiteral("(%1)[%2]").arg(choice).arg(k + 1))), options[k]);
        const QString right = xpath(item, QStringLiteral("string(//%1/%2)").arg(ns.arg("correctResponse"), ns.arg("value")));
        // The key must equal the identifier of the right choice. XPath counts from 1: for the
        // answer Г, RightIndex() is 3 and the fourth choice is asked for.
        QCOMPARE(xpath(item, QStringLiteral("string((%1)[%2]/@identifier)").arg(choice).arg(RightIndex(q) + 1)), right);
        if (!q.picture.isEmpty()) {
            const QString src = xpath(item, QStringLiteral("string(//%1/@src)").arg(ns.arg("img")));
            QCOMPARE(QImage(unpacked + u'/' + src).convertToFormat(QImage::Format_RGB32), Pixels(q.picture));
        }
    }
}

void TestExportReaders::csvSplitsAsSpreadsheetsSplitIt_data()
{
    // The separator is what the command line gets, the delimiter what Python splits by: the word
    // "tab" stands for the character. An empty separator leaves the option out, and a comma is
    // expected.
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("delimiter");
    QTest::newRow("default") << QString() << ",";
    QTest::newRow("comma") << "," << ",";
    QTest::newRow("semicolon") << ";" << ";";
    QTest::newRow("tab") << "tab" << "\t";
}

void TestExportReaders::csvSplitsAsSpreadsheetsSplitIt()
{
    QFETCH(QString, separator);
    QFETCH(QString, delimiter);
    QTemporaryDir dir;
    const QString bank = MakeBank(dir);
    const QString out = dir.filePath(QStringLiteral("questions.csv"));
    const QStringList extra = separator.isEmpty() ? QStringList() : QStringList{QStringLiteral("--separator"), separator};
    const auto written = Export(bank, QStringLiteral("csv"), Csv, out, extra);
    QVERIFY(!written.isEmpty());
    // Python's csv module with the separator alone, as a spreadsheet
    // asked for that list separator splits the file.
    const QString script = QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2])), ensure_ascii=False))\n");
    // After -c, the file is argv[1] and the delimiter argv[2]. In the script, utf-8-sig drops a
    // byte order mark if there is one, and newline='' leaves line breaks inside quoted fields to
    // the csv reader.
    const Run python = Program(QStringLiteral("python3"), {QStringLiteral("-c"), script, out, delimiter});
    QVERIFY2(python.code == 0, qPrintable(python.err));
    const QJsonArray rows = QJsonDocument::fromJson(python.out.toUtf8()).array();
    // One row more than the questions, for the header; hence i + 1 below.
    QCOMPARE(rows.size(), written.size() + 1);
    QCOMPARE(rows[0].toArray().toVariantList(), QVariantList({"#", "Запитання", "А", "Б", "В", "Г", "Відповідь", "Малюнок"}));
    for (int i = 0; i < written.size(); ++i) {
        const QStringList fields = QVariant(rows[i + 1].toArray().toVariantList()).toStringList();
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields[0], QString::number(written[i].first));
        // Fields 1 to 6 are the question, the four options and the answer, in the order of
        // Texts(). The picture field counts among the eight, but its content isn't compared.
        QCOMPARE(fields.mid(1, 6), Texts(written[i].second.q));
    }
    // The file reads back into the same questions.
    const QString back = dir.filePath(QStringLiteral("back.sqlite"));
    // No separator is passed, whichever one the file was written with, so the import has to tell
    // it from the file itself.
    const Run imported = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("csv"), out, back});
    QVERIFY2(imported.code == 0, qPrintable(imported.err + imported.out));
    const QList<QStringList> got = ReadBankTexts(back);
    QCOMPARE(got.size(), written.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], Texts(written[i].second.q));
}

// QTextDocument and its fonts need a GUI application, which the guiless variant of this macro
// doesn't create.
QTEST_MAIN(TestExportReaders)
#include "tst_export_readers.moc"
