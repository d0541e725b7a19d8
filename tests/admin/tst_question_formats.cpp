// The question formats alone: escaping, HTML text, content detection, and
// what each reader takes, skips (with the place) and refuses.

#include "exchange/AikenFormat.h"
#include "exchange/CsvFormat.h"
#include "exchange/FormatDetect.h"
#include "exchange/GiftFormat.h"
#include "exchange/HtmlPlainText.h"
#include "exchange/HtmlText.h"
#include "exchange/MoodleFormat.h"
#include "exchange/QtiFormat.h"

#include <QBuffer>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <thread>

#include <sys/stat.h>

#include <zip.h>

namespace {

// What one read produced. Each test compares these three fields with its expected row, so a reader
// is judged by what it hands over and not by how it works inside.
struct Result
{
    // Questions in the order the reader handed them over. Some may be here even when `error` is
    // set, since nothing clears the list after an exception.
    QList<ImportedQuestion> taken;
    QStringList skipped; // "place: reason"
    // The message of the FormatError that ended the read. Empty means the reader ran to its end.
    QString error;
};

// Runs any reader over bytes held in memory and turns its callbacks and its exception into a
// Result. The reader comes in as a function, so each test can bind its own extra arguments, such
// as a file name, a folder or a size limit. Exceptions other than FormatError pass through and
// fail the test.
Result Read(const QByteArray &input, const std::function<void(QIODevice &, const ImportHandler &)> &reader)
{
    Result r;
    QBuffer buffer;
    buffer.setData(input);
    buffer.open(QIODevice::ReadOnly);
    // Both callbacks capture `r` by reference, which is sound because the reader is called and
    // finished inside this function. A handler kept for later use would point at a dead Result.
    ImportHandler h;
    h.take = [&](ImportedQuestion &&q) { r.taken << q; };
    h.skip = [&](const QString &place, const QString &reason) { r.skipped << place + QStringLiteral(": ") + reason; };
    try {
        reader(buffer, h);
    } catch (const FormatError &e) {
        r.error = e.message;
    }
    return r;
}

// A QTI package at `zipPath` holding the given items (name -> bytes) and a
// manifest that lists `listed` (every item when empty).
void WritePackage(const QString &zipPath, const QMap<QString, QByteArray> &files, QStringList listed = {})
{
    // Only names ending in .xml become items of the manifest. A picture in `files` is still
    // packed, but is not listed as a question. A test that needs an odd listing, such as the same
    // item twice, passes `listed` itself.
    if (listed.isEmpty())
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (it.key().endsWith(QLatin1String(".xml")))
                listed << it.key();
    // The smallest manifest the tests need: an empty organizations element and one resource for
    // each listed item.
    QByteArray manifest = "<?xml version=\"1.0\"?>\n<manifest xmlns=\"http://www.imsglobal.org/xsd/imscp_v1p1\" identifier=\"m\">"
                          "<organizations/><resources>";
    for (const QString &item : listed)
        manifest += "<resource identifier=\"r" + QByteArray::number(int(manifest.size())) + "\" type=\"imsqti_item_xmlv2p1\" href=\"" +
                    item.toUtf8() + "\"/>";
    manifest += "</resources></manifest>\n";
    QMap<QString, QByteArray> all = files;
    // The manifest goes in last and under a fixed name, so an entry called imsmanifest.xml in
    // `files` would be replaced by the generated one.
    all.insert(QStringLiteral("imsmanifest.xml"), manifest);
    int error = 0;
    // ZIP_TRUNCATE makes the result independent of a file already at this path: old entries would
    // otherwise stay in the archive.
    zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(z);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The last argument 0 tells libzip not to free the bytes, and it does not copy them
        // either. They must stay alive and unchanged until zip_close, which is why the loop walks
        // the local map `all` and not temporaries.
        zip_source_t *src = zip_source_buffer(z, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        QVERIFY(src);
        QVERIFY(zip_file_add(z, it.key().toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) >= 0);
    }
    // libzip writes the archive here, not in zip_file_add, so a full disk or an unwritable path
    // shows up only in this result.
    QCOMPARE(zip_close(z), 0);
}

// ReadQti opens the package by its path, so the device that Read makes is empty and ignored. Going
// through Read still gives the same handler and the same catching of FormatError.
Result ReadPackage(const QString &zipPath)
{
    return Read(QByteArray(), [&](QIODevice &, const ImportHandler &h) { ReadQti(zipPath, h); });
}

// Flattens a question to "text|option|option|option|option|answer", so one string comparison
// covers all six. The answer is the Cyrillic letter: with the second option right, the string ends
// in "|Б". Picture, place and left-out notes are not part of it and need their own checks.
QString Summary(const ImportedQuestion &q)
{
    return QStringList{q.question.text, q.question.options[0], q.question.options[1], q.question.options[2],
                       q.question.options[3], q.question.answer}
        .join(u'|');
}

} // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data fills the table for the
// slot of the same name, which then runs once per row and fetches the columns by name, so names
// and types in QFETCH must match those in addColumn.
class TestQuestionFormats : public QObject
{
    Q_OBJECT

private slots:
    void giftEscape_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("escaped");
        // Seven characters that have a meaning in GIFT, each expected with a backslash before it.
        // The backslash itself is among them, or unescaping could not tell a literal one from an
        // escape.
        QTest::newRow("specials") << "~=#{}:\\" << "\\~\\=\\#\\{\\}\\:\\\\";
        // Both "\n" and "\r\n" become the two characters backslash and n. The kind of break is
        // lost on the way, so this row cannot return to its exact input.
        QTest::newRow("line breaks") << "a\nb\r\nc" << "a\\nb\\nc";
        QTest::newRow("cyrillic and emoji") << "Київ 🐱" << "Київ 🐱";
        QTest::newRow("apostrophes and quotes") << "ім'я сім’я ʼ \"x\"" << "ім'я сім’я ʼ \"x\"";
    }
    void giftEscape()
    {
        QFETCH(QString, plain);
        QFETCH(QString, escaped);
        QCOMPARE(GiftEscape(plain), escaped);
        // The way back is compared with the normalized text, because escaping turned each "\r\n"
        // into the same mark as "\n".
        QCOMPARE(GiftUnescape(escaped), NormalizeLineBreaks(plain));
    }

    void htmlToPlain_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        // A paragraph border is one line break between the two and none after the last. An
        // explicit <br> at the end, as in the next row, does stay.
        QTest::newRow("paragraphs") << "<p>один</p><p>два</p>" << "один\nдва";
        QTest::newRow("br kept at the end") << "a<br>" << "a\n";
        // A line break in the HTML source is plain white space; only markup makes a new line.
        QTest::newRow("raw line breaks are spaces") << "a\nb" << "a b";
        // Named, decimal and hexadecimal references in one text: 1040 is U+0410 (А) and x411 is
        // U+0411 (Б). The no-break space must come out as U+00A0 and not as an ordinary space.
        QTest::newRow("entities") << "&lt;&amp;&gt;&quot;&#1040;&#x411;&nbsp;&apos;" << QString("<&>\"АБ\u00A0'");
        // An unknown name and a lone ampersand stay as typed, so text that was never meant as an
        // entity loses nothing.
        QTest::newRow("unknown entity kept") << "&nosuch; &" << "&nosuch; &";
        QTest::newRow("tags dropped") << "<b>жирний</b> <img src=\"x.png\"> <span class=\"a\">b</span>" << "жирний b";
        // A tag inside a comment or a script must have no effect: the <p> in either place would
        // otherwise bring a line break into "abc".
        QTest::newRow("comments and scripts") << "a<!-- <p>x</p> -->b<script>var x = '<p>';</script>c" << "abc";
        QTest::newRow("list items") << "<ul><li>1</li><li>2</li></ul>" << "1\n2";
        QTest::newRow("text after a comment") << "a<!-- x -->b" << "ab";
        // The tag ends at the '>' outside the quotes. Ending at the first one would leave ` b">`
        // in the text.
        QTest::newRow("'>' in an attribute") << "<span title=\"a > b\">x</span> y" << "x y";
        QTest::newRow("named entities") << "&eacute;t&eacute; &euro;5 &laquo;x&raquo; &hellip;" << "été €5 «x» …";
        // Each run of spaces, tabs and breaks shrinks to one space, the runs at a paragraph's
        // edges vanish, and so does the white space between the two paragraphs. Only the paragraph
        // border remains, as one line break.
        QTest::newRow("white space runs") << "<p>  два \n\t пробіли  </p>\n\n<p> і   рядок </p>" << "два пробіли\nі рядок";
        QTest::newRow("pre keeps white space") << "<pre>a  b\n c</pre>" << "a  b\n c";
        // The spaces on both sides of the break go, as neither would be seen at the end or the
        // start of a line.
        QTest::newRow("space before a break") << "a <br> b" << "a\nb";
        // Cells of one row are set apart by a space and rows by a line break, so "1" and "2" do
        // not run together into "12".
        QTest::newRow("table cells") << "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>" << "1 2\n3";
    }
    void htmlToPlain()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        QCOMPARE(HtmlToPlain(html), plain);
    }

    // Conversion to plain text loses things, and HtmlLeftOut collects them for the user. These
    // rows fix what counts as a loss: paragraphs and breaks do not, since the plain text shows
    // them.
    void htmlLeftOut_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("pictures");
        QTest::addColumn<bool>("formatting");
        QTest::newRow("plain paragraphs") << "<p>a</p><p>b<br>c</p>" << QStringList() << false;
        QTest::newRow("bold") << "a <b>b</b>" << QStringList() << true;
        QTest::newRow("a styled span") << "<span style=\"color: red\">a</span>" << QStringList() << true;
        // This is the very style PlainToHtml writes to keep spaces. Counting it as formatting
        // would report a loss for text that comes back whole. The styled span in the row above
        // shows that other styles do count.
        QTest::newRow("spaces kept by style") << "<span style=\"white-space: pre-wrap\">a  b</span>" << QStringList() << false;
        // The sources are kept exactly as written, with %20 not decoded and the placeholder left
        // in place, in document order and from either kind of quotes.
        QTest::newRow("pictures in order") << "<img src=\"@@PLUGINFILE@@/a%20b.png\"> <img src='c.png'>"
                                           << QStringList{"@@PLUGINFILE@@/a%20b.png", "c.png"} << false;
    }
    void htmlLeftOut()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, pictures);
        QFETCH(bool, formatting);
        HtmlLeftOut left;
        (void)HtmlToPlain(html, &left);
        QCOMPARE(left.pictures, pictures);
        QCOMPARE(left.formatting, formatting);
    }

    // PlainToHtml followed by HtmlToPlain must give back the very same text. The rows hold what
    // HTML would change if it were not escaped or styled: markup signs, blank lines, runs of
    // spaces, and text that looks like entities.
    void plainToHtmlAndBack_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("specials") << "a < b & c > \"d\" <p>";
        // Breaks at the very start and end, and an empty line in the middle, must all survive,
        // although HTML drops most white space at such places.
        QTest::newRow("lines") << "\nперший\n\nтретій\n";
        QTest::newRow("spaces") << "  два  пробіли  ";
        // The text holds the five characters "&amp;" themselves. Without escaping its ampersand,
        // the way back would give a bare "&".
        QTest::newRow("entity text") << "&amp; &#1040;";
    }
    void plainToHtmlAndBack()
    {
        QFETCH(QString, plain);
        QCOMPARE(HtmlToPlain(PlainToHtml(plain)), plain);
    }

    // The answer is true when a browser would show the text with fewer or other spaces than it
    // has. It decides whether PlainToHtml needs the pre-wrap span, so a wrong "false" here means
    // lost spaces there.
    void htmlCollapsesSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("collapses");
        QTest::newRow("single spaces") << "один два три" << false;
        QTest::newRow("empty") << "" << false;
        // A single space is both the first and the last character, so it counts although it is no
        // run.
        QTest::newRow("one space") << " " << true;
        QTest::newRow("a run") << "один  два" << true;
        QTest::newRow("at the start") << " один" << true;
        QTest::newRow("at the end") << "один " << true;
        QTest::newRow("before a line break") << "один \nдва" << true;
        QTest::newRow("after a line break") << "один\n два" << true;
        // A line break with no space beside it does not count, unlike the two rows above it. The
        // break is carried over by markup and needs no style.
        QTest::newRow("a line break alone") << "один\nдва" << false;
        // One tab is enough, as HTML would show it as a space.
        QTest::newRow("a tab") << "один\tдва" << true;
        // A no-break space never collapses, so with one ordinary space after it there is still no
        // run.
        QTest::newRow("a no-break space") << "один\u00A0 два" << false;
    }
    void htmlCollapsesSpaces()
    {
        QFETCH(QString, text);
        QFETCH(bool, collapses);
        QCOMPARE(HtmlCollapsesSpaces(text), collapses);
        // The HTML keeps exactly those by its style.
        QCOMPARE(PlainToHtml(text).startsWith(QStringLiteral("<span style=\"white-space: pre-wrap\">")), collapses);
    }

    // Detection looks at content only, with no file name to help. An empty format name means no
    // format was recognised, which is the right result for prose and for XML that is not a quiz.
    void detection_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("format");
        QTest::newRow("zip") << QByteArray("PK\x03\x04rest", 8) << "qti";
        // The byte-order mark and the XML declaration stand before the root element, and neither
        // may hide <quiz>. The next row has a declaration too but another root, so the declaration
        // alone proves nothing.
        QTest::newRow("moodle") << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<quiz>\n") << "moodle";
        QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><html/>") << "";
        QTest::newRow("aiken") << QByteArray("Питання?\nA. так\nB. ні\nC. -\nD. -\nANSWER: A\n") << "aiken";
        // A leading comment line must be passed over to reach the title mark.
        QTest::newRow("gift title") << QByteArray("// comment\n::Q1::Текст {=a ~b}\n") << "gift";
        QTest::newRow("gift without title") << QByteArray("Текст {=a ~b ~c ~d}\n") << "gift";
        QTest::newRow("csv") << QByteArray("\xEF\xBB\xBF#,Запитання,А,Б,В,Г,Відповідь,Малюнок\r\n") << "csv";
        QTest::newRow("prose") << QByteArray("Just some text.\n") << "";
        // Where two formats' marks meet, the stronger mark decides.
        QTest::newRow("zip holding gift marks") << QByteArray("PK\x03\x04\n::Q1:: {=a ~b}\n", 20) << "qti";
        // An answer block in braces is a GIFT mark, yet the text starts as markup, so no format is
        // given.
        QTest::newRow("markup with gift answers") << QByteArray("<html><p>{=a ~b}</p></html>\n") << "";
        // The question line holds a full GIFT answer block, but lettered options followed by an
        // ANSWER line decide for Aiken.
        QTest::newRow("aiken with braces") << QByteArray("Множина {=a ~b}?\nA. так\nB. ні\nANSWER: B\n") << "aiken";
        // The many commas could pass for a CSV record; the title and the answer block outweigh
        // them.
        QTest::newRow("gift with commas") << QByteArray("::Q1:: a, b, c, d, e, f {=a ~b}\n") << "gift";
    }
    void detection()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, format);
        // Comparing names and not enum values lets the table stay in strings, and makes a failure
        // readable.
        QCOMPARE(QuestionFormatName(DetectQuestionFormat(head)), format);
    }

    // --format's values: the names, the other spellings, in any case.
    void formatNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("format");
        QTest::newRow("moodle") << "moodle" << "moodle";
        QTest::newRow("moodlexml") << "MoodleXML" << "moodle";
        QTest::newRow("xml") << "xml" << "moodle";
        QTest::newRow("gift") << "GIFT" << "gift";
        QTest::newRow("aiken") << "aiken" << "aiken";
        QTest::newRow("qti") << "Qti" << "qti";
        QTest::newRow("csv") << "csv" << "csv";
        // "zip" is a container and not a format name, so it gives no format, although detection
        // calls ZIP content "qti".
        QTest::newRow("zip") << "zip" << "";
        QTest::newRow("empty") << "" << "";
    }
    void formatNames()
    {
        QFETCH(QString, given);
        QFETCH(QString, format);
        QCOMPARE(QuestionFormatName(QuestionFormatFromName(given)), format);
        // The list of names is fixed in content and in order. It holds only the main names;
        // "moodlexml" and "xml" are accepted but not listed.
        QCOMPARE(QuestionFormatNames(), QStringList({"moodle", "gift", "aiken", "qti", "csv"}));
    }

    void gift_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("error");
        // The title, both kinds of feedback and the weight are parsed away, leaving only texts.
        // The option marked '=' stands second, so the answer is Б. "####" starts the feedback for
        // the whole question and must not end up in option d.
        QTest::newRow("one question, feedback and weights")
            << QByteArray("::Q5::[html]<p>Що?</p> {~%0%a#ні =b#так ~c ~d####загальний}\n")
            << QStringList{"Що?|a|b|c|d|Б"} << QStringList() << QString();
        // No option is marked '=' here. A '~' with the weight 100 is as good as one, so b is
        // right.
        QTest::newRow("weight 100 is right") << QByteArray("Що? {~a ~%100%b ~c ~d}") << QStringList{"Що?|a|b|c|d|Б"}
                                             << QStringList() << QString();
        QTest::newRow("other kinds") << QByteArray("Так? {T}\n\nСкільки? {#2:0.5}\n\nЕсе {}\n\nНазва {=x =y}\n\n"
                                                   "Пари {=a -> 1 =b -> 2 =c -> 3}\n\nОпис\n\nТри {=a ~b ~c}\n\n"
                                                   "Два {=a =b ~c ~d}\n\nЧастково {~%50%a ~%50%b ~c ~d}\n\nПропуск {=a ~b ~c ~d} слово\n")
                                     << QStringList()
                                     << QStringList{"line 1: a true/false question", "line 3: a numerical question",
                                                    "line 5: an essay question", "line 7: a short-answer question",
                                                    "line 9: a matching question", "line 11: a description without answers",
                                                    "line 13: 3 options instead of four", "line 15: 2 right options; one is needed",
                                                    "line 17: an option gives partial credit (50%)",
                                                    "line 19: a missing-word question (text after the answers)"}
                                     << QString();
        // Category lines and comments are neither questions nor skips, so they leave no trace in
        // either list.
        QTest::newRow("category and comments") << QByteArray("$CATEGORY: $course$/x\n\n// c\n::1::Q {=a ~b ~c ~d}\n")
                                               << QStringList{"Q|a|b|c|d|А"} << QStringList() << QString();
        // A broken brace is an error of the whole file and not a skip, as there is no telling
        // where the next question begins. The line is that of the question left open, here the
        // third.
        QTest::newRow("unclosed") << QByteArray("A {=a ~b ~c ~d}\n\nB {=a\n") << QStringList() << QStringList()
                                  << "line 3: '{' is never closed";
        QTest::newRow("nested") << QByteArray("A {=a {~b} ~c ~d}\n") << QStringList() << QStringList()
                                << "line 1: '{' inside an answer part";
        QTest::newRow("stray close") << QByteArray("A } {=a ~b ~c ~d}\n") << QStringList() << QStringList()
                                     << "line 1: '}' without '{'";
        // A format marker on an option holds for that option; one without a marker takes the
        // question's. So "a&amp;b" is decoded as HTML, "<c>" stays as plain text, and "e&amp;"
        // follows the question's [html] and becomes "e&". Only one marker is read: in
        // "[html][moodle]d" the second is text.
        QTest::newRow("a format marker on each option")
            << QByteArray("::Q1::[html]&lt;b&gt; {=[html]a&amp;b ~[plain]<c> ~[html][moodle]d ~e&amp;}\n")
            << QStringList{"<b>|a&b|<c>|[moodle]d|e&|А"} << QStringList() << QString();
        // Escaped braces do not open an answer block and an escaped '~' or '=' does not start an
        // option. The backslashes are gone in the result.
        QTest::newRow("escaped braces are text") << QByteArray("A \\{x\\} {=a\\~ ~b\\= ~c ~d}\n")
                                                 << QStringList{"A {x}|a~|b=|c|d|А"} << QStringList() << QString();
    }
    void gift()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, skipped);
        QFETCH(QString, error);
        const Result r = Read(input, [](QIODevice &in, const ImportHandler &h) { ReadGift(in, QString(), h); });
        QCOMPARE(r.error, error);
        // After an error the lists are not compared, since a question read before the bad place
        // may already have been handed over. The row "unclosed" has a good question before the
        // broken one.
        if (!error.isEmpty())
            return;
        QStringList got;
        for (const auto &q : r.taken)
            got << Summary(q);
        QCOMPARE(got, taken);
        QCOMPARE(r.skipped, skipped);
    }

    void aiken_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("skipped");
        // The bracket in "B) b" is accepted as well as the dot. Latin letters name the answer by
        // position, so D gives the fourth Cyrillic letter, Г, and B the second, Б.
        QTest::newRow("two questions") << QByteArray("Q1?\nA. a\nB) b\nC. c\nD. d\nANSWER: D\n\nQ2?\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: B\n")
                                       << QStringList{"Q1?|a|b|c|d|Г", "Q2?|1|2|3|4|Б"} << QStringList();
        // The Latin C is the third option and must become В. Cyrillic С looks the same as the
        // Latin letter, so a mapping by looks would go wrong here. The row also covers CRLF line
        // ends.
        QTest::newRow("C is В") << QByteArray("Q?\r\nA. a\r\nB. b\r\nC. c\r\nD. d\r\nANSWER: C\r\n")
                                << QStringList{"Q?|a|b|c|d|В"} << QStringList();
        QTest::newRow("answer not an option") << QByteArray("Q?\nA. a\nB. b\nC. c\nD. d\nANSWER: E\n") << QStringList()
                                              << QStringList{"line 1: the answer 'E' is not one of the four options"};
        QTest::newRow("three options") << QByteArray("Q?\nA. a\nB. b\nC. c\nANSWER: A\n") << QStringList()
                                       << QStringList{"line 1: 3 options instead of four"};
        // The empty line ends the first question without an answer, and reading goes on with the
        // next. The last ANSWER line has no line break after it and still counts.
        QTest::newRow("no answer line") << QByteArray("Q?\nA. a\nB. b\nC. c\nD. d\n\nQ2?\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: A")
                                        << QStringList{"Q2?|1|2|3|4|А"} << QStringList{"line 1: no ANSWER line"};
    }
    void aiken()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, skipped);
        const Result r = Read(input, [](QIODevice &in, const ImportHandler &h) { ReadAiken(in, QString(), h); });
        QCOMPARE(r.error, QString());
        QStringList got;
        for (const auto &q : r.taken)
            got << Summary(q);
        QCOMPARE(got, taken);
        QCOMPARE(r.skipped, skipped);
    }

    // Bytes that are no UTF-8, or a NUL, refuse the whole file in all three text formats, with the
    // same words and with the line where the bad byte stands. Text is not repaired or guessed at.
    void textIsRefusedAsCsvRefusesIt_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        const QByteArray gift = "::1::Перше {=a ~b ~c ~d}\n\n::2::Друге {=a ~b ~c ~d}\n";
        const QByteArray aiken = "Перше?\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n\nДруге?\nA. a\nB. b\nC. c\nD. d\nANSWER: B\n";
        // The sample is copied first because replace changes the array it is called on. 0xC4 opens
        // a two-byte sequence, and 0xF0 cannot continue it, so the text is not valid UTF-8.
        QTest::newRow("gift, not UTF-8") << "gift" << QByteArray(gift).replace("Друге", "\xC4\xF0\xF3\xE3\xE5") << "f line 3: the text is not UTF-8";
        // The explicit length 3 is needed: without it the array would end at the NUL and the row
        // would test nothing.
        QTest::newRow("gift, NUL") << "gift" << QByteArray(gift).replace("Друге", QByteArray("x\0y", 3)) << "f line 3: the text holds a NUL byte (U+0000)";
        QTest::newRow("aiken, not UTF-8") << "aiken" << QByteArray(aiken).replace("B. b\nC. c\nD. d\nANSWER: B", "B. \xE1\nC. c\nD. d\nANSWER: B") << "f line 10: the text is not UTF-8";
        QTest::newRow("aiken, NUL") << "aiken" << QByteArray(aiken).replace("ANSWER: A", QByteArray("ANSWER: A\0", 10)) << "f line 6: the text holds a NUL byte (U+0000)";
        QTest::newRow("csv, not UTF-8") << "csv" << QByteArray("1,Q,1,2,3,4,А\n2,\xC4\xF0,1,2,3,4,А\n") << "f line 2: the text is not UTF-8";
        // 3 << 20 is 3 MiB in a single line, against the limit of 2 MiB that the test hands to
        // ReadGift. A good question around the filler shows that the length alone is refused.
        QTest::newRow("gift, a line past the limit") << "gift" << "::1::" + QByteArray(3 << 20, 'x') + " {=a ~b ~c ~d}\n" << "f line 1: a line longer than 2 MiB";
    }
    void textIsRefusedAsCsvRefusesIt()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        const Result r = Read(input, [&](QIODevice &in, const ImportHandler &h) {
            // Only the GIFT call passes a limit; the other two run with their defaults. ReadCsv
            // also takes a folder for pictures, empty here because no row names one.
            if (format == u"gift")
                ReadGift(in, QStringLiteral("f"), h, qsizetype(2) << 20);
            else if (format == u"aiken")
                ReadAiken(in, QStringLiteral("f"), h);
            else
                ReadCsv(in, QStringLiteral("f"), QString(), h);
        });
        QCOMPARE(r.error, error);
    }

    void csv_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("error");
        // Doubled quotes become one, the comma and the line break inside the quotes stay in the
        // field, and the CRLF there is normalized to "\n". The option Б is empty and the question
        // is still taken.
        QTest::newRow("quoted fields") << QByteArray("\xEF\xBB\xBF#,Запитання,А,Б,В,Г,Відповідь,Малюнок\r\n"
                                                     "1,\"a, \"\"b\"\"\r\nc\",x,,z,w,Г,\r\n")
                                       << QStringList{"a, \"b\"\nc|x||z|w|Г"} << QStringList() << QString();
        // Columns are found by their header names, so the order does not matter. The answer itself
        // must still be Cyrillic, whatever language the header is in.
        QTest::newRow("header in another order, English names")
            << QByteArray("answer,D,C,B,A,question\nБ,4,3,2,1,Що?\n") << QStringList{"Що?|1|2|3|4|Б"} << QStringList() << QString();
        // Without a header the columns have a fixed order: number, question, four options, answer.
        QTest::newRow("no header") << QByteArray("5,Що?,1,2,3,4,А\n") << QStringList{"Що?|1|2|3|4|А"} << QStringList() << QString();
        // Latin B looks the same as Cyrillic В, which is the third letter, while B is the second
        // in Latin order. Either reading could be meant, so the record is skipped, and the code
        // point in the message shows what the eye cannot.
        QTest::newRow("Latin answer") << QByteArray("#,Запитання,А,Б,В,Г,Відповідь\n1,Q,1,2,3,4,B\n2,Q,1,2,3,4,\n")
                                      << QStringList()
                                      << QStringList{"line 2: the answer 'B' (U+0042) is not one of А Б В Г",
                                                     "line 3: the answer is empty"}
                                      << QString();
        // The number needed follows from the header: seven columns here, six in the row "one
        // field", whose header has no number column.
        QTest::newRow("too few fields") << QByteArray("#,Запитання,А,Б,В,Г,Відповідь\n1,Q,1,2\n") << QStringList()
                                        << QStringList{"line 2: 4 fields separated by ','; at least 7 are needed"} << QString();
        QTest::newRow("picture outside the folder") << QByteArray("#,Запитання,А,Б,В,Г,Відповідь,Малюнок\n1,Q,1,2,3,4,А,../etc/x.png\n")
                                                    << QStringList()
                                                    << QStringList{"line 2: the picture '../etc/x.png' is not inside the CSV file's folder"}
                                                    << QString();
        // An open quote would swallow all that follows as one field, so this ends the read, unlike
        // a record that is merely too short.
        QTest::newRow("unclosed quote") << QByteArray("1,\"Q,1,2,3,4,А\n") << QStringList() << QStringList()
                                        << "line 1: a quoted field is never closed";
        QTest::newRow("text after a quote") << QByteArray("1,\"Q\"x,1,2,3,4,А\n") << QStringList() << QStringList()
                                            << "line 1: text after a closing quote";
        QTest::newRow("not UTF-8") << QByteArray("1,\xCF\xE8\xF2,1,2,3,4,А\n") << QStringList() << QStringList()
                                   << "line 1: the text is not UTF-8";
        // As spreadsheets save CSV: Excel where ';' is the list separator
        // (Ukrainian and most European locales) writes "CSV UTF-8" with a
        // byte-order mark and CRLF, LibreOffice without the mark; a field
        // with a line break is quoted and keeps it.
        QTest::newRow("Excel, ';', BOM, CRLF")
            << QByteArray("\xEF\xBB\xBF#;Запитання;А;Б;В;Г;Відповідь;Малюнок\r\n"
                          "1;\"Скільки; \"\"два\"\"\r\nрядки?\";1,5;2;3;4;Б;\r\n2;Друге;а;б;в;г;А;\r\n")
            << QStringList{"Скільки; \"два\"\nрядки?|1,5|2|3|4|Б", "Друге|а|б|в|г|А"} << QStringList() << QString();
        QTest::newRow("LibreOffice, ';', no BOM, LF")
            << QByteArray("#;Запитання;А;Б;В;Г;Відповідь;Малюнок\n1;\"a\nb\";x;y;z;w;Г;\n")
            << QStringList{"a\nb|x|y|z|w|Г"} << QStringList() << QString();
        QTest::newRow("Excel, ',', BOM, CRLF")
            << QByteArray("\xEF\xBB\xBF#,Запитання,А,Б,В,Г,Відповідь,Малюнок\r\n1,\"a;b\",1,2,3,4,А,\r\n")
            << QStringList{"a;b|1|2|3|4|А"} << QStringList() << QString();
        // Commas and semicolons inside a field do not mislead the choice of separator: the tab is
        // taken, and the question keeps both.
        QTest::newRow("tabs") << QByteArray("#\tЗапитання\tА\tБ\tВ\tГ\tВідповідь\n1\tЩо, де; коли?\t1\t2\t3\t4\tВ\n")
                              << QStringList{"Що, де; коли?|1|2|3|4|В"} << QStringList() << QString();
        // The sep= line is used and then dropped; it is neither the header nor a record. The comma
        // in "Q, q" stays text.
        QTest::newRow("a sep= line names the separator")
            << QByteArray("sep=;\r\nЗапитання;А;Б;В;Г;Відповідь\r\nQ, q;1;2;3;4;А\r\n") << QStringList{"Q, q|1|2|3|4|А"}
            << QStringList() << QString();
        QTest::newRow("one field") << QByteArray("Запитання;А;Б;В;Г;Відповідь\nлише текст\n") << QStringList()
                                   << QStringList{"line 2: one field: no ';' separates the line; at least 6 fields are needed"}
                                   << QString();
        // The length of 17 bytes counts the NUL and the two bytes of the Cyrillic letter. Without
        // it the array would stop after "1,Q".
        QTest::newRow("NUL byte") << QByteArray("1,Q\0x,1,2,3,4,А\n", 17) << QStringList() << QStringList()
                                  << "line 1: the text holds a NUL byte (U+0000)";
        // Without an answer column no record could be taken, so the header is an error of the file
        // and not a skip per line.
        QTest::newRow("header without an answer") << QByteArray("Запитання,А,Б,В,Г\n") << QStringList() << QStringList()
                                                  << "line 1: the header has no column for the answer";
    }
    void csv()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, skipped);
        QFETCH(QString, error);
        const Result r = Read(input, [](QIODevice &in, const ImportHandler &h) { ReadCsv(in, QString(), QDir::tempPath(), h); });
        // Unlike gift(), this goes on after an error, so a row with an error must also match on
        // both lists, which are empty in such rows.
        QCOMPARE(r.error, error);
        QStringList got;
        for (const auto &q : r.taken)
            got << Summary(q);
        QCOMPARE(got, taken);
        QCOMPARE(r.skipped, skipped);
    }

    void csvPicturesOnlyFromRegularFilesInTheFolder()
    {
        // A device, a pipe and links out of the folder are skipped with
        // their line, never read (a pipe would wait for ever, /dev/zero
        // never ends).
        QTemporaryDir outside;
        QFile png(outside.filePath(QStringLiteral("p.png")));
        QVERIFY(png.open(QIODevice::WriteOnly));
        // The eight bytes of the PNG signature are enough, as the test needs a recognisable
        // picture and not one that can be decoded.
        png.write("\x89PNG\r\n\x1a\n");
        // Closing writes the buffered bytes out; a copy made before that could be empty.
        png.close();
        QTemporaryDir dir;
        QVERIFY(QFile::copy(png.fileName(), dir.filePath(QStringLiteral("ok.png"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.png"))));
        QVERIFY(QFile::link(png.fileName(), dir.filePath(QStringLiteral("out.png"))));
        // A link to a folder is the subtle case: "sub/p.png" looks like a path inside the folder,
        // and only resolving it shows that it is not.
        QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("sub"))));
        // The target is a good picture in the same folder, yet the link is refused too. The rule
        // is that the named file itself must be a regular file, wherever a link leads.
        QVERIFY(QFile::link(QStringLiteral("ok.png"), dir.filePath(QStringLiteral("in.png"))));
        // Nothing ever writes to this pipe, so a reader that opened it in the usual blocking way
        // would hang the test instead of failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.png"))).constData(), 0600), 0);
        QByteArray csv = "Запитання,А,Б,В,Г,Відповідь,Малюнок\n";
        for (const char *name : {"ok.png", "zero.png", "fifo.png", "out.png", "sub/p.png", "in.png", "missing.png"})
            csv += QByteArray("Q,1,2,3,4,А,") + name + "\n";
        const Result r = Read(csv, [&](QIODevice &in, const ImportHandler &h) { ReadCsv(in, QString(), dir.path(), h); });
        QCOMPARE(r.error, QString());
        // Only ok.png gives a question. A record whose picture cannot be used is skipped whole and
        // is not taken without its picture.
        QCOMPARE(r.taken.size(), 1);
        QCOMPARE(r.taken[0].picture, QByteArray("\x89PNG\r\n\x1a\n"));
        QCOMPARE(r.skipped,
                 (QStringList{"line 3: the picture 'zero.png' cannot be read: It is a symbolic link",
                              "line 4: the picture 'fifo.png' cannot be read: It is not a regular file",
                              "line 5: the picture 'out.png' cannot be read: It is a symbolic link",
                              "line 6: the picture 'sub/p.png' is not inside the CSV file's folder (a link leads out of it)",
                              "line 7: the picture 'in.png' cannot be read: It is a symbolic link",
                              "line 8: the picture 'missing.png' cannot be read: No such file or directory"}));
    }

    void csvRecordLimit()
    {
        // A record past the limit is an error, found without holding it.
        const QByteArray big = "1,\"" + QByteArray(2000, 'x') + "\",1,2,3,4,А\n";
        // The limit comes to 1024 bytes, and the record holds over 2000, so it is passed inside
        // the quoted field. The message gives the limit in whole MiB, hence the 0.
        const Result r = Read(big, [](QIODevice &in, const ImportHandler &h) { ReadCsv(in, QStringLiteral("f.csv"), QString(), h, 1024 * 1024 / 1024); });
        QCOMPARE(r.error, QStringLiteral("f.csv line 1: a record longer than 0 MiB; the file is not imported"));
    }

    void csvFieldQuoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Київ" << "Київ";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        // Each quote in the value is doubled and the whole is put in quotes: for "x" that makes
        // three quotes on either side.
        QTest::newRow("quote") << "\"x\"" << "\"\"\"x\"\"\"";
        QTest::newRow("line break") << "a\nb" << "\"a\nb\"";
        // Spaces at the ends are put in quotes too, as some programs trim bare fields.
        QTest::newRow("spaces at the ends") << " a " << "\" a \"";
        QTest::newRow("empty") << "" << "";
    }
    void csvFieldQuoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(CsvField(value), field);
    }

    // moodleFinishedElsewhere runs the same table, so a row added here must hold both for
    // questions finished by the reader and for those finished later.
    void moodle_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("error");
        // Four answers shared by the rows, the first with the full fraction, so every question
        // taken from them ends in А.
        const QByteArray answers = "<answer fraction=\"100\"><text>a</text></answer><answer fraction=\"0\"><text>b</text></answer>"
                                   "<answer fraction=\"0\"><text>c</text></answer><answer fraction=\"0\"><text>d</text></answer>";
        // XML turns &lt;b&gt; into "<b>" first. As the format is plain text, that is then kept as
        // text and not read as a tag, and the line break stays a break.
        QTest::newRow("plain text format")
            << QByteArray("<quiz><question type=\"multichoice\"><questiontext format=\"plain_text\"><text>a &lt;b&gt;\nc</text>"
                          "</questiontext><single>true</single>" + answers + "</question></quiz>")
            << QStringList{"a <b>\nc|a|b|c|d|А"} << QStringList() << QString();
        QTest::newRow("several answers allowed")
            << QByteArray("<quiz><question type=\"multichoice\"><questiontext><text>q</text></questiontext><single>false</single>" + answers +
                          "</question></quiz>")
            << QStringList() << QStringList{"line 1 (question 1): a question with several answers allowed (single is 'false')"}
            << QString();
        // Questions are counted from 1, and the line is where the question element starts. The
        // fifth answer is not dropped to make the question fit: the question is skipped.
        QTest::newRow("five answers")
            << QByteArray("<quiz>\n<question type=\"multichoice\"><questiontext><text>q</text></questiontext>" + answers +
                          "<answer fraction=\"0\"><text>e</text></answer></question></quiz>")
            << QStringList() << QStringList{"line 2 (question 1): 5 answers instead of four"} << QString();
        QTest::newRow("not a quiz") << QByteArray("<html/>") << QStringList() << QStringList()
                                    << "line 1: the document is <html>, not a Moodle <quiz>";
        QTest::newRow("not well-formed") << QByteArray("<quiz><question type=\"multichoice\">\n<text></quiz>") << QStringList()
                                         << QStringList() << "line 2: not well-formed XML: Opening and ending tag mismatch.";
        // The declaration itself is refused, before any entity in it matters. This closes off both
        // nested entities that grow without end and external ones that read files.
        QTest::newRow("internal entity") << QByteArray("<!DOCTYPE quiz [<!ENTITY a \"aaaa\">]><quiz>&a;</quiz>") << QStringList()
                                         << QStringList()
                                         << "line 1: a document type declaration (<!DOCTYPE>) is not accepted; entities in it are neither expanded nor fetched";
    }
    void moodle()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, skipped);
        QFETCH(QString, error);
        const Result r = Read(input, [](QIODevice &in, const ImportHandler &h) { ReadMoodle(in, QString(), h); });
        QCOMPARE(r.error, error);
        QStringList got;
        for (const auto &q : r.taken)
            got << Summary(q);
        QCOMPARE(got, taken);
        QCOMPARE(r.skipped, skipped);
    }

    // A handler that finishes the questions itself, on another thread, gets
    // the same questions and the same skips.
    // Moodle's own fixtures (XML, GIFT, Aiken), read by us and by Moodle's
    // importer: we take exactly the questions Moodle holds as single-answer
    // with four answers and one right, with the texts Moodle shows.
    void moodleFixturesAsMoodleReadsThem_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("path");
        const QString formats = QStringLiteral(QB_TESTDATA_DIR "/lms-oracle/moodle/question/format/");
        int count = 0;
        for (const QString &format : {QStringLiteral("xml"), QStringLiteral("gift"), QStringLiteral("aiken")}) {
            QDirIterator it(formats + format + QStringLiteral("/tests/fixtures"), {QStringLiteral("*.xml"), QStringLiteral("*.txt")});
            QStringList files;
            while (it.hasNext())
                files << it.next();
            // QDirIterator gives no fixed order, so sorting keeps the rows in the same order on
            // every machine.
            files.sort();
            for (const QString &f : files) {
                if (f.contains(QLatin1String("windows-1252"))) // not UTF-8: refused, as every reader refuses it
                    continue;
                QTest::newRow(qPrintable(format + u'/' + QFileInfo(f).fileName())) << format << f;
                ++count;
            }
        }
        // A missing or moved folder would yield no rows and nothing would be compared. The lower
        // bound turns that into a failure.
        QVERIFY(count >= 15);
    }
    void moodleFixturesAsMoodleReadsThem()
    {
        QFETCH(QString, format);
        QFETCH(QString, path);
        QProcess php;
        // The script gets the format and the file and prints as JSON what Moodle's importer made
        // of it. PHP must be on the path, or the wait below fails.
        php.start(QStringLiteral("php"), {QStringLiteral(QB_TESTDATA_DIR "/lms-oracle/moodle_import.php"), format, path});
        QVERIFY(php.waitForFinished(60000));
        QCOMPARE(php.exitCode(), 0);
        const QJsonObject moodle = QJsonDocument::fromJson(php.readAllStandardOutput()).object();
        // A text as Moodle shows it: HTML (format 1) as a browser shows it.
        const auto shown = [](const QString &text, int textFormat) { return textFormat == 1 ? HtmlToPlain(text) : text.trimmed(); };
        QStringList expected;
        for (const QJsonValue &v : moodle.value(QStringLiteral("questions")).toArray()) {
            const QJsonObject q = v.toObject();
            const QJsonArray answers = q.value(QStringLiteral("answers")).toArray();
            const QJsonArray fractions = q.value(QStringLiteral("fractions")).toArray();
            // The index of the last full answer and the number of them. Moodle's fractions run
            // from 0 to 1, where its XML files write 100 for a right answer.
            int right = -1, rights = 0;
            for (int i = 0; i < fractions.size(); ++i)
                if (fractions[i].toDouble() == 1.0) {
                    right = i;
                    ++rights;
                }
            // Any fraction strictly between 0 and 1 means partial credit, which the bank cannot
            // hold. A negative one does not count as partial.
            bool partial = false;
            for (const QJsonValue &f : fractions)
                partial = partial || (f.toDouble() > 0 && f.toDouble() < 1);
            // The same rule as the readers follow, written out again from Moodle's side: a
            // single-answer multiple choice, four answers, exactly one right and none partly
            // right. Loosening it in a reader means changing it here.
            if (q.value(QStringLiteral("qtype")).toString() != u"multichoice" || q.value(QStringLiteral("single")).toInt() != 1 ||
                answers.size() != 4 || rights != 1 || partial)
                continue;
            QStringList fields{shown(q.value(QStringLiteral("questiontext")).toString(), q.value(QStringLiteral("questiontextformat")).toInt())};
            for (const QJsonValue &a : answers)
                fields << shown(a.toObject().value(QStringLiteral("text")).toString(), a.toObject().value(QStringLiteral("format")).toInt());
            // The position of the right answer becomes its Cyrillic letter, so the joined string
            // has the same shape as Summary and the two lists can be compared directly.
            fields << OptionLetters()[size_t(right)];
            expected << fields.join(u'|');
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Result r = Read(file.readAll(), [&](QIODevice &in, const ImportHandler &h) {
            if (format == u"xml")
                ReadMoodle(in, QStringLiteral("f"), h);
            else if (format == u"gift")
                ReadGift(in, QStringLiteral("f"), h);
            else
                ReadAiken(in, QStringLiteral("f"), h);
        });
        QCOMPARE(r.error, QString());
        QStringList got;
        for (const ImportedQuestion &q : r.taken)
            got << Summary(q);
        // Skips are not compared, as Moodle has nothing to match them. Order and count of the
        // taken questions do have to agree.
        QCOMPARE(got, expected);
    }

    void moodleFixtureListsWhatTheBankCannotHold()
    {
        QFile file(QStringLiteral(QB_TESTDATA_DIR "/lms-oracle/moodle/question/format/xml/tests/fixtures/multichoice.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Result r = Read(file.readAll(), [](QIODevice &in, const ImportHandler &h) { ReadMoodle(in, QStringLiteral("f"), h); });
        QCOMPARE(r.taken.size(), 1);
        const ImportedQuestion &q = r.taken[0];
        QCOMPARE(Summary(q), QStringLiteral("Listen to this greeting:\n\nWhat language is being spoken?|English|French|German|Danish|Б"));
        QVERIFY(q.picture.isEmpty()); // the question text shows no picture, only links a sound
        // Whatever the question loses is named for the user. The same loss in several options is
        // gathered into one entry with their letters, and the order of the entries is fixed as
        // well.
        QCOMPARE(q.leftOut, (QStringList{QStringLiteral("the feedback of option А, Б, В, Г"),
                                         QStringLiteral("the file 'bonjour.mp3' of the question text"),
                                         QStringLiteral("the pictures of option А, Б, В, Г"),
                                         QStringLiteral("the formatting of the question text")}));
    }

    void moodleFilesAreTheFileElementsOnly_data()
    {
        QTest::addColumn<QByteArray>("questionText");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("picture");
        // "UE5H" is Base64 for "PNG". The line break between the two groups is passed over, so the
        // data decodes to "PNGPNG" in one piece.
        QTest::newRow("a file") << QByteArray("<text>Q</text><file name=\"a.png\" encoding=\"base64\">UE5H\nUE5H</file>") << "Q" << QByteArray("PNGPNG");
        // Inside CDATA the tags are part of the question's HTML, so the conversion drops them and
        // leaves "UE5H" as text. The loose "]]" and "]]]" check that only "]]>" ends the section.
        QTest::newRow("'<file>' in CDATA is text") << QByteArray("<text><![CDATA[a <file>UE5H</file> ]] ]]] b]]></text>")
                                                  << "a UE5H ]] ]]] b" << QByteArray();
        // The single hyphens before the real end check that a comment closes only at "-->". If it
        // closed early or were ignored, its file would turn up as a picture.
        QTest::newRow("a file in a comment is none") << QByteArray("<!-- <file name=\"a.png\">UE5H</file> - x -y --><text>Q</text>")
                                                     << "Q" << QByteArray();
        // The '>' in the quoted name must not end the tag, or the rest of the attributes would be
        // taken for Base64 data.
        QTest::newRow("'>' in an attribute") << QByteArray("<text>Q</text><file name=\"a>b.png\" encoding=\"base64\">UE5H</file>")
                                             << "Q" << QByteArray("PNG");
    }
    void moodleFilesAreTheFileElementsOnly()
    {
        QFETCH(QByteArray, questionText);
        QFETCH(QString, text);
        QFETCH(QByteArray, picture);
        const QByteArray xml = "<quiz><question type=\"multichoice\"><questiontext format=\"html\">" + questionText +
                               "</questiontext><answer fraction=\"100\"><text>1</text></answer><answer fraction=\"0\"><text>2</text>"
                               "</answer><answer fraction=\"0\"><text>3</text></answer><answer fraction=\"0\"><text>4</text></answer>"
                               "</question></quiz>";
        const Result r = Read(xml, [](QIODevice &in, const ImportHandler &h) { ReadMoodle(in, QStringLiteral("f"), h); });
        QCOMPARE(r.error, QString());
        QCOMPARE(r.taken.size(), 1);
        QCOMPARE(r.taken[0].question.text, text);
        QCOMPARE(r.taken[0].picture, picture);
    }

    void moodlePictureFileIsCapped()
    {
        // A <file> past the largest picture is refused while it is read,
        // naming the question and the line; it is never held whole.
        QByteArray xml = "<?xml version=\"1.0\"?>\n<quiz>\n<question type=\"multichoice\">\n<questiontext format=\"html\">"
                         "<text>Q</text>\n<file name=\"a.png\" encoding=\"base64\">";
        // Four Base64 characters make three bytes, so the size is worked out in groups: 268435456
        // / 3 gives 89478485, and with 1024 more, times 3, that is 268438527 bytes, just 3071 past
        // the limit. The test itself holds about 358 million characters in memory.
        xml += QByteArray((kLargestImportedPictureBytes / 3 + 1024) * 4, 'A');
        xml += "</file></questiontext></question></quiz>\n";
        const Result r = Read(xml, [](QIODevice &in, const ImportHandler &h) { ReadMoodle(in, QStringLiteral("f"), h); });
        QCOMPARE(r.error, QStringLiteral("f line 5 (question 1): a file larger than 256 MiB"));
    }

    // QTI items as other tools write them: the prompt is the question's
    // text, and the interaction is found wherever it stands in the body.
    void qtiSamples_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QStringList>("leftOut");
        // The only sample here whose picture ends up in the question; qtiSamples checks that by
        // this very file name, so renaming the sample needs a change there too.
        QTest::newRow("choice_fixed") << "choice_fixed.xml" << QStringList{"Look at the text in the picture.\nWhat does it say?|You must stay with your luggage at all times.|Do not let someone else look after your luggage.|Remember your luggage when you leave.|None of the above.|А"} << QStringList() << QStringList();
        QTest::newRow("math") << "math.xml" << QStringList{"Which famous scientist is popularly associated with the equation E = m c 2 ?|Einstein|Gallileo|Hawking|Newton|А"} << QStringList() << QStringList{"the formatting of the question text"};
        QTest::newRow("orkney1: in a <div>") << "orkney1.xml" << QStringList() << QStringList{"orkney1.xml: 2 choices instead of four"} << QStringList();
        QTest::newRow("mc_calc5: in a <div>") << "mc_calc5.xml" << QStringList() << QStringList{"mc_calc5.xml: not a single-choice item (cardinality 'multiple', maxChoices '1')"} << QStringList();
        QTest::newRow("feedbackblock_adaptive") << "feedbackblock_adaptive.xml" << QStringList() << QStringList{"feedbackblock_adaptive.xml: a textEntryInteraction, not a choice"} << QStringList();
    }
    void qtiSamples()
    {
        QFETCH(QString, sample);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, skipped);
        QFETCH(QStringList, leftOut);
        QFile item(QStringLiteral(QB_TESTDATA_DIR "/lms-oracle/qti-samples/") + sample);
        QVERIFY(item.open(QIODevice::ReadOnly));
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("p.zip"));
        QFile picture(QStringLiteral(QB_TESTDATA_DIR "/bmp-extra/image-rs/reference/Info_A8_R8_G8_B8.bmp.png"));
        QVERIFY(picture.open(QIODevice::ReadOnly));
        // Every package carries the picture, whether or not its item uses it. It is not an .xml
        // file, so WritePackage leaves it out of the manifest and it never counts as an item.
        WritePackage(zip, {{sample, item.readAll()}, {QStringLiteral("images/sign.png"), picture.readAll()}});
        const Result r = ReadPackage(zip);
        QCOMPARE(r.error, QString());
        QStringList got;
        for (const ImportedQuestion &q : r.taken)
            got << Summary(q);
        QCOMPARE(got, taken);
        QCOMPARE(r.skipped, skipped);
        // The samples that are skipped have no first question to look at, and indexing the empty
        // list would crash.
        if (r.taken.isEmpty())
            return;
        QCOMPARE(r.taken[0].leftOut, leftOut);
        // The picture must be there for the one sample that shows it and must be empty for the
        // others, although the file lies in their package as well.
        QCOMPARE(!r.taken[0].picture.isEmpty(), sample == u"choice_fixed.xml");
    }

    void qtiPackageCannotMultiplyItsPictures_data()
    {
        QTest::addColumn<int>("listings");
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("error");
        // The side of 16 keeps the picture well within bounds, so that only the double listing can
        // cause the error.
        QTest::newRow("one item listed twice") << 2 << 16 << "p.zip: the manifest lists the item 'i.xml' more than once";
        // 9000 × 9000 is 81 million pixels, over the limit of 64 million, while the file itself
        // has only a few dozen bytes. The size of the file says nothing about the memory the
        // decoded picture would need.
        QTest::newRow("a picture of too many pixels") << 1 << 9000 << "i.xml: the picture 'big.png': a picture of 9000 × 9000 pixels, more than 64 million";
    }
    void qtiPackageCannotMultiplyItsPictures()
    {
        QFETCH(int, listings);
        QFETCH(int, side);
        QFETCH(QString, error);
        // A PNG of side × side pixels in a few bytes: its header, as the
        // picture's size is read from it.
        const auto chunk = [](const QByteArray &typeAndData) {
            // The usual CRC-32 as PNG defines it, bit by bit: it starts with all bits set, uses
            // the reflected polynomial and is inverted at the end. A table would be faster, but
            // the chunks here are tiny.
            quint32 crc = 0xFFFFFFFFu;
            for (const char c : typeAndData) {
                crc ^= quint8(c);
                for (int k = 0; k < 8; ++k)
                    crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            }
            crc = ~crc;
            QByteArray out;
            // The length field counts the data only, so the four bytes of the type are taken off.
            // For IDAT and IEND here that leaves 0.
            const quint32 length = quint32(typeAndData.size() - 4);
            // PNG numbers have the highest byte first, on any machine, hence the shifts from 24
            // down to 0.
            for (int shift = 24; shift >= 0; shift -= 8)
                out += char((length >> shift) & 0xFF);
            out += typeAndData;
            for (int shift = 24; shift >= 0; shift -= 8)
                out += char((crc >> shift) & 0xFF);
            return out;
        };
        QByteArray ihdr("IHDR");
        // Width and height, each as four bytes: two zeros, then the high and the low byte of
        // `side`. 9000 is 0x2328, so the bytes are 00 00 23 28. Sides above 65535 would not fit
        // this way.
        for (int i = 0; i < 2; ++i)
            ihdr += QByteArray(2, '\0') + char(side >> 8) + char(side & 0xFF);
        // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace, all 0. The
        // length 5 keeps those three zero bytes in the array.
        ihdr += QByteArray("\x08\x02\0\0\0", 5);
        // IDAT is empty, so there is no pixel data at all. The expected message can come only from
        // a check of the header made before any decoding.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk(ihdr) + chunk("IDAT") + chunk("IEND");
        // The item is good in every respect, with one right choice of four, so that nothing but
        // the listing or the picture can be the reason for the error.
        const QByteArray item = "<?xml version=\"1.0\"?><assessmentItem xmlns=\"http://www.imsglobal.org/xsd/imsqti_v2p1\" identifier=\"i\">"
                                "<responseDeclaration identifier=\"R\" cardinality=\"single\"><correctResponse><value>a</value></correctResponse>"
                                "</responseDeclaration><itemBody><p><img src=\"big.png\"/></p><choiceInteraction responseIdentifier=\"R\" maxChoices=\"1\">"
                                "<prompt>Q</prompt><simpleChoice identifier=\"a\">1</simpleChoice><simpleChoice identifier=\"b\">2</simpleChoice>"
                                "<simpleChoice identifier=\"c\">3</simpleChoice><simpleChoice identifier=\"d\">4</simpleChoice></choiceInteraction>"
                                "</itemBody></assessmentItem>";
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("p.zip"));
        QStringList listed;
        for (int i = 0; i < listings; ++i)
            listed << QStringLiteral("i.xml");
        // `listed` is never empty here, so the manifest holds just these entries, and big.png is
        // reached only through the item's <img>.
        WritePackage(zip, {{QStringLiteral("i.xml"), item}, {QStringLiteral("big.png"), png}}, listed);
        const Result r = ReadPackage(zip);
        // The temporary folder has a different name in each run, so the full path is cut down to
        // the bare file name before comparing.
        QCOMPARE(QString(r.error).replace(zip, QStringLiteral("p.zip")), error);
        // Both cases refuse the package as a whole, and no question may have been handed over
        // before that.
        QVERIFY(r.taken.isEmpty());
    }

    // The same rows as moodle(), so both ways of finishing a question are held to the same
    // results.
    void moodleFinishedElsewhere_data() { moodle_data(); }
    void moodleFinishedElsewhere()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, skipped);
        QFETCH(QString, error);
        QList<ImportedQuestion> got;
        QStringList skips;
        QString message;
        QBuffer buffer;
        buffer.setData(input);
        buffer.open(QIODevice::ReadOnly);
        ImportHandler h;
        // With this set, the reader may hand over a question whose costly part is still to be
        // done, with a `finish` function that does it. Read does not set it, so this test builds
        // its own handler.
        h.finishesQuestions = true;
        h.take = [&](ImportedQuestion &&q) { got << std::move(q); };
        h.skip = [&](const QString &place, const QString &reason) { skips << place + QStringLiteral(": ") + reason; };
        try {
            ReadMoodle(buffer, QString(), h);
        } catch (const FormatError &e) {
            message = e.message;
        }
        QCOMPARE(message, error);
        // Runs after ReadMoodle has returned, so a `finish` must carry all it needs and may not
        // lean on the reader's local state. The join comes before `got` is read again, so the two
        // threads never touch the list at the same time.
        std::thread other([&] {
            for (ImportedQuestion &q : got)
                if (q.finish)
                    q.finish(q);
        });
        other.join();
        QStringList summaries;
        for (const auto &q : got)
            summaries << Summary(q);
        QCOMPARE(summaries, taken);
        // Skips are gathered while reading, so they must be complete without any help from the
        // finishing step.
        QCOMPARE(skips, skipped);
    }
    void moodleFinishedElsewhereHasPlaceAndPicture()
    {
        // A PNG signature followed by filler, enough to tell this file from the other one, which
        // holds the word "first".
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + "rest";
        const QByteArray input = "<quiz>\n\n<question type=\"multichoice\"><questiontext format=\"html\"><text>&lt;p&gt;q&lt;/p&gt;"
                                 "&lt;img src=&quot;@@PLUGINFILE@@/b.png&quot;&gt;</text>"
                                 "<file name=\"a.png\" encoding=\"base64\">" + QByteArray("first").toBase64() + "</file>"
                                 "<file name=\"b.png\" encoding=\"base64\">" + png.toBase64() + "</file></questiontext>"
                                 "<answer fraction=\"100\"><text>a</text></answer><answer fraction=\"0\"><text>b</text></answer>"
                                 "<answer fraction=\"0\"><text>c</text></answer><answer fraction=\"0\"><text>d</text></answer>"
                                 "</question></quiz>";
        // Both ways over the same input: the checks after the branch are shared, so place, picture
        // and text must not depend on who finishes the question.
        for (const bool later : {false, true}) {
            QBuffer buffer;
            buffer.setData(input);
            buffer.open(QIODevice::ReadOnly);
            QList<ImportedQuestion> got;
            ImportHandler h;
            h.finishesQuestions = later;
            h.take = [&](ImportedQuestion &&q) { got << std::move(q); };
            h.skip = [](const QString &, const QString &) { QFAIL("nothing is skipped"); };
            ReadMoodle(buffer, QStringLiteral("f.xml"), h);
            QCOMPARE(got.size(), 1);
            // `finish` is set exactly when the handler asked for it. In the other mode the
            // question is already whole when it is handed over.
            QCOMPARE(bool(got[0].finish), later);
            if (later) {
                // The bytes still held for the unfinished question. Here the undecoded picture
                // data is waiting, so the number cannot be 0.
                QVERIFY(got[0].pendingBytes > 0);
                got[0].finish(got[0]);
            }
            QCOMPARE(got[0].place, QStringLiteral("f.xml line 3 (question 1)"));
            QCOMPARE(got[0].picture, png);
            QCOMPARE(Summary(got[0]), QStringLiteral("q|a|b|c|d|А"));
        }
    }

    // The text of the problem is what a user sees in a skip, so the words are part of what is
    // tested. An empty problem means the answer is good.
    void answerProblems_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("problem");
        QTest::newRow("Cyrillic В") << "В" << "";
        // Only letters that can be mistaken for a Cyrillic one come with their code point; "Д" in
        // the last row looks like no other and is shown without it.
        QTest::newRow("Latin B") << "B" << "the answer 'B' (U+0042) is not one of А Б В Г";
        QTest::newRow("Latin A") << "A" << "the answer 'A' (U+0041) is not one of А Б В Г";
        QTest::newRow("empty") << "" << "the answer is empty";
        // The letter is right and only the spaces are wrong, so this gets its own message. The
        // answer is still refused and not trimmed in silence.
        QTest::newRow("spaces") << " Г " << "the answer ' Г ' has spaces around the letter";
        QTest::newRow("other") << "Д" << "the answer 'Д' is not one of А Б В Г";
    }
    void answerProblems()
    {
        QFETCH(QString, answer);
        QFETCH(QString, problem);
        QCOMPARE(AnswerProblem(answer), problem);
        // The two functions must agree: an index of 0 or more exactly when there is no problem to
        // report. Otherwise a reader could accept an answer that has no option, or skip a good
        // one.
        QCOMPARE(AnswerIndex(answer) >= 0, problem.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuestionFormats)
#include "tst_question_formats.moc"
