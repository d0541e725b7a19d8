// The question formats alone: escaping, HTML text, content detection, and
// what each reader takes, skips (with the place) and refuses.

#include "formats/AikenFormat.h"
#include "formats/CsvFormat.h"
#include "formats/FormatDetect.h"
#include "formats/GiftFormat.h"
#include "formats/HtmlPlainText.h"
#include "formats/HtmlText.h"
#include "formats/MoodleFormat.h"

#include <QBuffer>
#include <QtTest>

#include <thread>

namespace {

struct Result
{
    QList<ImportedQuestion> taken;
    QStringList skipped; // "place: reason"
    QString error;
};

Result Read(const QByteArray &input, const std::function<void(QIODevice &, const ImportHandler &)> &reader)
{
    Result r;
    QBuffer buffer;
    buffer.setData(input);
    buffer.open(QIODevice::ReadOnly);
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

QString Summary(const ImportedQuestion &q)
{
    return QStringList{q.question.text, q.question.options[0], q.question.options[1], q.question.options[2],
                       q.question.options[3], q.question.answer}
        .join(u'|');
}

} // namespace

class TestQuestionFormats : public QObject
{
    Q_OBJECT

private slots:
    void giftEscape_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("specials") << "~=#{}:\\" << "\\~\\=\\#\\{\\}\\:\\\\";
        QTest::newRow("line breaks") << "a\nb\r\nc" << "a\\nb\\nc";
        QTest::newRow("cyrillic and emoji") << "Київ 🐱" << "Київ 🐱";
        QTest::newRow("apostrophes and quotes") << "ім'я сім’я ʼ \"x\"" << "ім'я сім’я ʼ \"x\"";
    }
    void giftEscape()
    {
        QFETCH(QString, plain);
        QFETCH(QString, escaped);
        QCOMPARE(GiftEscape(plain), escaped);
        QCOMPARE(GiftUnescape(escaped), NormalizeLineBreaks(plain));
    }

