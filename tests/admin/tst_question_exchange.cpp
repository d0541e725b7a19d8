// quizbank-admin export, import, print, set-picture, check and list as a
// user runs them: a bank with Cyrillic, apostrophes, the characters GIFT
// escapes, quotes, ampersands, "<", line breaks, an emoji, an empty option
// and a picture of every bitmap form the editor's reader handles, taken to
// each format and back; the outputs read by independent programs (xmllint,
// unzip, pdftotext); and broken inputs.

#include "AdminRun.h"
#include "BmpFixture.h"

#include "exchange/FormatDetect.h"

#include "base/Exception.h"
#include "store/sqlite/NewBank.h"
#include "store/sqlite/BankFile.h"
#include "store/sqlite/SqliteStatement.h"
#include "store/picture/Graphics.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Drives the admin tool as a child process and compares its exit code, its messages and the files
// it leaves with what the fixture questions call for. Samples gives the questions, MakeBank stores
// them with two faulty ones added at the end, and ReadBank reads a bank back as Rows for
// comparison. Most of the expected counts, numbers and positions in the tests come from the order
// of Samples and BitmapForms, so inserting or moving a question there shifts them. Tests that need
// files make a temporary directory of their own, so they share no state and can run singly.
// Exported files are also checked with xmllint, unzip and the PDF tools, so that the tool's own
// reader is not the sole judge of its writer.
extern char **environ;

using namespace fixture;

namespace {

// ---------------------------------------------------------------------------
// Bitmaps of every form the reader handles, 5 x 3 pixels (odd widths pad).

constexpr int W = 5, H = 3;

// The test picture: eight colours as 0xRRGGBB, repeating along a row and starting two further on
// in each next row. Row 0 takes indices 0 to 4, row 1 takes 2 to 6, and row 2 takes 4, 5, 6, 7 and
// then 0, since (4 + 2 * 2) % 8 is 0. Rows differ from each other, so a picture read upside down
// does not compare equal.
quint32 Colour(int x, int y)
{
    static const quint32 colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0xFFFFFF};
    return colours[(x + 2 * y) % 8];
}

// Rows in stream order (bottom-up unless topDown), each padded to 4 bytes.
QByteArray Pack(int bits, bool topDown, const std::function<quint32(int x, int y)> &value)
{
    // The callback must give a value that fits in the given number of bits: below 8 bits it is
    // ORed in unmasked, and a larger one would spill into the pixels to its left.
    QByteArray out;
    for (int r = 0; r < H; ++r) {
        // With H = 3 a bottom-up stream takes y = 2, 1, 0 and a top-down one 0, 1, 2. The callback
        // is handed picture coordinates either way, so callers need not know the row order.
        const int y = topDown ? r : H - 1 - r;
        QByteArray row;
        quint32 acc = 0;
        int filled = 0;
        for (int x = 0; x < W; ++x) {
            const quint32 v = value(x, y);
            if (bits < 8) {
                // Narrow pixels fill a byte from its high end, the leftmost pixel first. The test
                // for exactly 8 works because the widths used here, 1 and 4, divide 8.
                acc = (acc << bits) | v;
                filled += bits;
                if (filled == 8) {
                    row.append(char(acc));
                    acc = 0;
                    filled = 0;
                }
            } else {
                // Low byte first, so a 0xRRGGBB value goes out as blue, green, red, the order
                // 24-bit bitmaps use. At 32 bits the fourth byte is zero.
                for (int b = 0; b < bits / 8; ++b)
                    row.append(char((v >> (8 * b)) & 0xff));
            }
        }
        // The last byte of a narrow row is only part full, and its pixels are moved to the high
        // end. Five 1-bit pixels are shifted left by 3; the fifth 4-bit pixel by 4.
        if (filled)
            row.append(char(acc << (8 - filled)));
        // Bitmap rows take a multiple of 4 bytes. For 5 pixels: 24-bit gives 15 bytes and one of
        // padding, 16-bit 10 and two, 8-bit 5 and three, while 32-bit gives 20 and needs none.
        while (row.size() % 4)
            row.append('\0');
        out += row;
    }
    return out;
}

// The same colours in the same order as the table in Colour. Keep the two alike: only then does a
// palette bitmap filled by PaletteIndex show the picture that the direct-colour forms show.
QList<quint32> Palette()
{
    return {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0xFFFFFF};
}

// The index arithmetic of Colour without the lookup, so Palette()[PaletteIndex(x, y)] equals
// Colour(x, y).
int PaletteIndex(int x, int y)
{
    return (x + 2 * y) % 8;
}

// Builds the fifteen bitmaps, each paired with a name that ends up in its question's text. The
// plain 24-bit one must stay first: the Moodle test compares the first exported picture with
// BitmapForms().first(). The number of entries also sets how many images the QTI test expects.
QList<QPair<QString, QByteArray>> BitmapForms()
{
    QList<QPair<QString, QByteArray>> forms;
    auto rgb = [](int x, int y) { return Colour(x, y); };
    {
        Bmp b;
        b.width = W, b.height = H, b.bitCount = 24;
        b.pixels = Pack(24, false, rgb);
        forms << qMakePair(QStringLiteral("24-bit"), b.Build());
        // A negative height marks a bitmap whose rows run from the top down. The pixels are packed
        // again in that order, so both 24-bit forms show the same picture.
        b.height = -H;
        b.pixels = Pack(24, true, rgb);
        forms << qMakePair(QStringLiteral("24-bit top-down"), b.Build());
    }
    {
        Bmp b;
        b.width = W, b.height = H, b.bitCount = 32;
        b.pixels = Pack(32, false, rgb);
        forms << qMakePair(QStringLiteral("32-bit"), b.Build());
        // Compression 3 says that the channel masks are given explicitly. These masks describe the
        // layout the pixels already have, so the pixel bytes packed above serve again.
        b.compression = 3;
        b.masks = {0xFF0000, 0xFF00, 0xFF};
        forms << qMakePair(QStringLiteral("32-bit bit fields"), b.Build());
        // Only the header grows; masks, compression and pixels stay as they were set for the form
        // before.
        b.headerSize = 124;
        forms << qMakePair(QStringLiteral("32-bit 124-byte header"), b.Build());
    }
    {
        // 5-5-5 without masks; 5-6-5 with.
        Bmp b;
        b.width = W, b.height = H, b.bitCount = 16;
        // Keeps the top five bits of each channel: red from bit 19 up, green from bit 11, blue
        // from bit 3. Grey 0x808080 gives 0x10 three times, which packs to 0x4210.
        b.pixels = Pack(16, false, [](int x, int y) {
            const quint32 c = Colour(x, y);
            return ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F);
        });
        forms << qMakePair(QStringLiteral("16-bit 5-5-5"), b.Build());
        // Green gets a sixth bit here, taken from bit 10 up, and red moves up by one to make room.
        // Grey 0x808080 becomes 0x8410. Without the masks a reader would take the pixels for
        // 5-5-5.
        b.compression = 3;
        b.masks = {0xF800, 0x07E0, 0x001F};
        b.pixels = Pack(16, false, [](int x, int y) {
            const quint32 c = Colour(x, y);
            return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F);
        });
        forms << qMakePair(QStringLiteral("16-bit 5-6-5"), b.Build());
    }
    // The 4-bit and 8-bit forms use 8 palette entries, fewer than their depth allows, so the
    // header has to state the number; a zero there would stand for 16 or 256.
    for (int bits : {1, 4, 8}) {
        Bmp b;
        b.width = W, b.height = H, b.bitCount = quint16(bits);
        const int n = bits == 1 ? 2 : 8;
        b.colours = Palette().mid(0, n);
        b.clrUsed = quint32(n);
        // For 1 bit the index is reduced to x % 2, because 2 * y is even: each row then reads red,
        // green, red, green, red. For 4 and 8 bits n is 8 and the index is unchanged.
        b.pixels = Pack(bits, false, [n](int x, int y) { return quint32(PaletteIndex(x, y) % n); });
        forms << qMakePair(QStringLiteral("%1-bit palette").arg(bits), b.Build());
    }
    {
        // Run-length 8: each row two runs and an end of line.
        Bmp b;
        b.width = W, b.height = H, b.bitCount = 8, b.compression = 1;
        b.colours = Palette();
        b.clrUsed = 8;
        QByteArray data;
        // A run is a count byte and a colour index. For r = 0 the bytes are 03 00 02 03 00 00:
        // three pixels of index 0, two of index 3, end of line. The counts add up to the width of
        // 5, so no pixel of a row is left unset.
        for (int r = 0; r < H; ++r)
            data += QByteArray::fromHex(QByteArray::number(r % 8, 16).rightJustified(2, '0').prepend("03") +
                                        QByteArray::number((r + 3) % 8, 16).rightJustified(2, '0').prepend("02") + "0000");
        // 00 01 marks the end of the bitmap.
        data += QByteArray::fromHex("0001");
        b.pixels = data;
        forms << qMakePair(QStringLiteral("8-bit run-length"), b.Build());
        // Run-length 4: alternating pairs.
        Bmp c = b;
        // Size and palette are copied from the 8-bit form; only the depth, the compression and the
        // data change.
        c.bitCount = 4, c.compression = 2;
        data.clear();
        // One run covers the row, and its second byte holds two 4-bit indices used in turn. For r
        // = 0 the bytes are 05 14 00 00, giving pixels 1, 4, 1, 4, 1. Each index must stay a
        // single hex digit, or the hex string falls out of step.
        for (int r = 0; r < H; ++r)
            data += QByteArray::fromHex(QByteArray("05") + QByteArray::number(r + 1) + QByteArray::number(r + 4) + "0000");
        data += QByteArray::fromHex("0001");
        c.pixels = data;
        forms << qMakePair(QStringLiteral("4-bit run-length"), c.Build());
    }
    {
        // The core header has no field for the number of colours, so an 8-bit palette must have
        // all 256 entries: the eight in use and 248 black ones.
        QList<quint32> colours = Palette();
        forms << qMakePair(QStringLiteral("core 8-bit"),
                           CoreBmp(W, H, 8, colours + QList<quint32>(248, 0),
                                   Pack(8, false, [](int x, int y) { return quint32(PaletteIndex(x, y)); })));
        forms << qMakePair(QStringLiteral("core 24-bit"), CoreBmp(W, H, 24, {}, Pack(24, false, rgb)));
    }
    {
        Bmp b;
        b.width = W, b.height = H, b.bitCount = 24;
        b.pixels = Pack(24, false, rgb);
        const QByteArray stream = b.Build();
        // Eight bytes precede the bitmap: two 16-bit values and the 32-bit length of the stream.
        // The length counts the bitmap alone, not these eight bytes.
        QByteArray withHeader;
        Put16(withHeader, 1);
        Put16(withHeader, 0x0100);
        Put32(withHeader, quint32(stream.size()));
        forms << qMakePair(QStringLiteral("graphic header"), withHeader + stream);
    }
    return forms;
}

