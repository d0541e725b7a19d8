// Rows of Access's own files split into cells and read as values (compared
// with what mdbtools reads), joined again into Access's exact bytes; values
// of every kind written and read back; text in its two forms; values that
// do not fit refused.

#include "MemoryPages.h"
#include "PeerRows.h"

#include "base/Exception.h"
#include "store/jet/JetAnswer.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetRowCodec.h"
#include "store/jet/write/JetTableScan.h"
#include "store/jet/write/JetText.h"

#include <QDateTime>
#include <QTimeZone>
#include <QProcess>
#include <QtTest>
#include <cmath>

using namespace JetProtocol;

namespace {

QString Sample(const QString &name) { return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name; }

QStringList TablesOf(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("mdb-tables"), {QStringLiteral("-S"), QStringLiteral("-1"), file});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether our value and mdb-export's text of it say the same.
// The kinds whose values mdb-export prints so that they can be compared.
bool Compared(const JetColumnDef &c)
{
    // accessRows leaves columns of the other kinds out when it matches values; their bytes are
    // still covered by its comparison of the joined row. A kind added here needs a case in Agrees
    // as well, where the default is marked unreachable.
    switch (c.type) {
    case TypeBool: case TypeByte: case TypeInt: case TypeLongInt: case TypeMoney: case TypeFloat:
    case TypeDouble: case TypeDateTime: case TypeText: case TypeBinary: case TypeRepId:
        return true;
    default:
        return false;
    }
}

// Null counts as a value of its own: an invalid QVariant agrees with a null printed array, not
// with an empty text. The text in why is rewritten on each call, whatever the answer, so the
// caller can report the last pair compared.
bool Agrees(int type, const QVariant &ours, const QByteArray &printed, QString *why)
{
    const QString theirs = printed.isNull() ? QString() : QString::fromUtf8(printed);
    *why = QStringLiteral("ours %1, theirs %2").arg(ours.toString(), theirs);
    if (!ours.isValid())
        return theirs.isNull();
    if (theirs.isNull())
        return false;
    switch (type) {
    case TypeBool: return theirs == (ours.toBool() ? QLatin1String("1") : QLatin1String("0"));
    case TypeByte: case TypeInt: case TypeLongInt: return theirs == QString::number(ours.toLongLong());
    case TypeMoney: case TypeFloat: case TypeDouble: {
        const double a = ours.toDouble();
        const double b = theirs.toDouble();
        // The margin grows with the number: for 20000 it is 0.02, and for 0.5 it is 0.000001, as
        // qMax does not let the factor fall below 1.
        return std::fabs(a - b) <= 1e-6 * qMax(1.0, std::fabs(a));
    }
    case TypeDateTime: {
        // mdbtools gives no date before 1900 and none in the far future;
        // it prints whole seconds, rounded.
        if (theirs.startsWith(QLatin1String("1900-01-00")))
            return true;
        // The text names no zone and is parsed as local time; setTimeZone then keeps the clock
        // reading and calls it UTC. Without it the difference below would include the local
        // offset.
        QDateTime printedTime = QDateTime::fromString(theirs, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        printedTime.setTimeZone(QTimeZone::utc());
        return printedTime.isValid() && std::llabs(printedTime.msecsTo(ours.toDateTime())) <= 500;
    }
    case TypeText: return ours.toString() == theirs;
    case TypeBinary: {
        // mdb-export stops a binary value at its first zero byte.
        const QByteArray bytes = ours.toByteArray();
        // Bytes 12 00 34 are therefore compared as "12".
        const qsizetype zero = bytes.indexOf('\0');
        return (zero < 0 ? bytes : bytes.left(zero)).toHex().toUpper() == printed.toUpper();
    }
    // mdbtools prints an id as the hex of its braced text, one dash fewer.
    case TypeRepId:
        return ours.toString().remove(QLatin1Char('-')) == QString::fromLatin1(QByteArray::fromHex(printed)).remove(QLatin1Char('-'));
    default: Q_UNREACHABLE();
    }
}

JetTableDef MadeDef(const QVector<JetColumnDef> &columns)
{
    JetTableDef def;
    def.file = QStringLiteral("made.mdb");
    def.name = QStringLiteral("made");
    def.columns = columns;
    def.maxColumns = int(columns.size());
    for (const JetColumnDef &c : columns)
        def.varColumns += c.fixed ? 0 : 1;
    return def;
}

// A table of one column of each kind, fixed ones first as Access lays them.
JetTableDef EveryKind()
{
    QVector<JetColumnDef> cols;
    int fixedAt = 0;
    int varIndex = 0;
    // The order of the add calls is the layout, since number and offset follow from the columns
    // before. The fixed offsets become long 0, byte 4, int 5, money 7, float 15, double 19, date
    // 27 and repid 35; the variable places are text 0, binary 1 and text2 2.
    const auto add = [&](int type, int size, bool fixed, const char *name) {
        JetColumnDef c;
        c.name = QString::fromLatin1(name);
        c.type = type;
        c.number = int(cols.size());
        c.fixed = fixed;
        c.size = size;
        // A yes/no column takes no room among the fixed bytes, since Jet keeps its value in the
        // row's null mask.
        if (fixed && type != TypeBool) {
            c.fixedOffset = fixedAt;
            fixedAt += size;
        } else if (!fixed) {
            c.varIndex = varIndex++;
        }
        c.compressedText = type == TypeText;
        cols << c;
    };
    add(TypeLongInt, 4, true, "long");
    add(TypeBool, 1, true, "bool");
    add(TypeByte, 1, true, "byte");
    add(TypeInt, 2, true, "int");
    add(TypeMoney, 8, true, "money");
    add(TypeFloat, 4, true, "float");
    add(TypeDouble, 8, true, "double");
    add(TypeDateTime, 8, true, "date");
    add(TypeRepId, 16, true, "repid");
    // Sizes are in bytes, and text counts two for a character: 100 is room for 50 characters, and
    // the 510 of text2 for 255.
    add(TypeText, 100, false, "text");
    add(TypeBinary, 20, false, "binary");
    add(TypeText, 510, false, "text2");
    return MadeDef(cols);
}

} // namespace

// The tests go from whole rows to single steps. accessRows takes real rows through Split, Join and
// Value, and valuesBothWays sends made values through Cell, Join, Split and Value. The others look
// at one part: dates, the forms of text, and the refusal of values and of damaged rows. Each test
// builds the definition and codec it needs, so none depends on another having run.
class TestJetRowCodec : public QObject
{
    Q_OBJECT

private slots:
    void accessRows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        for (const char *file : {"test2V2000.mdb", "testUnicodeCompV2003.mdb", "DateTestDatabase_jet4.mdb", "noRoman_jet4.mdb"})
            for (const QString &table : TablesOf(Sample(QString::fromLatin1(file))))
                QTest::addRow("%s %s", file, qPrintable(table)) << QString::fromLatin1(file) << table;
    }
    void accessRows()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        const MemoryPages pages(Sample(file));
        const JetTableDef def = *JetFindTable(pages, file, table);
        const JetRowCodec codec(def);
        const PeerTable peer = MdbExportRows(Sample(file), table);
        // A peer row can be claimed once. Two equal rows in the table thus need two equal rows
        // from mdb-export.
        QVector<bool> matched(peer.rows.size(), false);
        int rows = 0;
        JetScanRows(pages, def, [&](JetRowPointer at, const QByteArray &bytes) {
            ++rows;
            const JetRow split = codec.Split(bytes, at.page);
            const QVector<JetCell> &cells = split.cells;
            // Joined again: the very bytes Access wrote.
            [&] { QCOMPARE(codec.Join(split).toHex(), bytes.toHex()); }();
            // The row mdb-export reads with the same values (it may read
            // a table's rows in another order).
            QString why;
            for (int r = 0; r < peer.rows.size(); ++r) {
                if (matched.at(r))
                    continue;
                // The comparison stops at the first column that differs, and why then holds its
                // name and both values. Columns that Compared leaves out count as equal.
                bool same = true;
                for (int i = 0; i < def.columns.size() && same; ++i) {
                    if (Compared(def.columns.at(i)))
                        same = Agrees(def.columns.at(i).type, codec.Value(i, cells.at(i)), peer.rows.at(r).value(i), &why)
                            || (why.prepend(def.columns.at(i).name + QLatin1String(": ")), false);
                }
                if (same) {
                    matched[r] = true;
                    return true;
                }
            }
            const QByteArray message = QStringLiteral("row %1/%2 is not one mdb-export reads (last: %3)")
                                           .arg(at.page).arg(at.row).arg(why).toUtf8().toPercentEncoding(" :{}-,()/");
            // QFAIL and QCOMPARE expand to a return without a value, which does not compile in a
            // callback that returns bool. The small lambda around them makes room for that return,
            // but it leaves just the lambda, so the callback needs the return below.
            [&] { QFAIL(message.constData()); }();
            return false;
        });
        // Each scanned row claimed a different peer row, so equal counts also mean that mdb-export
        // read no row that the scan missed.
        QCOMPARE(rows, int(peer.rows.size()));
    }

    void valuesBothWays_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("long") << "long" << QVariant(qint64(-2147483647 - 1));
        QTest::newRow("long null") << "long" << QVariant();
        QTest::newRow("bool true") << "bool" << QVariant(true);
        QTest::newRow("bool false") << "bool" << QVariant(false);
        QTest::newRow("byte") << "byte" << QVariant(qint64(255));
        QTest::newRow("int") << "int" << QVariant(qint64(-32768));
        QTest::newRow("money") << "money" << QVariant(12345.6789);
        QTest::newRow("float") << "float" << QVariant(double(1.5f));
        QTest::newRow("double") << "double" << QVariant(-1.0e300);
        QTest::newRow("date") << "date" << QVariant(QDateTime(QDate(2027, 1, 2), QTime(16, 30, 5), Qt::UTC));
        // In OLE dates, with day 0 at 30 December 1899, this moment is -1.25: the whole part
        // counts days back, while the fraction counts the clock forward, here six hours.
        QTest::newRow("date before 1900")
            << "date" << QVariant(QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC));
        QTest::newRow("repid") << "repid" << QVariant(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
        QTest::newRow("text compressed") << "text" << QVariant(QStringLiteral("plain ASCII and ä"));
        QTest::newRow("text cyrillic") << "text" << QVariant(QString::fromUtf8("Запитання: що?"));
        QTest::newRow("text empty") << "text" << QVariant(QString(QLatin1String("")));
        QTest::newRow("text null") << "text" << QVariant();
        QTest::newRow("binary") << "binary" << QVariant(QByteArray("\x00\x01\xff", 3));
        // 255 characters outside Latin-1 take two bytes each and fill the 510 bytes of the column
        // exactly.
        QTest::newRow("longest text") << "text2" << QVariant(QString(255, QChar(0x0416)));
    }
    void valuesBothWays()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        const JetTableDef def = EveryKind();
        const JetRowCodec codec(def);
        const int place = def.PlaceOfName(column);
        JetRow made = codec.NewRow();
        // Other columns hold values too, so that the value has neighbours.
        const int beside = def.PlaceOfName(QStringLiteral("text2"));
        made.cells[beside] = codec.Cell(beside, QStringLiteral("beside"));
        made.cells[0] = codec.Cell(0, qint64(7));
        // The tested value goes in last: when its column is the first one or text2, it replaces
        // the neighbour set above. For text2 the final check for "beside" is left out for that
        // reason.
        made.cells[place] = codec.Cell(place, value);
        const QByteArray row = codec.Join(made);
        const QVector<JetCell> back = codec.Split(row, 1).cells;
        QCOMPARE(back, made.cells);
        QCOMPARE(codec.Value(place, back.at(place)), value);
        if (column != QLatin1String("text2"))
            QCOMPARE(codec.Value(def.PlaceOfName(QStringLiteral("text2")), back.at(def.PlaceOfName(QStringLiteral("text2")))),
                     QVariant(QStringLiteral("beside")));
    }

    void datesAsTheProviderShowsThem_data()
    {
        QTest::addColumn<double>("days");
        QTest::newRow("the first day") << 0.0;
        QTest::newRow("an afternoon") << 45000.6789;
        QTest::newRow("before 1900, in the morning") << -1.25;
        QTest::newRow("long ago") << -650000.5;
        QTest::newRow("year 9999") << 2958465.99999;
        QTest::newRow("out of range") << 3.0e6;
        // This lies about 9 microseconds before midnight, less than the millisecond a QDateTime
        // can hold, so When and JetShownValue have to settle the rounding alike.
        QTest::newRow("almost midnight") << 1.9999999999;
    }
    void datesAsTheProviderShowsThem()
    {
        QFETCH(double, days);
        QCOMPARE(JetRowCodec::When(days), JetShownValue(TypeDateTime, days));
        const QVariant when = JetRowCodec::When(days);
        // Where When gives no date there is nothing to convert back. The way back is compared as
        // dates, not as day numbers, because a QDateTime drops what is finer than a millisecond.
        if (when.isValid())
            QCOMPARE(JetRowCodec::When(JetRowCodec::Days(when.toDateTime())), when);
    }

    void textReadToItsFirstZero()
    {
        // As the provider's reader reads it (Access's catalog holds such names).
        const JetTableDef def = EveryKind();
        const JetRowCodec codec(def);
        const int place = def.PlaceOfName(QStringLiteral("text"));
        const JetCell cell = codec.Cell(place, QString(QStringLiteral("Table")) + QChar(0) + QStringLiteral("x"));
        QCOMPARE(cell.bytes.size(), 2 * 7); // kept whole, in UTF-16: a zero does not compress
        // Value does the cutting: the cell holds all seven characters, and JetDecodeText gives
        // back a text with a zero whole, as the "nul character" row of textForms shows.
        QCOMPARE(codec.Value(place, cell), QVariant(QStringLiteral("Table")));
    }

    void textForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("compressible");
        QTest::addColumn<QByteArray>("stored");
        // The compressed form is the mark FF FE and one byte a character: five bytes here against
        // six in UTF-16. The literal is split because a hex escape takes in all the hex digits
        // that follow it, and a, b and c are such digits.
        QTest::newRow("ascii") << "abc" << true << QByteArray("\xff\xfe" "abc");
        QTest::newRow("latin-1") << QString::fromUtf8("ääkk") << true << QByteArray("\xff\xfe\xe4\xe4kk");
        QTest::newRow("column not marked") << "abc" << false << QByteArray("a\0b\0c\0", 6);
        // Two characters would need 2 + 2 bytes compressed, the same four as in UTF-16, so the
        // plain form is kept.
        QTest::newRow("two characters: no shorter") << "ab" << true << QByteArray("a\0b\0", 4);
        QTest::newRow("cyrillic") << QString::fromUtf8("Мир") << true << QByteArray("\x1c\x04\x38\x04\x40\x04", 6);
        QTest::newRow("mixed: not compressed") << QString::fromUtf8("a Ж b") << true
                                               << QByteArray("a\0 \0\x16\x04 \0b\0", 10);
        // In compressed text a zero byte is the switch between one and two bytes a character, so a
        // text that contains a zero character is stored as UTF-16.
        QTest::newRow("nul character") << QString(QChar(0)) + "bcd" << true << QByteArray("\0\0b\0c\0d\0", 8);
        QTest::newRow("empty") << QString(QLatin1String("")) << true << QByteArray();
    }
    void textForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, compressible);
        QFETCH(QByteArray, stored);
        QCOMPARE(JetEncodeText(text, compressible).toHex(), stored.toHex());
        QString back;
        QVERIFY(JetDecodeText(stored, &back));
        QCOMPARE(back, text);
    }

    void compressedWithSwitches_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // After the mark, 61 is "a", 00 switches to two bytes, 16 04 is "Ж", 00 switches back and
        // 62 is "b". JetEncodeText keeps the mixed text of textForms in plain UTF-16, so this form
        // is tested in the reading direction alone.
        QTest::newRow("switch to two bytes and back") << QByteArray("\xff\xfe" "a\0\x16\x04\0b", 8)
                                                      << QString::fromUtf8("aЖb") << true;
        QTest::newRow("stops inside a character") << QByteArray("\xff\xfe" "a\0\x16", 5) << QString() << false;
        QTest::newRow("odd UTF-16") << QByteArray("a\0b", 3) << QString() << false;
    }
    void compressedWithSwitches()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString back;
        QCOMPARE(JetDecodeText(stored, &back), valid);
        if (valid)
            QCOMPARE(back, text);
    }

    void valueRefused_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        // The limit counts characters at two bytes each: 51 letters would take 53 bytes
        // compressed, well inside 100, and are still refused.
        QTest::newRow("text too long") << "text" << QVariant(QString(51, QLatin1Char('x'))) << "at most 50";
        QTest::newRow("byte too large") << "byte" << QVariant(qint64(256)) << "from 0 to 255";
        QTest::newRow("int too small") << "int" << QVariant(qint64(-32769)) << "from -32768 to 32767";
        QTest::newRow("long not a number") << "long" << QVariant(QStringLiteral("x")) << "whole number";
        QTest::newRow("binary too long") << "binary" << QVariant(QByteArray(21, 'b')) << "at most 20";
        QTest::newRow("date not a date") << "date" << QVariant(QStringLiteral("soon")) << "date and time";
        QTest::newRow("double infinite") << "double" << QVariant(qInf()) << "must be a number";
    }
    void valueRefused()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        const JetTableDef def = EveryKind();
        const JetRowCodec codec(def);
        try {
            codec.Cell(def.PlaceOfName(column), value);
            QFAIL("taken");
        } catch (const EOleException &e) {
            QVERIFY2(e.Message().contains(message) && e.Message().contains(column), qPrintable(e.Message()));
        }
    }

    void damagedRowRefused_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("empty") << QByteArray();
        // FF 00 is a count of 255 columns. With one bit a column the null mask alone would need 32
        // bytes, and the row has 3.
        QTest::newRow("more columns than bytes") << QByteArray("\xff\x00\x01", 3);
        // F0 00 is an offset of 240 in a row of 11 bytes. The next row has an offset that fits, 6,
        // but gives FF 7F, or 32767, as its number of variable columns.
        QTest::newRow("variable offsets outside") << QByteArray("\x02\x00\x01\x00\x00\x00\xf0\x00\x01\x00\x03", 11);
        QTest::newRow("variable count too large") << QByteArray("\x02\x00\x01\x00\x00\x00\x06\x00\xff\x7f\x03", 11);
    }
    void damagedRowRefused()
    {
        QFETCH(QByteArray, row);
        const MemoryPages pages(Sample(QStringLiteral("testUnicodeCompV2003.mdb")));
        const JetTableDef def = *JetFindTable(pages, QStringLiteral("u.mdb"), QStringLiteral("Table"));
        const JetRowCodec codec(def);
        QVERIFY_THROWS_EXCEPTION(EOleException, codec.Split(row, 55));
    }
};

QTEST_GUILESS_MAIN(TestJetRowCodec)
#include "tst_JetRowCodec.moc"