    void htmlToPlain_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        QTest::newRow("paragraphs") << "<p>один</p><p>два</p>" << "один\nдва";
        QTest::newRow("br kept at the end") << "a<br>" << "a\n";
        QTest::newRow("raw line breaks are spaces") << "a\nb" << "a b";
        QTest::newRow("entities") << "&lt;&amp;&gt;&quot;&#1040;&#x411;&nbsp;&apos;" << QString("<&>\"АБ\u00A0'");
        QTest::newRow("unknown entity kept") << "&nosuch; &" << "&nosuch; &";
        QTest::newRow("tags dropped") << "<b>жирний</b> <img src=\"x.png\"> <span class=\"a\">b</span>" << "жирний b";
        QTest::newRow("comments and scripts") << "a<!-- <p>x</p> -->b<script>var x = '<p>';</script>c" << "abc";
        QTest::newRow("list items") << "<ul><li>1</li><li>2</li></ul>" << "1\n2";
        QTest::newRow("text after a comment") << "a<!-- x -->b" << "ab";
        QTest::newRow("'>' in an attribute") << "<span title=\"a > b\">x</span> y" << "x y";
        QTest::newRow("named entities") << "&eacute;t&eacute; &euro;5 &laquo;x&raquo; &hellip;" << "été €5 «x» …";
        QTest::newRow("white space runs") << "<p>  два \n\t пробіли  </p>\n\n<p> і   рядок </p>" << "два пробіли\nі рядок";
        QTest::newRow("pre keeps white space") << "<pre>a  b\n c</pre>" << "a  b\n c";
        QTest::newRow("space before a break") << "a <br> b" << "a\nb";
        QTest::newRow("table cells") << "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>" << "1 2\n3";
    }
    void htmlToPlain()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        QCOMPARE(HtmlToPlain(html), plain);
    }

    void htmlLeftOut_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("pictures");
        QTest::addColumn<bool>("formatting");
        QTest::newRow("plain paragraphs") << "<p>a</p><p>b<br>c</p>" << QStringList() << false;
        QTest::newRow("bold") << "a <b>b</b>" << QStringList() << true;
        QTest::newRow("a styled span") << "<span style=\"color: red\">a</span>" << QStringList() << true;
        QTest::newRow("spaces kept by style") << "<span style=\"white-space: pre-wrap\">a  b</span>" << QStringList() << false;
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

    void plainToHtmlAndBack_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("specials") << "a < b & c > \"d\" <p>";
        QTest::newRow("lines") << "\nперший\n\nтретій\n";
        QTest::newRow("spaces") << "  два  пробіли  ";
        QTest::newRow("entity text") << "&amp; &#1040;";
    }
    void plainToHtmlAndBack()
    {
        QFETCH(QString, plain);
        QCOMPARE(HtmlToPlain(PlainToHtml(plain)), plain);
    }

    void detection_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("format");
        QTest::newRow("zip") << QByteArray("PK\x03\x04rest", 8) << "qti";
        QTest::newRow("moodle") << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<quiz>\n") << "moodle";
        QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><html/>") << "";
        QTest::newRow("aiken") << QByteArray("Питання?\nA. так\nB. ні\nC. -\nD. -\nANSWER: A\n") << "aiken";
        QTest::newRow("gift title") << QByteArray("// comment\n::Q1::Текст {=a ~b}\n") << "gift";
        QTest::newRow("gift without title") << QByteArray("Текст {=a ~b ~c ~d}\n") << "gift";
        QTest::newRow("csv") << QByteArray("\xEF\xBB\xBF#,Запитання,А,Б,В,Г,Відповідь,Малюнок\r\n") << "csv";
        QTest::newRow("prose") << QByteArray("Just some text.\n") << "";
    }
    void detection()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, format);
        QCOMPARE(QuestionFormatName(DetectQuestionFormat(head)), format);
    }

    void gift_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("error");
        QTest::newRow("one question, feedback and weights")
            << QByteArray("::Q5::[html]<p>Що?</p> {~%0%a#ні =b#так ~c ~d####загальний}\n")
            << QStringList{"Що?|a|b|c|d|Б"} << QStringList() << QString();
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
        QTest::newRow("category and comments") << QByteArray("$CATEGORY: $course$/x\n\n// c\n::1::Q {=a ~b ~c ~d}\n")
                                               << QStringList{"Q|a|b|c|d|А"} << QStringList() << QString();
        QTest::newRow("unclosed") << QByteArray("A {=a ~b ~c ~d}\n\nB {=a\n") << QStringList() << QStringList()
                                  << "line 3: '{' is never closed";
        QTest::newRow("nested") << QByteArray("A {=a {~b} ~c ~d}\n") << QStringList() << QStringList()
                                << "line 1: '{' inside an answer part";
        QTest::newRow("stray close") << QByteArray("A } {=a ~b ~c ~d}\n") << QStringList() << QStringList()
                                     << "line 1: '}' without '{'";
        QTest::newRow("a format marker on each option")
            << QByteArray("::Q1::[html]&lt;b&gt; {=[html]a&amp;b ~[plain]<c> ~[html][moodle]d ~e&amp;}\n")
            << QStringList{"<b>|a&b|<c>|[moodle]d|e&|А"} << QStringList() << QString();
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
        QTest::newRow("two questions") << QByteArray("Q1?\nA. a\nB) b\nC. c\nD. d\nANSWER: D\n\nQ2?\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: B\n")
                                       << QStringList{"Q1?|a|b|c|d|Г", "Q2?|1|2|3|4|Б"} << QStringList();
        QTest::newRow("C is В") << QByteArray("Q?\r\nA. a\r\nB. b\r\nC. c\r\nD. d\r\nANSWER: C\r\n")
                                << QStringList{"Q?|a|b|c|d|В"} << QStringList();
        QTest::newRow("answer not an option") << QByteArray("Q?\nA. a\nB. b\nC. c\nD. d\nANSWER: E\n") << QStringList()
                                              << QStringList{"line 1: the answer 'E' is not one of the four options"};
        QTest::newRow("three options") << QByteArray("Q?\nA. a\nB. b\nC. c\nANSWER: A\n") << QStringList()
                                       << QStringList{"line 1: 3 options instead of four"};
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

    void csv_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("error");
        QTest::newRow("quoted fields") << QByteArray("\xEF\xBB\xBF#,Запитання,А,Б,В,Г,Відповідь,Малюнок\r\n"
                                                     "1,\"a, \"\"b\"\"\r\nc\",x,,z,w,Г,\r\n")
                                       << QStringList{"a, \"b\"\nc|x||z|w|Г"} << QStringList() << QString();
        QTest::newRow("header in another order, English names")
            << QByteArray("answer,D,C,B,A,question\nБ,4,3,2,1,Що?\n") << QStringList{"Що?|1|2|3|4|Б"} << QStringList() << QString();
        QTest::newRow("no header") << QByteArray("5,Що?,1,2,3,4,А\n") << QStringList{"Що?|1|2|3|4|А"} << QStringList() << QString();
        QTest::newRow("Latin answer") << QByteArray("#,Запитання,А,Б,В,Г,Відповідь\n1,Q,1,2,3,4,B\n2,Q,1,2,3,4,\n")
                                      << QStringList()
                                      << QStringList{"line 2: the answer 'B' (U+0042) is not one of А Б В Г",
                                                     "line 3: the answer is empty"}
                                      << QString();
        QTest::newRow("too few fields") << QByteArray("#,Запитання,А,Б,В,Г,Відповідь\n1,Q,1,2\n") << QStringList()
                                        << QStringList{"line 2: 4 fields separated by ','; at least 7 are needed"} << QString();
        QTest::newRow("picture outside the folder") << QByteArray("#,Запитання,А,Б,В,Г,Відповідь,Малюнок\n1,Q,1,2,3,4,А,../etc/x.png\n")
                                                    << QStringList()
                                                    << QStringList{"line 2: the picture '../etc/x.png' is not inside the CSV file's folder"}
                                                    << QString();
        QTest::newRow("unclosed quote") << QByteArray("1,\"Q,1,2,3,4,А\n") << QStringList() << QStringList()
                                        << "line 1: a quoted field is never closed";
        QTest::newRow("text after a quote") << QByteArray("1,\"Q\"x,1,2,3,4,А\n") << QStringList() << QStringList()
                                            << "line 1: text after a closing quote";
        QTest::newRow("not UTF-8") << QByteArray("1,\xCF\xE8\xF2,1,2,3,4,А\n") << QStringList() << QStringList()
                                   << "line 1: the text is not UTF-8";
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
        QCOMPARE(r.error, error);
        QStringList got;
        for (const auto &q : r.taken)
            got << Summary(q);
        QCOMPARE(got, taken);
        QCOMPARE(r.skipped, skipped);
    }

    void csvRecordLimit()
    {
        // A record past the limit is an error, found without holding it.
        const QByteArray big = "1,\"" + QByteArray(2000, 'x') + "\",1,2,3,4,А\n";
        const Result r = Read(big, [](QIODevice &in, const ImportHandler &h) { ReadCsv(in, QStringLiteral("f.csv"), QString(), h, 1024 * 1024 / 1024); });
        QCOMPARE(r.error, QStringLiteral("f.csv line 1: a record longer than 0 MiB; the file is not imported"));
    }

    void csvFieldQuoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Київ" << "Київ";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "\"x\"" << "\"\"\"x\"\"\"";
        QTest::newRow("line break") << "a\nb" << "\"a\nb\"";
        QTest::newRow("spaces at the ends") << " a " << "\" a \"";
        QTest::newRow("empty") << "" << "";
    }
    void csvFieldQuoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(CsvField(value), field);
    }

    void moodle_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("error");
        const QByteArray answers = "<answer fraction=\"100\"><text>a</text></answer><answer fraction=\"0\"><text>b</text></answer>"
                                   "<answer fraction=\"0\"><text>c</text></answer><answer fraction=\"0\"><text>d</text></answer>";
        QTest::newRow("plain text format")
            << QByteArray("<quiz><question type=\"multichoice\"><questiontext format=\"plain_text\"><text>a &lt;b&gt;\nc</text>"
                          "</questiontext><single>true</single>" + answers + "</question></quiz>")
            << QStringList{"a <b>\nc|a|b|c|d|А"} << QStringList() << QString();
        QTest::newRow("several answers allowed")
            << QByteArray("<quiz><question type=\"multichoice\"><questiontext><text>q</text></questiontext><single>false</single>" + answers +
                          "</question></quiz>")
            << QStringList() << QStringList{"line 1 (question 1): a question with several answers allowed (single is 'false')"}
            << QString();
        QTest::newRow("five answers")
            << QByteArray("<quiz>\n<question type=\"multichoice\"><questiontext><text>q</text></questiontext>" + answers +
                          "<answer fraction=\"0\"><text>e</text></answer></question></quiz>")
            << QStringList() << QStringList{"line 2 (question 1): 5 answers instead of four"} << QString();
        QTest::newRow("not a quiz") << QByteArray("<html/>") << QStringList() << QStringList()
                                    << "line 1: the document is <html>, not a Moodle <quiz>";
        QTest::newRow("not well-formed") << QByteArray("<quiz><question type=\"multichoice\">\n<text></quiz>") << QStringList()
                                         << QStringList() << "line 2: not well-formed XML: Opening and ending tag mismatch.";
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
        h.finishesQuestions = true;
        h.take = [&](ImportedQuestion &&q) { got << std::move(q); };
        h.skip = [&](const QString &place, const QString &reason) { skips << place + QStringLiteral(": ") + reason; };
        try {
            ReadMoodle(buffer, QString(), h);
        } catch (const FormatError &e) {
            message = e.message;
        }
        QCOMPARE(message, error);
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
        QCOMPARE(skips, skipped);
    }
    void moodleFinishedElsewhereHasPlaceAndPicture()
    {
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + "rest";
        const QByteArray input = "<quiz>\n\n<question type=\"multichoice\"><questiontext format=\"html\"><text>&lt;p&gt;q&lt;/p&gt;"
                                 "&lt;img src=&quot;@@PLUGINFILE@@/b.png&quot;&gt;</text>"
                                 "<file name=\"a.png\" encoding=\"base64\">" + QByteArray("first").toBase64() + "</file>"
                                 "<file name=\"b.png\" encoding=\"base64\">" + png.toBase64() + "</file></questiontext>"
                                 "<answer fraction=\"100\"><text>a</text></answer><answer fraction=\"0\"><text>b</text></answer>"
                                 "<answer fraction=\"0\"><text>c</text></answer><answer fraction=\"0\"><text>d</text></answer>"
                                 "</question></quiz>";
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
            QCOMPARE(bool(got[0].finish), later);
            if (later) {
                QVERIFY(got[0].pendingBytes > 0);
                got[0].finish(got[0]);
            }
            QCOMPARE(got[0].place, QStringLiteral("f.xml line 3 (question 1)"));
            QCOMPARE(got[0].picture, png);
            QCOMPARE(Summary(got[0]), QStringLiteral("q|a|b|c|d|А"));
        }
    }

    void answerProblems_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("problem");
        QTest::newRow("Cyrillic В") << "В" << "";
        QTest::newRow("Latin B") << "B" << "the answer 'B' (U+0042) is not one of А Б В Г";
        QTest::newRow("Latin A") << "A" << "the answer 'A' (U+0041) is not one of А Б В Г";
        QTest::newRow("empty") << "" << "the answer is empty";
        QTest::newRow("spaces") << " Г " << "the answer ' Г ' has spaces around the letter";
        QTest::newRow("other") << "Д" << "the answer 'Д' is not one of А Б В Г";
    }
    void answerProblems()
    {
        QFETCH(QString, answer);
        QFETCH(QString, problem);
        QCOMPARE(AnswerProblem(answer), problem);
        QCOMPARE(AnswerIndex(answer) >= 0, problem.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuestionFormats)
#include "tst_question_formats.moc"