// Decodes a picture field into one common pixel format, so that bitmaps of different depth can be
// compared with ==. An empty bitmap becomes a null image.
QImage Shown(const QByteArray &content)
{
    const std::unique_ptr<TBitmap> bitmap = LoadPictureFromField(content);
    return bitmap->Empty() ? QImage() : bitmap->ToImage().convertToFormat(QImage::Format_RGB32);
}

// ---------------------------------------------------------------------------
// The bank

struct Row
{
    // The four options stand in the order of the bank's columns А, Б, В, Г, and answer holds the
    // letter of the right one as the bank stores it, which need not be one of these letters.
    QString text, a, b, c, d, answer;
    // The raw bytes of the picture field, empty when the question has no picture.
    QByteArray picture;
    bool operator==(const Row &o) const
    {
        // The picture is left out on purpose: an import stores it anew as a 24-bit bitmap, so its
        // bytes differ from the source even when the pixels agree. Tests that care compare
        // pictures with Shown. An option that is null and one that is an empty string count as
        // equal, as QString compares them.
        return text == o.text && a == o.a && b == o.b && c == o.c && d == o.d && answer == o.answer;
    }
};

// Text for failure messages. It gives the picture by its size in bytes, since operator== does not
// look at it.
QString Describe(const Row &r)
{
    return QStringLiteral("[%1 | %2 | %3 | %4 | %5 | %6 | picture %7]")
        .arg(r.text, r.a, r.b, r.c, r.d, r.answer)
        .arg(r.picture.size());
}

// Bit flags for what a format may be unable to carry. A round-trip row joins several with | and a
// question is expected to be skipped when any of its own flags is among them.
enum Trait { Plain = 0, MultiLine = 1, EmptyOption = 2, WithPicture = 4, MarkupInOptions = 8 };

// A question together with the Trait flags that decide which formats take it.
struct Sample
{
    Row row;
    int traits;
};

// The questions in bank order, numbered from 1: 2 holds the GIFT characters, 3 the markup, 4 the
// line breaks, 5 the emoji, 6 the empty option, and the pictures begin at 7. With fifteen bitmap
// forms that makes 21. Other tests name these numbers outright, so new questions belong at the
// end, and even there they change the totals.
QList<Sample> Samples()
{
    QList<Sample> s;
    // Three different apostrophes that must each survive as they are, and a comma in the text and
    // quotes in option Б that force quoting in CSV.
    s << Sample{{QStringLiteral("Чиє ім'я носить місто Ярославль? Пам’ятник, апостроф ʼ"), QStringLiteral("Ярослава Мудрого"),
                 QStringLiteral("«Лапки» та \"лапки\""), QStringLiteral("О'Коннор"), QStringLiteral("сім’я"), QStringLiteral("А"), {}},
                Plain};
    // Three options begin with characters that open an answer or a number in GIFT, so they come
    // back intact only if the writer escapes them and the reader undoes it.
    s << Sample{{QStringLiteral("GIFT: ~ = # { } : \\ і двокрапки :: в тексті"), QStringLiteral("~4"), QStringLiteral("=5"),
                 QStringLiteral("#6 {7}"), QStringLiteral("a:b\\c"), QStringLiteral("Б"), {}},
                Plain};
    // Option Б is the four characters &lt; themselves. Escaping once too little or undoing it once
    // too often would turn it into "<". The "]]>" in option Г would end a CDATA section if it were
    // written into one unescaped.
    s << Sample{{QStringLiteral("a < b & c > d, <b>не жирний</b> &amp; <!-- ні -->"), QStringLiteral("<p>"),
                 QStringLiteral("&lt;"), QStringLiteral("x & y"), QStringLiteral("]]> кінець"), QStringLiteral("В"), {}},
                MarkupInOptions};
    // Has an empty line inside the text, which GIFT and Aiken files otherwise use to part one
    // question from the next.
    s << Sample{{QStringLiteral("Перший рядок\nДругий рядок\n\nчетвертий"), QStringLiteral("один\nдва"), QStringLiteral("три"),
                 QStringLiteral("чотири"), QStringLiteral("п'ять"), QStringLiteral("Г"), {}},
                MultiLine};
    s << Sample{{QStringLiteral("Яка тварина на емодзі 🐱?"), QStringLiteral("🐶 собака"), QStringLiteral("🐱 кіт"),
                 QStringLiteral("🐭"), QStringLiteral("🐹"), QStringLiteral("Б"), {}},
                Plain};
    // The empty option is В, not the right answer, so formats that can hold an empty option still
    // get a usable question.
    s << Sample{{QStringLiteral("Порожній варіант"), QStringLiteral("так"), QStringLiteral("ні"), QString(), QStringLiteral("можливо"),
                 QStringLiteral("А"), {}},
                EmptyOption};
    // The form's name goes into the question text, so a failed comparison says which bitmap was at
    // fault.
    for (const auto &form : BitmapForms())
        s << Sample{{QStringLiteral("Малюнок: %1").arg(form.first), QStringLiteral("червоний"), QStringLiteral("зелений"),
                     QStringLiteral("синій"), QStringLiteral("жовтий"), QStringLiteral("В"), form.second},
                    WithPicture};
    return s;
}

// Questions no format takes: a Latin answer; and one whose picture the
// reader cannot read (written without it).
const QString kLatinAnswerText = QStringLiteral("Латинська відповідь");
const QString kBadPictureText = QStringLiteral("Зіпсований малюнок");

// Stores the samples as questions 1 to 21, then the Latin answer as 22 and the unreadable picture
// as 23. Gives the path back so that a test can create and name the bank in one line.
QString MakeBank(const QString &path)
{
    std::vector<BankQuestion> questions;
    for (const Sample &s : Samples())
        questions.push_back({s.row.text, s.row.a, s.row.b, s.row.c, s.row.d, s.row.answer, s.row.picture});
    // The answer is the Latin B, U+0042, which looks like the Cyrillic В but is another character.
    // Exports must skip the question and name the code point.
    questions.push_back({kLatinAnswerText, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                         QStringLiteral("B"), {}});
    // The space after \xE0 ends the hex escape; a letter from a to f directly after it would be
    // read as part of the number.
    questions.push_back({kBadPictureText, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                         QStringLiteral("Г"), QByteArray("\xFF\xD8\xFF\xE0 not a bitmap at all")});
    CreateBank(path, questions);
    return path;
}

// Reads the bank with a query of its own, not through the tool, so what an import claims is
// checked against what is in the file. Rows come in the order of "#", which lets tests compare
// them by position.
QList<Row> ReadBank(const QString &path)
{
    // The statement is declared after the handle and so is destroyed before it when the function
    // returns.
    SqliteHandle db = OpenBankFile(path);
    SqliteStatement st(db.get(), QStringLiteral("SELECT \"Запитання\", \"А\", \"Б\", \"В\", \"Г\", \"Відповідь\", \"Малюнок\" "
                                                "FROM \"Одна відповідь\" ORDER BY \"#\""));
    QList<Row> rows;
    while (st.Step()) {
        Row r{st.ColumnText(0), st.ColumnText(1), st.ColumnText(2), st.ColumnText(3), st.ColumnText(4), st.ColumnText(5), {}};
        // SQLite gives a null pointer both for NULL and for an empty blob; in either case the
        // picture stays empty. The bytes belong to the statement and last only until the next
        // step, so they are copied into the row at once.
        const void *blob = sqlite3_column_blob(st.get(), 6);
        if (blob)
            r.picture = QByteArray(static_cast<const char *>(blob), sqlite3_column_bytes(st.get(), 6));
        rows << r;
    }
    return rows;
}

// Evaluates an XPath expression and gives what xmllint prints, without surrounding white space.
// The exit code is not looked at: an expression that fails shows up as a result that differs from
// the expected one.
QString Xpath(const QString &file, const QString &expression)
{
    const Run r = Program(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, file});
    return r.out.trimmed();
}

// Replaces the file if it exists; one test writes the same path twice. The file is closed on
// return, so the tool started next sees all of it. A check that fails here is recorded and leaves
// this function only, not the calling test.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Runs the admin tool and gives its peak resident memory (KiB).
Run AdminMeasured(const QStringList &args, long &maxRssKiB)
{
    // The child's output goes to files, not pipes. Nothing has to be drained while wait4 blocks,
    // so a talkative child cannot stall on a full pipe.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out")), err = dir.filePath(QStringLiteral("err"));
    // Owns the bytes that argv points into. It must be complete before the first pointer is taken
    // and stay unchanged until the child is started.
    QList<QByteArray> storage;
    storage << QByteArray(QB_ADMIN_EXE);
    for (const QString &a : args)
        storage << a.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The path is copied into the actions object, so the temporary made by encodeName may go at
    // the end of the statement. Descriptor 1 becomes the output file, descriptor 2 the error file.
    posix_spawn_file_actions_addopen(&actions, 1, QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, QFile::encodeName(err).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Run r;
    // argv[0] is used as a path as it stands, with no search through PATH. The child gets this
    // process's environment. If it cannot be started, maxRssKiB keeps the value the caller gave
    // it.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return r;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 reports the use of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest of all the children waited for so far, including tools run by earlier tests.
    wait4(pid, &status, 0, &usage);
    maxRssKiB = usage.ru_maxrss;
    // WEXITSTATUS has a meaning only for a normal exit. A child ended by a signal gives -1, which
    // no exit code can equal.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after the child has ended, when both files are complete.
    r.out = QString::fromUtf8(ReadAll(out));
    r.err = QString::fromUtf8(ReadAll(err));
    return r;
}

} // namespace

// Each private slot is a test. Qt Test calls a slot named with _data first and runs the test of
// that name once for each row it adds. A slot must be declared here to be run at all, and its
// definition further down must keep the same name.
class TestQuestionExchange : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void autoDetectionReadsEachFormat();
    void moodleXmlHasTheStructure();
    void qtiPackageHasTheStructure();
    void csvIsRfc4180WithByteOrderMark();
    void csvOptionsRefusedForOtherFormats_data();
    void csvOptionsRefusedForOtherFormats();
    void helpNamesEveryFormat();
    void printedSheetHoldsQuestionsAndKey();
    void printShuffleIsRepeatable();
    void truncatedZipImportsNothing();
    void externalEntityIsNeitherExpandedNorFetched();
    void hugeCsvLineIsRefusedWithBoundedMemory();
    void unbalancedGiftBracesImportNothing();
    void moodleQuestionWithTwoRightAnswersIsListed();
    void moodleImportKeepsTheOrderOfManyQuestions();
    void brokenMoodleFileAfterManyQuestionsImportsNothing();
    void appendAddsInOneTransaction();
    void spreadsheetCsvWithSemicolonsImports();
    void csvSavedByLibreOfficeImports_data();
    void csvSavedByLibreOfficeImports();
    void aKilledImportsFolderIsRemovedByTheNext_data();
    void aKilledImportsFolderIsRemovedByTheNext();
    void importThatTakesNoQuestionFails_data();
    void importThatTakesNoQuestionFails();
    void importNeverOverwrites();
    void setPictureStoresA24BitBitmap();
    void checkReportsAnswersAndEmptyOptions();
    void listGrepIgnoresLetterCase();
};

// One row per format and set of options. The columns describe what the format loses, and roundTrip
// works out from them which questions must come back, so a format that learns to carry a trait
// needs its row changed and nothing else.
void TestQuestionExchange::roundTrip_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("refused");      // traits the format cannot carry: the question is skipped
    QTest::addColumn<bool>("pictures");    // pictures kept
    QTest::addColumn<QStringList>("extra"); // more export options
    QTest::newRow("moodle") << "moodle" << int(EmptyOption) << true << QStringList();
    QTest::newRow("qti") << "qti" << 0 << true << QStringList();
    // PICTURES is a placeholder: the temporary directory does not exist yet when rows are made, so
    // roundTrip puts its path in.
    QTest::newRow("csv with pictures") << "csv" << 0 << true << QStringList{"--pictures", "PICTURES"};
    QTest::newRow("csv") << "csv" << 0 << false << QStringList();
    QTest::newRow("gift") << "gift" << int(EmptyOption) << false << QStringList();
    // Aiken refuses the fifteen pictured questions outright, whereas plain CSV and GIFT write them
    // without the picture. That is why WithPicture stands among the refused traits here and not in
    // their rows.
    QTest::newRow("aiken") << "aiken" << int(MultiLine | EmptyOption | WithPicture | MarkupInOptions) << false << QStringList();
}

// Exports the bank, checks the report, imports the result into a new bank and compares question by
// question. The expected list is worked out from the samples and the row's flags, not from the
// tool's output. The second half relies on the first: positions match only if the export skipped
// just the questions expected.
void TestQuestionExchange::roundTrip()
{
    QFETCH(QString, format);
    QFETCH(int, refused);
    QFETCH(bool, pictures);
    QFETCH(QStringList, extra);
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const QString out = dir.filePath(QStringLiteral("questions.") + format);
    extra.replaceInStrings(QStringLiteral("PICTURES"), dir.filePath(QStringLiteral("pictures")));
    const Run exported = Admin(QStringList{QStringLiteral("export"), QStringLiteral("--format"), format} + extra + QStringList{bank, out});
    QVERIFY2(exported.code == 0, qPrintable(exported.err + exported.out));

    // The expected questions, and the skips the export lists.
    QList<Row> expected;
    // Counts only the losses due to the format. The two faulty questions that MakeBank adds are
    // allowed for by the + 1 terms in the summary below.
    int skippedByFormat = 0, withoutPicture = 0;
    for (const Sample &s : Samples()) {
        if (s.traits & refused) {
            ++skippedByFormat;
            continue;
        }
        Row r = s.row;
        // The question stays in the expected list and only its picture goes, so it counts as
        // written and not as skipped.
        if (!pictures && !r.picture.isEmpty()) {
            r.picture.clear();
            ++withoutPicture;
        }
        expected << r;
    }
    // The unreadable picture is left out, the question written.
    expected << Row{kBadPictureText, "1", "2", "3", "4", QStringLiteral("Г"), {}};
    QVERIFY2(exported.out.contains(QRegularExpression(QStringLiteral("# \\d+: skipped: the answer 'B' \\(U\\+0042\\) is not one of А Б В Г"))),
             qPrintable(exported.out));
    QVERIFY2(exported.out.contains(QStringLiteral("the picture cannot be read (Bitmap image is not valid)")), qPrintable(exported.out));
    // The lines about single questions come first and the totals last.
    const QString summary = exported.out.trimmed().section(u'\n', -1);
    // For GIFT: 20 samples and the question with the unreadable picture make 21 written; 15 + 1
    // lack their picture; the empty option and the Latin answer make 2 skipped. For Aiken it is 3
    // + 1 = 4 written, 1 without its picture and 18 + 1 = 19 skipped.
    QCOMPARE(summary, QStringLiteral("%1 questions written to %2 (%3), %4 of them without their picture; %5 skipped")
                          .arg(expected.size())
                          .arg(out, format)
                          .arg(withoutPicture + 1)
                          .arg(skippedByFormat + 1));

    const QString back = dir.filePath(QStringLiteral("back.sqlite"));
    const Run imported = Admin({QStringLiteral("import"), QStringLiteral("--format"), format, out, back});
    QVERIFY2(imported.code == 0, qPrintable(imported.err + imported.out));
    QVERIFY2(imported.out.contains(QStringLiteral("%1 questions imported").arg(expected.size())), qPrintable(imported.out));
    // Whatever the export wrote must be acceptable to the import; a question skipped here would
    // mean that the two disagree about the format.
    QVERIFY2(imported.out.contains(QStringLiteral("0 skipped")), qPrintable(imported.out));

    const QList<Row> got = ReadBank(back);
    // Checked before the loop, which uses the same index for both lists.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QVERIFY2(got[i] == expected[i], qPrintable(Describe(got[i]) + QStringLiteral(" != ") + Describe(expected[i])));
        // Needed apart from the comparison above, since operator== says nothing about pictures. It
        // catches a picture that was lost and one that appeared from nowhere.
        QCOMPARE(got[i].picture.isEmpty(), expected[i].picture.isEmpty());
        if (!expected[i].picture.isEmpty()) {
            // Same pixels, stored as the 24-bit bitmap the window writes.
            QCOMPARE(Shown(got[i].picture), Shown(expected[i].picture));
            QVERIFY(got[i].picture.startsWith("BM"));
            QCOMPARE(LoadPictureFromField(got[i].picture)->Header().bitCount, quint16(24));
            // Reading the stored picture and writing it again must give the same bytes, so the
            // import has stored just what WriteBitmapStream produces and not merely a 24-bit
            // bitmap with the right pixels.
            QCOMPARE(WriteBitmapStream(*LoadPictureFromField(got[i].picture)), got[i].picture);
        }
    }
}

// Imports each exported file without --format and expects the first line of output to name the
// format found. Each import has a bank of its own, since an import does not write over an existing
// one.
void TestQuestionExchange::autoDetectionReadsEachFormat()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    for (const QString format : {"moodle", "gift", "aiken", "qti", "csv"}) {
        // The ending is the same for all five, so it cannot tell one format from another.
        const QString out = dir.filePath(QStringLiteral("export-") + format + QStringLiteral(".data"));
        QCOMPARE(Admin({QStringLiteral("export"), QStringLiteral("--format=") + format, bank, out}).code, 0);
        const Run imported = Admin({QStringLiteral("import"), out, dir.filePath(format + QStringLiteral(".sqlite"))});
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        QVERIFY2(imported.out.startsWith(out + QStringLiteral(": read as ") + format), qPrintable(imported.out));
    }
}

// Looks at the exported XML with xmllint, so that a mistake shared by the tool's writer and reader
// still shows. Positions in the file differ from question numbers after question 6, which is
// skipped for its empty option.
void TestQuestionExchange::moodleXmlHasTheStructure()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const QString out = dir.filePath(QStringLiteral("quiz.xml"));
    QCOMPARE(Admin({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("moodle"), bank, out}).code, 0);
    const Run lint = Program(QStringLiteral("xmllint"), {QStringLiteral("--noout"), out});
    QVERIFY2(lint.code == 0, qPrintable(lint.err));
    // 21 questions: the 21 samples less the one with an empty option, plus the one whose picture
    // is unreadable. The one with the Latin answer is skipped.
    const int count = Samples().size(); // all but the one with an empty option
    QCOMPARE(Xpath(out, QStringLiteral("count(/quiz/question[@type='multichoice'])")), QString::number(count));
    QCOMPARE(Xpath(out, QStringLiteral("count(/quiz/question[single='true' and shuffleanswers='0' and answernumbering='ABCD'])")),
             QString::number(count));
    // Exactly one answer carries the full fraction and three carry none; a question with two right
    // answers or with three options would lower the count.
    QCOMPARE(Xpath(out, QStringLiteral("count(/quiz/question[count(answer)=4 and count(answer[@fraction='100'])=1 and "
                                       "count(answer[@fraction='0'])=3])")),
             QString::number(count));
    // The name is the question's number; the right answer the one named.
    QCOMPARE(Xpath(out, QStringLiteral("string(/quiz/question[2]/name/text)")), QStringLiteral("2"));
    // Question 2 has the answer Б, and its option Б is "=5", so the letter was matched to the
    // right option.
    QCOMPARE(Xpath(out, QStringLiteral("string(/quiz/question[2]/answer[@fraction='100']/text)")), QStringLiteral("=5"));
    // Escaped for XML and HTML: the text element holds HTML.
    QCOMPARE(Xpath(out, QStringLiteral("string(/quiz/question[3]/questiontext/text)")),
             QStringLiteral("a &lt; b &amp; c &gt; d, &lt;b&gt;не жирний&lt;/b&gt; &amp;amp; &lt;!-- ні --&gt;"));
    // xmllint has already undone the XML escaping, so what is compared here is the HTML beneath
    // it. A line break in the bank becomes <br>, and the empty line gives two in a row.
    QCOMPARE(Xpath(out, QStringLiteral("string(/quiz/question[4]/questiontext/text)")),
             QStringLiteral("Перший рядок<br>Другий рядок<br><br>четвертий"));
    // Pictures: a base64 PNG inside the question text, named by the image.
    const int first = 6, number = 7; // the first question with a picture
    // Question 7 is the sixth element because question 6 was skipped. The image file is named
    // after the number in the bank and not after the position in the file, so the two constants
    // differ.
    const QString file = Xpath(out, QStringLiteral("string(/quiz/question[%1]/questiontext/file/@name)").arg(first));
    QCOMPARE(file, QStringLiteral("q%1.png").arg(number));
    QCOMPARE(Xpath(out, QStringLiteral("string(/quiz/question[%1]/questiontext/file/@encoding)").arg(first)), QStringLiteral("base64"));
    QVERIFY(Xpath(out, QStringLiteral("string(/quiz/question[%1]/questiontext/text)").arg(first))
                .contains(QStringLiteral("<img src=\"@@PLUGINFILE@@/q%1.png\"").arg(number)));
    // Base64 is plain ASCII, so toLatin1 loses nothing, and fromBase64 passes over line breaks in
    // the data. The decoded PNG must show the same pixels as the bitmap stored in the bank.
    const QByteArray png = QByteArray::fromBase64(Xpath(out, QStringLiteral("string(/quiz/question[%1]/questiontext/file)").arg(first)).toLatin1());
    QCOMPARE(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), Shown(BitmapForms().first().second));
}

// Unpacks the package with unzip and follows its manifest: each listed file must exist, and each
// item must be well-formed and offer four choices with one answer allowed.
void TestQuestionExchange::qtiPackageHasTheStructure()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const QString out = dir.filePath(QStringLiteral("package.zip"));
    QCOMPARE(Admin({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("qti"), bank, out}).code, 0);
    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    const Run unzip = Program(QStringLiteral("unzip"), {QStringLiteral("-q"), out, QStringLiteral("-d"), unpacked});
    QVERIFY2(unzip.code == 0, qPrintable(unzip.err));
    const QString manifest = unpacked + QStringLiteral("/imsmanifest.xml");
    QCOMPARE(Program(QStringLiteral("xmllint"), {QStringLiteral("--noout"), manifest}).code, 0);
    // 22 items: all 21 samples, the one with the empty option included, and the question whose
    // picture is left out. The Latin answer is skipped.
    const int count = Samples().size() + 1;
    // The elements are in a namespace, and xmllint is given no prefix for it, so a plain element
    // name would match nothing. Matching on the local name avoids that.
    const QString ns = QStringLiteral("*[local-name()='%1']");
    QCOMPARE(Xpath(manifest, QStringLiteral("count(//%1[@type='imsqti_item_xmlv2p1'])").arg(ns.arg("resource"))), QString::number(count));
    // Every file the manifest lists is in the package, and every item.
    const QStringList files = Xpath(manifest, QStringLiteral("//%1/@href").arg(ns.arg("file")))
                                  .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // The manifest lists images as well as items: 22 items and 15 images here.
    QVERIFY(files.size() > count);
    int images = 0;
    for (QString f : files) {
        // xmllint prints each attribute as href="q2.xml", so the name is the part between the
        // first two quotes. Splitting at white space before this works only while file names hold
        // no spaces.
        f = f.section(u'"', 1, 1);
        QVERIFY2(QFile::exists(unpacked + u'/' + f), qPrintable(f));
        if (f.startsWith(QStringLiteral("images/"))) {
            ++images;
            continue;
        }
        const QString item = unpacked + u'/' + f;
        QCOMPARE(Program(QStringLiteral("xmllint"), {QStringLiteral("--noout"), item}).code, 0);
        QCOMPARE(Xpath(item, QStringLiteral("count(/%1/%2[@cardinality='single'])").arg(ns.arg("assessmentItem"), ns.arg("responseDeclaration"))),
                 QStringLiteral("1"));
        // Also holds for question 6: its empty option must still be written as a choice, or the
        // count would be 3 and the letters of later options would shift.
        QCOMPARE(Xpath(item, QStringLiteral("count(//%1[@maxChoices='1' and @shuffle='false']/%2)").arg(ns.arg("choiceInteraction"), ns.arg("simpleChoice"))),
                 QStringLiteral("4"));
    }
    // One image for each bitmap form. The unreadable picture must not leave an image in the
    // package.
    QCOMPARE(images, BitmapForms().size());
    QVERIFY(QFile::exists(unpacked + QStringLiteral("/images/q7.png")));
    const QString item = unpacked + QStringLiteral("/q2.xml");
    // The bank's answer is the Cyrillic Б; the package names the second choice by the Latin
    // identifier B.
    QCOMPARE(Xpath(item, QStringLiteral("string(//%1/%2)").arg(ns.arg("correctResponse"), ns.arg("value"))), QStringLiteral("B"));
}

// Options that only CSV understands must be refused for other formats and not silently ignored.
// The last row has both an unknown format and --separator, and the message must be about the
// format.
void TestQuestionExchange::csvOptionsRefusedForOtherFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("gift --pictures") << "gift" << "--pictures" << "img" << "--pictures is for --format csv";
    QTest::newRow("qti --pictures") << "qti" << "--pictures" << "img" << "--pictures is for --format csv";
    QTest::newRow("moodle --separator") << "moodle" << "--separator" << ";" << "--separator is for --format csv";
    QTest::newRow("aiken --separator") << "aiken" << "--separator" << "tab" << "--separator is for --format csv";
    QTest::newRow("unknown format") << "word" << "--separator" << ";"
                                    << "export needs --format with one of moodle, gift, aiken, qti, csv";
}

// Exit code 2 stands for a wrong command line, in contrast to the 1 that failed imports give. The
// output file must not exist afterwards, so the options have to be checked before anything is
// written.
void TestQuestionExchange::csvOptionsRefusedForOtherFormats()
{
    QFETCH(QString, format);
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const QString out = dir.filePath(QStringLiteral("out"));
    const Run r = Admin({QStringLiteral("export"), QStringLiteral("--format"), format, option, value, bank, out});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(refusal), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("img"))));
}

// The help of export and import is written by hand; every format the
// commands take has its line there.
void TestQuestionExchange::helpNamesEveryFormat()
{
    const Run exportHelp = Admin({QStringLiteral("export"), QStringLiteral("--help")});
    const Run importHelp = Admin({QStringLiteral("import"), QStringLiteral("--help")});
    QCOMPARE(exportHelp.code, 0);
    QCOMPARE(importHelp.code, 0);
    // With an empty list the loop would check nothing and the test would pass.
    QVERIFY(!QuestionFormatNames().isEmpty());
    for (const QString &name : QuestionFormatNames()) {
        // Wants a line indented by two spaces that has the name, at least one space and then some
        // description. A name that is only mentioned within a sentence does not count.
        const QRegularExpression described(QStringLiteral("\\n  %1 +\\S").arg(name));
        QVERIFY2(described.match(exportHelp.out).hasMatch(), qPrintable(name));
        // [^.]* keeps the search within the sentence that begins with "FORMAT is", and the word
        // boundaries keep a short name from being found inside a longer word.
        const QRegularExpression named(QStringLiteral("FORMAT is [^.]*\\b%1\\b").arg(name));
        QVERIFY2(named.match(importHelp.out).hasMatch(), qPrintable(name));
    }
}

// Compares raw bytes, because the byte-order mark, the line ends and the quoting are what is being
// tested and a CSV reader would hide them.
void TestQuestionExchange::csvIsRfc4180WithByteOrderMark()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const QString out = dir.filePath(QStringLiteral("questions.csv"));
    QCOMPARE(Admin({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--pictures"),
                    dir.filePath(QStringLiteral("img")), bank, out})
                 .code,
             0);
    const QByteArray csv = ReadAll(out);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF#,Запитання,А,Б,В,Г,Відповідь,Малюнок\r\n"));
    // No comma, quote or line break occurs in question 2, so its fields stay unquoted in spite of
    // the backslash and braces. The record ends with the empty picture field.
    QVERIFY(csv.contains("\r\n2,GIFT: ~ = # { } : \\ і двокрапки :: в тексті,~4,=5,#6 {7},a:b\\c,Б,\r\n"));
    // The comma in this text would split the field if it were written unquoted; the next check
    // asks for the quoted form, with the quotes inside option Б doubled.
    QVERIFY(csv.contains("\r\n1,Чиє ім'я носить місто Ярославль? Пам’ятник, апостроф ʼ,") == false);
    QVERIFY(csv.contains("\r\n1,\"Чиє ім'я носить місто Ярославль? Пам’ятник, апостроф ʼ\",Ярослава Мудрого,\"«Лапки» та \"\"лапки\"\"\","));
    // Line breaks inside a quoted field stay a bare line feed, while records end with carriage
    // return and line feed.
    QVERIFY(csv.contains("\r\n4,\"Перший рядок\nДругий рядок\n\nчетвертий\",\"один\nдва\",три,"));
    // The picture is named relative to the CSV file's own folder, so the two can be moved
    // together.
    QVERIFY(csv.contains(",В,img/q7.png\r\n"));
    QVERIFY(QImage(dir.filePath(QStringLiteral("img/q7.png"))).width() == W);
}

// Prints the bank with and without the answer key and reads the PDFs with pdfinfo, pdffonts and
// pdftotext. The text checks need fonts that map back to characters, since pdftotext works from
// that map.
void TestQuestionExchange::printedSheetHoldsQuestionsAndKey()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const QString pdf = dir.filePath(QStringLiteral("тест.pdf"));
    const Run printed = Admin({QStringLiteral("print"), QStringLiteral("--answers"), bank, pdf});
    QVERIFY2(printed.code == 0, qPrintable(printed.err + printed.out));
    QVERIFY(ReadAll(pdf).startsWith("%PDF"));
    const Run info = Program(QStringLiteral("pdfinfo"), {pdf});
    // 595 x 842 points is A4; a fraction after 595 is allowed.
    QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 842"))), qPrintable(info.out));
    const Run fonts = Program(QStringLiteral("pdffonts"), {pdf});
    // The first two lines of pdffonts are the column titles and the rule beneath them.
    const QStringList fontLines = fonts.out.split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fontLines.isEmpty());
    for (const QString &line : fontLines)
        QVERIFY2(line.split(QRegularExpression(QStringLiteral("\\s+"))).contains(QStringLiteral("yes")), qPrintable(line)); // embedded
    const Run text = Program(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QCOMPARE(text.code, 0);
    const QString t = text.out;
    QVERIFY2(t.contains(QStringLiteral("Прізвище та ім'я")), qPrintable(t));
    QVERIFY(t.contains(QStringLiteral("1. Чиє ім'я носить місто Ярославль? Пам’ятник, апостроф ʼ")));
    QVERIFY(t.contains(QStringLiteral("А) Ярослава Мудрого")));
    QVERIFY(t.contains(QStringLiteral("Б) «Лапки» та \"лапки\"")));
    QVERIFY(t.contains(QStringLiteral("a < b & c > d")));
    QVERIFY(t.contains(QStringLiteral("Другий рядок")));
    // The key on its own last page: "number — letter".
    const QString lastPage = t.section(u'\f', -2, -2);
    QVERIFY2(lastPage.contains(QStringLiteral("Відповіді")), qPrintable(lastPage));
    // The last pattern is for question 22, Samples().size() + 1, whose Latin answer matches no
    // option: the key shows a question mark for it.
    for (const QString &key : {QStringLiteral("1\\s*—\\s*А"), QStringLiteral("2\\s*—\\s*Б"), QStringLiteral("3\\s*—\\s*В"),
                               QStringLiteral("4\\s*—\\s*Г"), QStringLiteral("%1\\s*—\\s*\\?").arg(Samples().size() + 1)})
        QVERIFY2(lastPage.contains(QRegularExpression(key)), qPrintable(key));
    // An option's text on this page would mean that the key had not been put on a page of its own.
    QVERIFY(!lastPage.contains(QStringLiteral("Ярослава")));
    // Without --answers no key.
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    QCOMPARE(Admin({QStringLiteral("print"), bank, plain}).code, 0);
    const QString plainText = Program(QStringLiteral("pdftotext"), {plain, QStringLiteral("-")}).out;
    QVERIFY(plainText.contains(QStringLiteral("Чиє ім'я")));
    QVERIFY(!plainText.contains(QStringLiteral("Відповіді")));
}

// The same seed must give the same sheet and another seed a different one. The text of the PDFs is
// compared, not their bytes.
void TestQuestionExchange::printShuffleIsRepeatable()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    // Gives an empty string when printing fails, which the isEmpty check below turns into a
    // failure; without it two failed runs would compare equal. The file is named by its seed, so
    // the second run with 42 prints over the first.
    auto sheet = [&](const QString &seed) {
        const QString pdf = dir.filePath(seed + QStringLiteral(".pdf"));
        const Run r = Admin({QStringLiteral("print"), QStringLiteral("--answers"), QStringLiteral("--shuffle"), seed, bank, pdf});
        return r.code == 0 ? Program(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).out : QString();
    };
    const QString a = sheet(QStringLiteral("42")), again = sheet(QStringLiteral("42")), other = sheet(QStringLiteral("43"));
    QVERIFY(!a.isEmpty());
    QCOMPARE(a, again);
    QVERIFY(a != other);
    // The key follows the shuffled options: the question with the emoji
    // answers its "🐱 кіт" option's letter (the emoji is drawn, but the
    // PDF's text map does not give it back).
    const QRegularExpression question(QStringLiteral("(\\d+)\\. Яка тварина на емодзі"));
    // The number is read from the sheet and not assumed, so the check holds wherever the question
    // lands.
    const QRegularExpressionMatch qm = question.match(a);
    QVERIFY(qm.hasMatch());
    // The search starts behind the question's text, so it meets that question's options first. \S*
    // lets through whatever the PDF gives in place of the emoji.
    const QRegularExpressionMatch om = QRegularExpression(QStringLiteral("([АБВГ])\\)\\s*\\S*\\s*кіт")).match(a, qm.capturedEnd());
    QVERIFY(om.hasMatch());
    // The white space or start required before the number keeps a key line for 15 from passing as
    // one for 5.
    QVERIFY2(a.section(u'\f', -2, -2).contains(QRegularExpression(QStringLiteral("(^|\\s)%1\\s*—\\s*%2").arg(qm.captured(1), om.captured(1)))), qPrintable(a));
}

// A package cut short must be refused as a whole, with no bank and no temporary folder left, even
// though its first items may be readable.
void TestQuestionExchange::truncatedZipImportsNothing()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const QString out = dir.filePath(QStringLiteral("package.zip"));
    QCOMPARE(Admin({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("qti"), bank, out}).code, 0);
    const QByteArray zip = ReadAll(out);
    // A ZIP file ends with the directory of its contents, so even one lost byte makes it
    // incomplete. The other sizes cut it in the middle and near the very start.
    for (const qsizetype size : {zip.size() - 1, zip.size() / 2, qsizetype(30)}) {
        const QString cut = dir.filePath(QStringLiteral("cut-%1.zip").arg(size));
        WriteFile(cut, zip.left(size));
        const QString dest = dir.filePath(QStringLiteral("dest-%1.sqlite").arg(size));
        const Run r = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("qti"), cut, dest});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(cut + QStringLiteral(": not a complete zip package")), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("nothing was imported")));
        QVERIFY(!QFile::exists(dest));
        // The temporary folder's name starts with a dot, and entryList passes over such names
        // unless Hidden is asked for.
        QCOMPARE(QDir(dir.path()).entryList(QStringList{QStringLiteral(".quizbank-import-*")}, QDir::Hidden | QDir::AllEntries).size(), 0);
    }
}

// A document type declaration must be refused before its entities matter. One entity points at a
// local file with a marker text, the other at a server run by this test, so expansion would show
// in the output and fetching as a connection.
void TestQuestionExchange::externalEntityIsNeitherExpandedNorFetched()
{
    QTemporaryDir dir;
    QTcpServer server;
    // No port is given, so the system picks a free one, and serverPort puts it into the entity's
    // address.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    WriteFile(secret, "TOP-SECRET-CONTENT");
    const QString question = QStringLiteral(
        "<question type=\"multichoice\"><name><text>1</text></name>"
        "<questiontext format=\"html\"><text>&xxe; &net;</text></questiontext><single>true</single>"
        "<answer fraction=\"100\"><text>a</text></answer><answer fraction=\"0\"><text>b</text></answer>"
        "<answer fraction=\"0\"><text>c</text></answer><answer fraction=\"0\"><text>d</text></answer></question>");
    const QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [\n<!ENTITY xxe SYSTEM \"file://%1\">\n"
                                       "<!ENTITY net SYSTEM \"http://127.0.0.1:%2/x\">\n]>\n<quiz>%3</quiz>\n")
                            .arg(secret)
                            .arg(server.serverPort())
                            .arg(question);
    const QString in = dir.filePath(QStringLiteral("xxe.xml"));
    WriteFile(in, xml.toUtf8());
    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    // Once with the format named and once with it detected, as detection reads the file too and
    // must not resolve the entities either.
    for (const QStringList &format : {QStringList{QStringLiteral("--format"), QStringLiteral("moodle")}, QStringList()}) {
        const Run r = Admin(QStringList{QStringLiteral("import")} + format + QStringList{in, dest});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral("xxe.xml line \\d: a document type declaration \\(<!DOCTYPE>\\) is not accepted; "
                                                                  "entities in it are neither expanded nor fetched; nothing was imported"))),
                 qPrintable(r.err));
        QVERIFY(!r.out.contains(QStringLiteral("TOP-SECRET")) && !r.err.contains(QStringLiteral("TOP-SECRET")));
        QVERIFY(!QFile::exists(dest));
    }
    // Nothing asked the server for the entity.
    QVERIFY(!server.waitForNewConnection(200));
    QVERIFY(!server.hasPendingConnections());
}

// The limit on a record's length must stop the reader long before the end of the file. Detection
// is left on, so it has to cope with the file as well.
void TestQuestionExchange::hugeCsvLineIsRefusedWithBoundedMemory()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("huge.csv"));
    {
        // 1 GiB: a header, one good record, then a record whose quoted
        // question runs on for the rest of the file (sparse, so no disk).
        QFile f(in);
        // The block ends before the import, which closes the file. The part added by resize reads
        // as zero bytes, so the quote opened in record 2 is never closed.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF#,Запитання,А,Б,В,Г,Відповідь,Малюнок\r\n1,Добре,а,б,в,г,А,\r\n2,\"");
        QVERIFY(f.resize(qint64(1) << 30));
    }
    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    // In KiB: the bound of 400 * 1024 below is 400 MiB against a file of 1 GiB. Loading the file
    // whole would go past it, while the 16 MiB allowed for a record leaves much room.
    long rss = 0;
    const Run r = AdminMeasured({QStringLiteral("import"), in, dest}, rss);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("huge.csv line 3: a record longer than 16 MiB; the file is not imported")), qPrintable(r.err));
    QVERIFY(!QFile::exists(dest));
    // Far below the line's size (the sanitizers' shadow memory included).
    QVERIFY2(rss < 400 * 1024, qPrintable(QString::number(rss)));
}

// Two faults, a brace left open and a closing brace too many. In both files the first question is
// sound, yet no bank may result.
void TestQuestionExchange::unbalancedGiftBracesImportNothing()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("broken.gift"));
    WriteFile(in, "::Q1::Добре {=а ~б ~в ~г}\n\n// a comment\n::Q2::Зламане {=а ~б\n~в ~г\n\n::Q3::Ще {=а ~б ~в ~г}\n");
    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    const Run r = Admin({QStringLiteral("import"), in, dest});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("broken.gift line 4: '{' is never closed; nothing was imported")), qPrintable(r.err));
    QVERIFY(!QFile::exists(dest));
    WriteFile(in, "::Q1::Добре {=а ~б ~в ~г}\n\n::Q2::Зайва } дужка {=а ~б ~в ~г}\n");
    const Run closing = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("gift"), in, dest});
    QCOMPARE(closing.code, 1);
    QVERIFY2(closing.err.contains(QStringLiteral("broken.gift line 3: '}' without '{'")), qPrintable(closing.err));
    QVERIFY(!QFile::exists(dest));
}

void TestQuestionExchange::moodleQuestionWithTwoRightAnswersIsListed()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("two.xml"));
    WriteFile(in, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n"
                  "<question type=\"multichoice\"><name><text>7</text></name>\n"
                  "<questiontext format=\"html\"><text><![CDATA[<p>Два&nbsp;правильні &amp; <b>жирний</b></p>]]></text></questiontext>\n"
                  "<single>true</single>\n"
                  "<answer fraction=\"100\"><text>a</text></answer><answer fraction=\"100\"><text>b</text></answer>\n"
                  "<answer fraction=\"0\"><text>c</text></answer><answer fraction=\"0\"><text>d</text></answer></question>\n"
                  "<question type=\"multichoice\"><name><text>8</text></name>\n"
                  "<questiontext format=\"html\"><text><![CDATA[<p>Один&nbsp;правильний &amp; <b>жирний</b></p><p>другий рядок</p>]]></text></questiontext>\n"
                  "<single>true</single>\n"
                  "<answer fraction=\"0\"><text>a</text></answer><answer fraction=\"100\"><text>b &lt; c</text></answer>\n"
                  "<answer fraction=\"0\"><text>c</text></answer><answer fraction=\"-50\"><text>d</text></answer></question>\n"
                  "<question type=\"truefalse\"><name><text>9</text></name></question>\n"
                  "</quiz>\n");
    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    const Run r = Admin({QStringLiteral("import"), in, dest});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("two.xml line 3 (question 1): skipped: 2 right answers (fraction 100); one is needed")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("two.xml line 13 (question 3): skipped: a question of type 'truefalse'")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("1 questions imported")));
    QVERIFY(r.out.contains(QStringLiteral("2 skipped")));
    // Only the middle question is left. Its negative fraction counts as a wrong answer and does
    // not disqualify it.
    const QList<Row> rows = ReadBank(dest);
    QCOMPARE(rows.size(), 1);
    // The text is HTML inside CDATA: &nbsp; becomes U+00A0, the bold tags are dropped and a new
    // paragraph becomes a line break.
    QCOMPARE(rows[0].text, QStringLiteral("Один\u00A0правильний & жирний\nдругий рядок"));
    QCOMPARE(rows[0].b, QStringLiteral("b < c"));
    QCOMPARE(rows[0].answer, QStringLiteral("Б"));
}

namespace {

// A Moodle quiz of `count` questions, one to a line after the first two
// lines (question i on line i + 2): every 7th is of another type, every
// 11th has an option too long for the bank, every 13th a picture no reader
// takes; the rest are sound, the text naming the number.
QByteArray ManyMoodleQuestions(int count)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Tested first, so number 77, a multiple of both 7 and 11, is only of another type. The
        // test that reads this quiz must ask in the same order.
        if (i % 7 == 0) {
            xml += "<question type=\"truefalse\"><name><text>" + n + "</text></name></question>\n";
            continue;
        }
        // 300 characters exceed the bank's limit of 255. Number 143 gets both a long option and an
        // unusable picture; it is skipped for the option.
        const QByteArray longOption = i % 11 == 0 ? QByteArray(300, 'x') : QByteArray("перший");
        // Escaped twice, for XML and for the HTML inside it: &amp;amp; becomes &amp; and then a
        // plain "&" in the bank.
        QByteArray text = "&lt;p&gt;Питання " + n + " &amp;amp; відповідь&lt;/p&gt;";
        QByteArray file;
        // The base64 is sound and decodes, but what comes out is no image, so the fault appears
        // only when the picture is read.
        if (i % 13 == 0) {
            text += "&lt;img src=&quot;@@PLUGINFILE@@/q" + n + ".png&quot;&gt;";
            file = "<file name=\"q" + n + ".png\" encoding=\"base64\">" + QByteArray("not an image").toBase64() + "</file>";
        }
        // The second option is right and carries the question's number, so the bank's rows can be
        // told apart by option as well as by text.
        xml += "<question type=\"multichoice\"><name><text>" + n + "</text></name><questiontext format=\"html\"><text>" + text +
               "</text>" + file + "</questiontext><single>true</single>"
               "<answer fraction=\"0\"><text>" + longOption + "</text></answer><answer fraction=\"100\"><text>другий " + n +
               "</text></answer><answer fraction=\"0\"><text>третій</text></answer><answer fraction=\"0\"><text>четвертий</text></answer>"
               "</question>\n";
    }
    return xml + "</quiz>\n";
}

} // namespace

// Works out the messages and the kept questions with the same conditions in the same order as
// ManyMoodleQuestions; change the two together. For 1000 questions, 142 are of another type and 78
// more have the long option, which leaves 780, of which 60 lose their picture.
void TestQuestionExchange::moodleImportKeepsTheOrderOfManyQuestions()
{
    // Many more questions than go through the import's threads at a time:
    // what is listed comes in the file's order, and the bank holds the
    // rest in that order.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("many.xml"));
    const int count = 1000;
    WriteFile(in, ManyMoodleQuestions(count));
    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    const Run r = Admin({QStringLiteral("import"), in, dest});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QStringList expected;
    QList<int> kept;
    for (int i = 1; i <= count; ++i) {
        const QString place = QStringLiteral("many.xml line %1 (question %2)").arg(i + 2).arg(i);
        if (i % 7 == 0) {
            expected << place + QStringLiteral(": skipped: a question of type 'truefalse', not single-answer multiple choice");
            continue;
        }
        if (i % 11 == 0) {
            expected << place + QStringLiteral(": skipped: option А is longer than 255 characters");
            continue;
        }
        // No continue here: the loss of the picture is reported, but the question is kept.
        if (i % 13 == 0)
            expected << place + QStringLiteral(": the picture is in no image format known here; taken without it");
        kept << i;
    }
    QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(r.out));
    // The summary comes last and the line naming the format first; both are taken off, so the rest
    // must match the expected messages one for one, order included.
    const QString summary = lines.takeLast();
    QCOMPARE(lines.first(), QStringLiteral("%1: read as moodle").arg(in));
    lines.removeFirst();
    QCOMPARE(lines, expected);
    const int withoutPicture = int(std::count_if(kept.begin(), kept.end(), [](int i) { return i % 13 == 0; }));
    // With the numbers here: 780 questions imported, 60 without their picture, 220 skipped.
    QCOMPARE(summary, QStringLiteral("%1 questions imported into %2, %3 of them without their picture; %4 skipped")
                          .arg(kept.size())
                          .arg(QFileInfo(dest).absoluteFilePath())
                          .arg(withoutPicture)
                          .arg(count - kept.size()));
    const QList<Row> rows = ReadBank(dest);
    QCOMPARE(rows.size(), kept.size());
    // Row k must hold the number kept[k], so a swap of two questions is noticed even when the
    // total is right.
    for (int k = 0; k < kept.size(); ++k) {
        const Row want{QStringLiteral("Питання %1 & відповідь").arg(kept[k]), QStringLiteral("перший"),
                       QStringLiteral("другий %1").arg(kept[k]), QStringLiteral("третій"), QStringLiteral("четвертий"),
                       QStringLiteral("Б"), {}};
        QVERIFY2(rows[k] == want, qPrintable(Describe(rows[k]) + QStringLiteral(" instead of ") + Describe(want)));
        QVERIFY(rows[k].picture.isEmpty());
    }
}

void TestQuestionExchange::brokenMoodleFileAfterManyQuestionsImportsNothing()
{
    // The fault comes after many questions have gone on towards the bank:
    // still no bank, and no temporary file left behind.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("broken.xml"));
    const int count = 1000;
    QByteArray xml = ManyMoodleQuestions(count);
    xml.chop(QByteArrayLiteral("</quiz>\n").size());
    xml += "<question type=\"multichoice\"><name><text>x</text></name>\n</quiz>\n";
    WriteFile(in, xml);
    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    const Run r = Admin({QStringLiteral("import"), in, dest});
    QCOMPARE(r.code, 1);
    // The unclosed question starts on line count + 3; </quiz> on the next ends it wrongly.
    QVERIFY2(r.err.contains(QStringLiteral("broken.xml line %1: not well-formed XML: Opening and ending tag mismatch.").arg(count + 4)),
             qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("nothing was imported")));
    // The summary must not appear either, as a user would take it for success.
    QVERIFY(!r.out.contains(QStringLiteral("questions imported")));
    QVERIFY(!QFile::exists(dest));
    QCOMPARE(QDir(dir.path()).entryList(QStringList{QStringLiteral(".quizbank-import-*")}, QDir::Hidden | QDir::AllEntries).size(), 0);
}

// Both commands that make a new bank have to clear away what a killed import left.
void TestQuestionExchange::aKilledImportsFolderIsRemovedByTheNext_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("import") << "import";
    QTest::newRow("create") << "create";
}

// Leaves a real folder behind by killing an import, then sets two more of the same naming pattern
// beside it, one locked and one a link. The next command may remove only the first.
void TestQuestionExchange::aKilledImportsFolderIsRemovedByTheNext()
{
    QFETCH(QString, next);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("many.csv"));
    QByteArray csv = "Запитання,А,Б,В,Г,Відповідь\n";
    // Enough records to keep the import busy while the loop below looks for its folder and stops
    // it.
    for (int i = 0; i < 200000; ++i)
        csv += "Питання " + QByteArray::number(i) + ",а,б,в,г,А\n";
    WriteFile(in, csv);
    const auto leftovers = [&] {
        return QDir(dir.path()).entryList(QStringList{QStringLiteral(".quizbank-import-*")}, QDir::Hidden | QDir::AllEntries);
    };
    // An import killed while it writes its bank leaves its folder.
    QProcess killed;
    killed.start(QStringLiteral(QB_ADMIN_EXE), {QStringLiteral("import"), in, dir.filePath(QStringLiteral("a.sqlite"))});
    QVERIFY(killed.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // Looks every 5 ms and gives up when the import ends or after 30 seconds. The check that
    // follows tells an import that was too quick from one caught at work.
    while (leftovers().isEmpty() && killed.state() == QProcess::Running && waited.elapsed() < 30000)
        QThread::msleep(5);
    QVERIFY2(killed.state() == QProcess::Running, "the import ended before it could be killed");
    ::kill(pid_t(killed.processId()), SIGKILL);
    // SIGKILL cannot be handled, so the import has no chance to tidy up. Waiting makes sure it is
    // gone and holds no lock on its folder any more.
    QVERIFY(killed.waitForFinished());
    QCOMPARE(leftovers().size(), 1);
    // Taken down before the other two folders are made, while it is the only one.
    const QString left = dir.filePath(leftovers().first());
    // One in use (held as a running import holds it) and a link of that
    // name stay.
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral(".quizbank-import-link00"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".quizbank-import-inuse0")));
    // The lock belongs to this open descriptor and lasts until it is closed, so it must stay open
    // until the command has run.
    const int held = ::open(QFile::encodeName(dir.filePath(QStringLiteral(".quizbank-import-inuse0"))).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    const QString one = dir.filePath(QStringLiteral("one.txt"));
    // One sound Aiken question, so the import itself succeeds and only the clearing is in
    // question.
    WriteFile(one, "Питання?\nA. так\nB. ні\nC. може\nD. ніколи\nANSWER: C\n");
    const Run r = next == u"import" ? Admin({QStringLiteral("import"), one, dir.filePath(QStringLiteral("b.sqlite"))})
                                    : Admin({QStringLiteral("create"), dir.filePath(QStringLiteral("b.sqlite"))});
    ::close(held);
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains(QStringLiteral("Removed %1, left by an import that did not finish").arg(left)), qPrintable(r.out));
    // entryList sorts by name, so "inuse0" comes before "link00".
    QCOMPARE(leftovers(), (QStringList{QStringLiteral(".quizbank-import-inuse0"), QStringLiteral(".quizbank-import-link00")}));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("b.sqlite"))).isFile());
}

// The comma in "1,5" is data here, which shows that the separator was found from the file and not
// assumed. The quoted field holds a separator and a line break, and the break is stored as a
// single line feed.
void TestQuestionExchange::spreadsheetCsvWithSemicolonsImports()
{
    // As Excel saves "CSV UTF-8" where ';' is the list separator.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("excel.csv"));
    WriteFile(in, "\xEF\xBB\xBF#;Запитання;А;Б;В;Г;Відповідь;Малюнок\r\n1;\"Два\r\nрядки; так\";1,5;2;3;4;В;\r\n");
    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    const Run r = Admin({QStringLiteral("import"), in, dest});
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains(QStringLiteral("read as csv")), qPrintable(r.out));
    const QList<Row> rows = ReadBank(dest);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0], (Row{QStringLiteral("Два\nрядки; так"), QStringLiteral("1,5"), QStringLiteral("2"), QStringLiteral("3"),
                          QStringLiteral("4"), QStringLiteral("В"), {}}));
}

// A sheet as LibreOffice Calc saves it as CSV (its own writer, headless):
// every text quoted, the list separator asked for, UTF-8 without a
// byte-order mark, a cell's second paragraph as a line break.
void TestQuestionExchange::csvSavedByLibreOfficeImports_data()
{
    QTest::addColumn<int>("separator"); // as LibreOffice's filter names it
    // The filter takes the separator as its character code: 44, 59 and 9 for these three rows.
    QTest::newRow("','") << int(',');
    QTest::newRow("';'") << int(';');
    QTest::newRow("tab") << int('\t');
}

// Builds a small spreadsheet as flat XML, lets LibreOffice turn it into CSV and imports that. This
// tests against a writer the project does not control.
void TestQuestionExchange::csvSavedByLibreOfficeImports()
{
    QFETCH(int, separator);
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: scripts/install-deps installs it");
    QTemporaryDir dir;
    // Calc keeps the lines of a cell as paragraphs, so each becomes a <text:p> of its own. The
    // text must be escaped, as it goes into XML and holds quotes.
    auto cell = [](const QString &text) {
        QString paragraphs;
        for (const QString &line : text.split(u'\n'))
            paragraphs += QStringLiteral("<text:p>%1</text:p>").arg(line.toHtmlEscaped());
        return QStringLiteral("<table:table-cell office:value-type=\"string\">%1</table:table-cell>").arg(paragraphs);
    };
    const QStringList header{QStringLiteral("#"), QStringLiteral("Запитання"), QStringLiteral("А"), QStringLiteral("Б"),
                             QStringLiteral("В"), QStringLiteral("Г"), QStringLiteral("Відповідь"), QStringLiteral("Малюнок")};
    // The text holds a comma, a semicolon, quotes and a tab, so whichever separator a row chooses
    // also occurs inside a field.
    const Row question{QStringLiteral("Два\nрядки; так, \"лапки\"\tі табуляція"), QStringLiteral("1,5"), QStringLiteral("2"),
                       QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("В"), {}};
    QString rows = QStringLiteral("<table:table-row>");
    for (const QString &h : header)
        rows += cell(h);
    // The number is a numeric cell, unlike the rest, as it would be when typed into a sheet.
    rows += QStringLiteral("</table:table-row><table:table-row>"
                           "<table:table-cell office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p></table:table-cell>");
    for (const QString &text : {question.text, question.a, question.b, question.c, question.d, question.answer})
        rows += cell(text);
    rows += QStringLiteral("<table:table-cell/></table:table-row>");
    const QString sheet = dir.filePath(QStringLiteral("питання.fods"));
    WriteFile(sheet, QStringLiteral(
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                         " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\""
                         " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
                         "<office:body><office:spreadsheet><table:table table:name=\"Питання\">%1</table:table>"
                         "</office:spreadsheet></office:body></office:document>\n")
                         .arg(rows)
                         .toUtf8());
    // Field separator, text delimiter ("), UTF-8 (76), from the first line.
    const Run saved = Program(soffice,
                              {QStringLiteral("-env:UserInstallation=file://%1/profile").arg(dir.path()), QStringLiteral("--headless"),
                               QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):%1,34,76,1").arg(separator),
                               QStringLiteral("--outdir"), dir.path(), sheet},
                              120000);
    // The result takes the sheet's name with a new ending. The profile folder given in the command
    // keeps the run apart from the user's own LibreOffice settings.
    const QString csv = dir.filePath(QStringLiteral("питання.csv"));
    QVERIFY2(saved.code == 0 && QFile::exists(csv), qPrintable(saved.err + saved.out));
    const QByteArray bytes = ReadAll(csv);
    // Makes sure LibreOffice used the separator asked for; otherwise the import below might pass
    // without testing it.
    QVERIFY2(bytes.startsWith(QByteArray("\"#\"") + char(separator)), bytes.left(40).constData());

    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    const Run r = Admin({QStringLiteral("import"), csv, dest});
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains(QStringLiteral("read as csv")), qPrintable(r.out));
    const QList<Row> got = ReadBank(dest);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0], question);
}

// An empty "said" means that only the general ending of the message is checked. The first row has
// two valid GIFT questions, true or false and numeric, neither of which is a choice of four.
void TestQuestionExchange::importThatTakesNoQuestionFails_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");
    QTest::newRow("every question skipped") << QByteArray("Так? {T}\n\nСкільки? {#2}\n")
                                            << "q.txt holds 2 questions, and every one was skipped (the reasons are above); nothing was imported";
    QTest::newRow("no question at all") << QByteArray("// лише коментар\n::Q1::Опис\n") << "";
    QTest::newRow("lines without answer parts") << QByteArray("Запитання|А|Б|В|Г|Відповідь\nQ|1|2|3|4|А\n") << "";
}

// An import that ends up with no question counts as a failure and leaves no empty bank behind.
void TestQuestionExchange::importThatTakesNoQuestionFails()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("q.txt"));
    WriteFile(in, content);
    const QString dest = dir.filePath(QStringLiteral("dest.sqlite"));
    const Run r = Admin({QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("gift"), in, dest});
    QCOMPARE(r.code, 1);
    if (!said.isEmpty())
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("nothing was imported")), qPrintable(r.err));
    QVERIFY(!r.out.contains(QStringLiteral("questions imported")));
    QVERIFY(!QFile::exists(dest));
    QCOMPARE(QDir(dir.path()).entryList(QStringList{QStringLiteral(".quizbank-import-*")}, QDir::Hidden | QDir::AllEntries).size(), 0);
    // Added to a bank, it leaves the bank as it was.
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    // The bytes of the whole file are compared, so even a change that left the questions alone
    // would be noticed.
    const QByteArray before = ReadAll(bank);
    QCOMPARE(Admin({QStringLiteral("import"), QStringLiteral("--append"), QStringLiteral("--format"), QStringLiteral("gift"), in, bank}).code, 1);
    QCOMPARE(ReadAll(bank), before);
}

// A file with one good and one unsuitable question adds the good one; a file that is broken as a
// whole adds nothing, not even the sound record before the fault.
void TestQuestionExchange::appendAddsInOneTransaction()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const int before = ReadBank(bank).size();
    const QString good = dir.filePath(QStringLiteral("good.txt"));
    WriteFile(good, "Питання один?\nA. так\nB. ні\nC. може\nD. ніколи\nANSWER: C\n\nПитання два?\nA) 1\nB) 2\nC) 3\nD) 4\nE) 5\nANSWER: E\n");
    const Run r = Admin({QStringLiteral("import"), QStringLiteral("--append"), good, bank});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("good.txt line 8: skipped: 5 options instead of four")), qPrintable(r.out));
    const QList<Row> rows = ReadBank(bank);
    QCOMPARE(rows.size(), before + 1);
    QCOMPARE(rows.last(), (Row{QStringLiteral("Питання один?"), QStringLiteral("так"), QStringLiteral("ні"), QStringLiteral("може"),
                               QStringLiteral("ніколи"), QStringLiteral("В"), {}}));
    // A broken file appends nothing.
    const QString broken = dir.filePath(QStringLiteral("broken.csv"));
    WriteFile(broken, "\xEF\xBB\xBF#,Запитання,А,Б,В,Г,Відповідь\r\n1,Добре,а,б,в,г,А\r\n2,\"незакрите,а,б,в,г,Б\r\n");
    const Run failed = Admin({QStringLiteral("import"), QStringLiteral("--append"), broken, bank});
    QCOMPARE(failed.code, 1);
    QVERIFY2(failed.err.contains(QStringLiteral("broken.csv line 3: a quoted field is never closed")), qPrintable(failed.err));
    // Still before + 1: record 1 of the broken file was readable but must not stay in the bank.
    QCOMPARE(ReadBank(bank).size(), before + 1);
}

// Without --append an existing target is refused, and its bytes must be untouched afterwards.
void TestQuestionExchange::importNeverOverwrites()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const QString out = dir.filePath(QStringLiteral("q.gift"));
    QCOMPARE(Admin({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("gift"), bank, out}).code, 0);
    const QByteArray before = ReadAll(bank);
    const Run r = Admin({QStringLiteral("import"), out, bank});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("exists already")), qPrintable(r.err));
    QCOMPARE(ReadAll(bank), before);
}

void TestQuestionExchange::setPictureStoresA24BitBitmap()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    // Width 7 makes rows of 21 bytes at 24 bits, so the stored bitmap needs padding. The 28 pixels
    // all differ in colour, few enough for a GIF palette to hold them exactly.
    QImage image(7, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixel(x, y, qRgb(x * 30, y * 60, 200));
    QVERIFY(image.save(dir.filePath(QStringLiteral("p.png")), "png"));
    // Qt writes no GIF; ImageMagick does.
    QCOMPARE(Program(QStringLiteral("convert"), {dir.filePath(QStringLiteral("p.png")), dir.filePath(QStringLiteral("p.gif"))}).code, 0);
    for (const char *format : {"png", "gif", "bmp", "jpeg"}) {
        const QString file = dir.filePath(QStringLiteral("p.") + QString::fromLatin1(format));
        // The PNG and the GIF exist by now; the BMP and the JPEG are written here by Qt.
        QVERIFY(QFile::exists(file) || image.save(file, format));
        const Run r = Admin({QStringLiteral("set-picture"), bank, QStringLiteral("1"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QByteArray stored = ReadBank(bank).first().picture;
        QVERIFY(stored.startsWith("BM"));
        QCOMPARE(LoadPictureFromField(stored)->Header().bitCount, quint16(24));
        // The first three formats must give back the exact pixels; for JPEG only the size can be
        // compared.
        if (QByteArray(format) != "jpeg") // lossy
            QCOMPARE(Shown(stored), image.convertToFormat(QImage::Format_RGB32));
        else
            QCOMPARE(Shown(stored).size(), image.size());
    }
    // The added x makes the name of a file that does not exist.
    const Run absent = Admin({QStringLiteral("set-picture"), bank, QStringLiteral("1"), dir.filePath(QStringLiteral("p.png")) + u'x'});
    QCOMPARE(absent.code, 1);
    const Run missing = Admin({QStringLiteral("set-picture"), bank, QStringLiteral("999"), dir.filePath(QStringLiteral("p.png"))});
    QCOMPARE(missing.code, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("no question number 999")), qPrintable(missing.err));
    const QString text = dir.filePath(QStringLiteral("not-an-image.png"));
    WriteFile(text, "just text");
    const Run notImage = Admin({QStringLiteral("set-picture"), bank, QStringLiteral("1"), text});
    QCOMPARE(notImage.code, 1);
    // The refused commands above must have left the picture from the last good run in place.
    QVERIFY(!ReadBank(bank).first().picture.isEmpty());
    QCOMPARE(Admin({QStringLiteral("set-picture"), bank, QStringLiteral("1"), QStringLiteral("--clear")}).code, 0);
    QVERIFY(ReadBank(bank).first().picture.isEmpty());
}

// Records 2, 3 and 5 have a Latin letter, nothing and a lower-case letter as their answer. Record
// 4 has a null option and one that is a single space, and both count as empty. That gives the 3
// bad answers and 2 empty options of the summary.
void TestQuestionExchange::checkReportsAnswersAndEmptyOptions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bank.sqlite"));
    CreateBank(path, std::vector<BankQuestion>{
                         {QStringLiteral("добре"), "1", "2", "3", "4", QStringLiteral("Г"), {}},
                         {QStringLiteral("латинська"), "1", "2", "3", "4", QStringLiteral("A"), {}},
                         {QStringLiteral("порожня"), "1", "2", "3", "4", QString(), {}},
                         {QStringLiteral("без варіанта"), "1", QString(), "3", " ", QStringLiteral("А"), {}},
                         {QStringLiteral("мала"), "1", "2", "3", "4", QStringLiteral("б"), {}},
                     });
    const Run r = Admin({QStringLiteral("check"), path});
    // Faults found in the bank give exit code 1, so a script can act on them without reading the
    // lines.
    QCOMPARE(r.code, 1);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{QStringLiteral("# 2: the answer 'A' (U+0041) is not one of А Б В Г"),
                                 QStringLiteral("# 3: the answer is empty"), QStringLiteral("# 4: option Б is empty"),
                                 QStringLiteral("# 4: option Г is empty"),
                                 QStringLiteral("# 5: the answer 'б' (U+0431) is not one of А Б В Г"),
                                 QStringLiteral("5 records checked: 0 pictures readable, 0 unreadable, 5 without a picture; "
                                                "3 bad answers, 2 empty options")}));
}

void TestQuestionExchange::listGrepIgnoresLetterCase()
{
    QTemporaryDir dir;
    const QString bank = MakeBank(dir.filePath(QStringLiteral("bank.sqlite")));
    const Run all = Admin({QStringLiteral("list"), bank});
    QCOMPARE(all.code, 0);
    // 23 lines for 23 questions: the 21 samples and the two faulty ones. The total also shows that
    // question 4, whose text has several lines, takes up only one here.
    QCOMPARE(all.out.split(u'\n', Qt::SkipEmptyParts).size(), Samples().size() + 2);
    QVERIFY(all.out.contains(QStringLiteral("4\tГ\tПерший рядок\n")));
    // The words searched for stand in the second line of question 4, which is not printed, so the
    // search covers the whole text. Ignoring case has to work for Cyrillic too.
    const Run grep = Admin({QStringLiteral("list"), QStringLiteral("--grep"), QStringLiteral("ДРУГИЙ РЯДОК"), bank});
    QCOMPARE(grep.code, 0);
    QCOMPARE(grep.out, QStringLiteral("4\tГ\tПерший рядок\n"));
    // The word occurs only in an option of question 5, so options are searched as well. This call
    // also uses the form of the option with an equals sign.
    const Run option = Admin({QStringLiteral("list"), QStringLiteral("--grep=КІТ"), bank});
    QCOMPARE(option.out, QStringLiteral("5\tБ\tЯка тварина на емодзі 🐱?\n"));
    // No match gives exit code 1 and no output, as grep does.
    const Run none = Admin({QStringLiteral("list"), QStringLiteral("--grep"), QStringLiteral("немає такого"), bank});
    QCOMPARE(none.code, 1);
    QCOMPARE(none.out, QString());
}

// Runs without a window system: QImage and the child processes need no GUI application object. The
// moc file is included because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestQuestionExchange)
#include "tst_question_exchange.moc"
