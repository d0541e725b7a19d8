// The snapshot's row storage and its lazily fetched values, without any
// database or application: places, keys, cells of every kind, fetching once,
// insertion and removal at places, and the values kept after a write; cells
// at the edges of what their packed word holds, keys of every spread, and
// arenas of many blocks.

#include "store/snapshot/Snapshot.h"

#include <QtTest>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Lazy carries a length alone and comes from the static function; LazyAt also hands over a
// locator, which goes through the snapshot that will hold the row.
enum class Make { Null, Int, Real, Text, Blob, Lazy, LazyAt };

// How a case makes its cell: the kind, and the number, real, length or
// locator it is made from.
struct CellCase
{
    // The default makes CellCase{} the null case. Each kind reads only its own fields: number for
    // Int, real for Real, length for Text, Blob and both lazy kinds, locator for LazyAt.
    Make make = Make::Null;
    qint64 number = 0;
    double real = 0;
    // For the lazy kinds this is narrowed to quint32, so 0xffffffff is the largest length that
    // comes through unchanged.
    qint64 length = 0;
    QByteArray locator;
};

// The bytes climb from the seed for 23 steps and start over, so data read at a wrong offset rarely
// matches. Seed 'a' gives 'a' to 'w', plain ASCII, so the texts made from it are valid UTF-8.
QByteArray Filled(qint64 length, char seed)
{
    // Leaving the buffer unset is fine because the loop writes each byte; for length 0 the loop
    // does not run and the array is empty.
    QByteArray b(qsizetype(length), Qt::Uninitialized);
    for (qsizetype i = 0; i < b.size(); ++i)
        b[i] = char(seed + i % 23);
    return b;
}

// The cell a case makes, and the bytes of its text or byte data.
Snapshot::Cell MakeCell(Snapshot &rows, const CellCase &c, QByteArray *bytes)
{
    // Text, Blob and LazyAt go through rows, so the resulting cell belongs in a row of that same
    // snapshot. For kinds without text or byte data, *bytes is left as the caller had it.
    switch (c.make) {
    case Make::Null: return Snapshot::Null();
    case Make::Int: return Snapshot::Int(c.number);
    case Make::Real: return Snapshot::Real(c.real);
    case Make::Text:
        *bytes = Filled(c.length, 'a');
        return rows.Text(bytes->constData(), size_t(bytes->size()));
    case Make::Blob:
        *bytes = Filled(c.length, '\x01');
        return rows.Blob(bytes->constData(), size_t(bytes->size()));
    case Make::Lazy: return Snapshot::Lazy(quint32(c.length));
    case Make::LazyAt: return rows.Lazy(quint32(c.length), c.locator);
    }
    // Reached only by a Make outside the enum, since each named kind returns above.
    return {};
}

// Compares the four parts one by one, so a failure names the part that differs. A failing QCOMPARE
// returns from this helper alone: the caller goes on, with the test already marked as failed.
void CompareCells(const Snapshot::Cell &got, const Snapshot::Cell &want)
{
    QCOMPARE(int(got.kind), int(want.kind));
    QCOMPARE(got.data, want.data);
    QCOMPARE(got.len, want.len);
    QCOMPARE(got.locator, want.locator);
}

// Comparing bit patterns tells -0.0 from 0.0 and one NaN from another, which comparing the doubles
// themselves does not.
quint64 Bits(double v) { return std::bit_cast<quint64>(v); }

// A snapshot of three columns: a number, a text and a lazy long value.
struct ThreeColumns
{
    Snapshot rows{3};
    // Counts calls of the fetcher, so a test can tell a kept value from one fetched again.
    int fetches = 0;
    // The key and column of each call, in the order the calls came.
    QList<QPair<qint64, int>> asked;

    // A longLength of 0 puts a null cell in the third column instead of a lazy one, for the tests
    // that need a row with nothing to fetch.
    void Add(qint64 key, qint64 number, const QByteArray &text, quint32 longLength)
    {
        const Snapshot::Cell cells[3] = {Snapshot::Int(number), rows.Text(text.constData(), size_t(text.size())),
                                         longLength ? Snapshot::Lazy(longLength) : Snapshot::Null()};
        rows.Append(key, cells);
    }
    // The returned function holds this, so it must not outlive the object. Its answer spells out
    // the key it was asked for, such as "long-20" for key 20, so a value fetched for the wrong row
    // shows up in the comparison.
    Snapshot::Fetch Fetcher()
    {
        return [this](qint64 key, int column) {
            ++fetches;
            asked.append({key, column});
            return Snapshot::Fetched{Snapshot::Kind::Blob, QVariant(QByteArray("long-") + QByteArray::number(key))};
        };
    }
};

} // namespace

// Lets QTest::addColumn and QFETCH carry the struct. The macro has to stand at global scope, after
// the unnamed namespace is closed.
Q_DECLARE_METATYPE(CellCase)

class TestSnapshot : public QObject
{
    Q_OBJECT

private slots:
    // The kind numbers here are the case labels of the switch in the test below, so the two must
    // change together.
    void cellsGiveTheirValues_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("null") << 0 << QVariant();
        // This is -(2^53 + 1), which a double cannot hold; a number that passed through a double
        // on its way would come back changed.
        QTest::newRow("whole number") << 1 << QVariant(qint64(-9007199254740993LL));
        QTest::newRow("real") << 2 << QVariant(2.5);
        // Cyrillic letters take two bytes each in UTF-8, so a mix-up of byte and character counts
        // would cut this text short.
        QTest::newRow("text") << 3 << QVariant(QStringLiteral("Яка річка є найдовшою?"));
        QTest::newRow("empty text") << 4 << QVariant(QString());
        // The length is given because the data starts with a zero byte, where a C string would
        // end.
        QTest::newRow("byte data") << 5 << QVariant(QByteArray("\0\1\2BM", 5));
    }
    void cellsGiveTheirValues()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, expected);
        Snapshot rows(1);
        Snapshot::Cell cell;
        switch (kind) {
        case 0: cell = Snapshot::Null(); break;
        case 1: cell = Snapshot::Int(expected.toLongLong()); break;
        case 2: cell = Snapshot::Real(expected.toDouble()); break;
        case 3:
        // Empty text is stored the same way as other text and differs only in how the result is
        // checked.
        case 4: {
            const QByteArray utf8 = expected.toString().toUtf8();
            cell = rows.Text(utf8.constData(), size_t(utf8.size()));
            break;
        }
        default: {
            const QByteArray b = expected.toByteArray();
            cell = rows.Blob(b.constData(), size_t(b.size()));
        }
        }
        // The snapshot has one column, so the address of a single cell serves as the whole row.
        rows.Append(7, &cell);
        QCOMPARE(rows.RowCount(), 1);
        QCOMPARE(rows.Key(0), qint64(7));
        QCOMPARE(rows.IsNull(0, 0), kind == 0);
        // The fetch function is left empty: none of these kinds is lazy, so none should need it.
        const QVariant v = rows.Value(0, 0, {});
        // Empty text must come back as a string and not as the invalid QVariant that a null gives,
        // hence the check of the type as well as the content.
        if (kind == 4) {
            QCOMPARE(v.typeId(), int(QMetaType::QString));
            QVERIFY(v.toString().isEmpty());
        } else {
            QCOMPARE(v, expected);
        }
    }

    void manyTextsKeepTheirBytes()
    {
        // Enough text to fill several arena blocks, one value larger than a block.
        Snapshot rows(1);
        QList<QByteArray> texts;
        // Lengths vary with i: for i = 100 the text "100" is repeated 1 + 100 % 97 = 4 times,
        // giving 12 bytes.
        for (int i = 0; i < 5000; ++i)
            texts << QByteArray::number(i).repeated(1 + i % 97);
        // 9 << 20 is 9437184 bytes, the value meant to be larger than a block.
        texts << QByteArray(9 << 20, 'x');
        for (int i = 0; i < texts.size(); ++i) {
            const Snapshot::Cell cell = rows.Text(texts[i].constData(), size_t(texts[i].size()));
            rows.Append(i, &cell);
        }
        rows.Finish();
        // Read only after all values are stored, so that a later value written over an earlier
        // one, or a block that moved, would show.
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(rows.Bytes(rows.At(i, 0)), QByteArrayView(texts[i]));
    }

    void lazyValueIsFetchedOnceByKeyAndKept()
    {
        ThreeColumns t;
        t.Add(10, 1, "a", 100);
        t.Add(20, 2, "b", 200);
        // Not yet fetched is different from null: the cell reports a value and its length before
        // the value itself is here.
        QVERIFY(!t.rows.IsNull(1, 2));
        QCOMPARE(t.rows.At(1, 2).len, quint32(200));
        QVERIFY(!t.rows.FetchedValue(1, 2));
        QCOMPARE(t.rows.Value(1, 2, t.Fetcher()), QVariant(QByteArray("long-20")));
        // The second read hands over a fetcher again, yet the count below stays at 1, so the
        // answer came from the kept value.
        QCOMPARE(t.rows.Value(1, 2, t.Fetcher()), QVariant(QByteArray("long-20")));
        QCOMPARE(t.fetches, 1);
        // The fetcher is asked by the row's key, 20, and not by its place, 1.
        QCOMPARE(t.asked, (QList<QPair<qint64, int>>{{20, 2}}));
        QVERIFY(t.rows.FetchedValue(1, 2));
        QCOMPARE(int(t.rows.FetchedValue(1, 2)->kind), int(Snapshot::Kind::Blob));
        // The other row's value is still to be fetched; numbers never are.
        QVERIFY(!t.rows.FetchedValue(0, 2));
        QCOMPARE(t.rows.Value(0, 0, t.Fetcher()), QVariant(qint64(1)));
        QCOMPARE(t.fetches, 1);
    }

    void lazyValueFetchedAsNullMakesTheCellNull()
    {
        Snapshot rows(1);
        const Snapshot::Cell cell = Snapshot::Lazy(5);
        rows.Append(1, &cell);
        // A lazy cell counts as not null until a fetch says otherwise.
        QVERIFY(!rows.IsNull(0, 0));
        // A default Fetched stands for null. The read returns an invalid QVariant, and the cell
        // itself changes, as the next check shows.
        QCOMPARE(rows.Value(0, 0, [](qint64, int) { return Snapshot::Fetched(); }), QVariant());
        QVERIFY(rows.IsNull(0, 0));
    }

    void lazyValueKeepsItsLocator()
    {
        // The provider's locator of a long value comes back as it was given,
        // also after other values filled the arena around it.
        Snapshot rows(2);
        // Three leading bytes and eight letters make 11. The explicit length is needed because the
        // second byte is zero.
        const QByteArray where("\x01\x00\x02page-row", 11);
        const Snapshot::Cell first[2] = {rows.Text("before", 6), rows.Lazy(4000, where)};
        rows.Append(1, first);
        // A lazy cell made without a locator, to check below that it reads back an empty one and
        // not that of the row before.
        const Snapshot::Cell second[2] = {rows.Text("after", 5), Snapshot::Lazy(9)};
        rows.Append(2, second);
        QCOMPARE(rows.Locator(rows.At(0, 1)), QByteArrayView(where));
        QCOMPARE(rows.At(0, 1).len, quint32(4000));
        QVERIFY(rows.Locator(rows.At(1, 1)).isEmpty());
        QCOMPARE(rows.Value(0, 0, {}), QVariant(QStringLiteral("before")));
        QCOMPARE(rows.Value(1, 0, {}), QVariant(QStringLiteral("after")));
        // Fetching keeps the locator: the value may be let go and fetched again.
        QCOMPARE(rows.Value(0, 1, [](qint64, int) { return Snapshot::Fetched{Snapshot::Kind::Blob, QVariant(QByteArray("v"))}; }),
                 QVariant(QByteArray("v")));
        QCOMPARE(rows.Locator(rows.At(0, 1)), QByteArrayView(where));
    }

    void forgottenValuesAreFetchedAgain()
    {
        ThreeColumns t;
        t.Add(1, 1, "a", 10);
        t.Add(2, 2, "b", 20);
        QCOMPARE(t.rows.Value(0, 2, t.Fetcher()), QVariant(QByteArray("long-1")));
        // Puts a value in place without calling the fetcher, so this does not add to fetches. It
        // must be forgotten like a fetched one.
        t.rows.SetFetched(1, 2, 20, {Snapshot::Kind::Blob, QVariant(QByteArray("set"))});
        t.rows.ForgetFetched();
        QVERIFY(!t.rows.FetchedValue(0, 2));
        QVERIFY(!t.rows.FetchedValue(1, 2));
        // Forgetting drops the value but leaves the cell lazy, with its length, so it can be read
        // again.
        QVERIFY(!t.rows.IsNull(0, 2));
        QCOMPARE(t.rows.At(1, 2).len, quint32(20));
        // The answer is "long-2" and no longer "set", which shows that the value put in by
        // SetFetched was dropped too.
        QCOMPARE(t.rows.Value(1, 2, t.Fetcher()), QVariant(QByteArray("long-2")));
        QCOMPARE(t.rows.Value(0, 2, t.Fetcher()), QVariant(QByteArray("long-1")));
        // Three calls in all: key 1 before the forgetting, then keys 2 and 1 after it.
        QCOMPARE(t.fetches, 3);
        // Other cells are not touched.
        QCOMPARE(t.rows.Value(1, 1, {}), QVariant(QStringLiteral("b")));
    }

    void insertAndRemoveAtPlacesKeepTheOtherRows()
    {
        ThreeColumns t;
        t.Add(1, 100, "один", 0);
        t.Add(2, 200, "два", 0);
        // The length is in bytes: four Cyrillic letters of two bytes each make 8. These cells go
        // into two rows below, which then share the same stored text.
        const Snapshot::Cell cells[3] = {Snapshot::Int(150), t.rows.Text("нове", 8), Snapshot::Lazy(3)};
        // Insert returns the place the row took. The keys now stand as 1, 3, 2, and after the next
        // insert as 1, 3, 2, 4.
        QCOMPARE(t.rows.Insert(1, 3, cells), 1);
        QCOMPARE(t.rows.Insert(99, 4, cells), 3); // clamped to the end
        QCOMPARE(t.rows.RowCount(), 4);
        QCOMPARE(t.rows.Key(0), qint64(1));
        QCOMPARE(t.rows.Key(1), qint64(3));
        QCOMPARE(t.rows.Key(2), qint64(2));
        QCOMPARE(t.rows.Value(1, 1, {}), QVariant(QStringLiteral("нове")));
        QCOMPARE(t.rows.Value(2, 1, {}), QVariant(QStringLiteral("два")));

        // Fetched before the removal on purpose, so that the row about to go has a kept value of
        // its own.
        QCOMPARE(t.rows.Value(1, 2, t.Fetcher()), QVariant(QByteArray("long-3")));
        // Takes key 3 out together with its fetched value, and keys 2 and 4 move up to places 1
        // and 2.
        t.rows.Remove(1);
        QCOMPARE(t.rows.RowCount(), 3);
        QCOMPARE(t.rows.Key(1), qint64(2));
        QCOMPARE(t.rows.Value(1, 0, {}), QVariant(qint64(200)));
        // The row now at place 1 has a null in this column. Had the fetched value stayed behind at
        // the place, it would turn up here.
        QVERIFY(t.rows.IsNull(1, 2));
        QCOMPARE(t.rows.Value(2, 0, {}), QVariant(qint64(150)));
    }

    void valuesWrittenAreKeptWithoutFetching()
    {
        ThreeColumns t;
        t.Add(1, 1, "x", 10);
        t.rows.SetFetched(0, 2, 4, {Snapshot::Kind::Blob, QVariant(QByteArray("BMxx"))});
        // The length of the written value, 4, replaces the 10 the cell was added with.
        QCOMPARE(t.rows.At(0, 2).len, quint32(4));
        QCOMPARE(t.rows.Value(0, 2, t.Fetcher()), QVariant(QByteArray("BMxx")));
        QCOMPARE(t.fetches, 0);
        // Writing a default Fetched turns the cell into a null.
        t.rows.SetFetched(0, 2, 0, {});
        QVERIFY(t.rows.IsNull(0, 2));
        // Five Cyrillic letters are 10 bytes in UTF-8.
        t.rows.SetCell(0, 1, t.rows.Text("новий", 10));
        QCOMPARE(t.rows.Value(0, 1, {}), QVariant(QStringLiteral("новий")));
    }

    void cellsComeBackWhole_data()
    {
        QTest::addColumn<CellCase>("c");
        const qint64 limit = qint64(1) << 60; // packed numbers lie in -limit .. limit - 1
        // 2^21 is 2097152, so 2097151 is the longest length that the packed form is expected to
        // hold; the cases below stand on both sides of it.
        const qint64 lengthField = qint64(1) << 21;
        auto number = [](qint64 v) { return CellCase{Make::Int, v, 0, 0, {}}; };
        auto real = [](double v) { return CellCase{Make::Real, 0, v, 0, {}}; };
        auto sized = [](Make m, qint64 n, QByteArray locator = {}) { return CellCase{m, 0, 0, n, locator}; };
        QTest::newRow("null") << CellCase{};
        QTest::newRow("int 0") << number(0);
        QTest::newRow("int -1") << number(-1);
        QTest::newRow("int largest packed") << number(limit - 1);
        QTest::newRow("int smallest packed") << number(-limit);
        // The four cases around the limit pair the last number inside each end with the first one
        // outside: 2^60 - 1 and 2^60, -2^60 and -2^60 - 1.
        QTest::newRow("int just above packed") << number(limit);
        QTest::newRow("int just below packed") << number(-limit - 1);
        QTest::newRow("int max") << number(std::numeric_limits<qint64>::max());
        QTest::newRow("int min") << number(std::numeric_limits<qint64>::min());
        // The smallest positive whole number a double cannot hold, so a detour through a double
        // would change it.
        QTest::newRow("int 2^53 + 1") << number(9007199254740993LL);
        QTest::newRow("real 0") << real(0.0);
        QTest::newRow("real -0") << real(-0.0);
        QTest::newRow("real 1") << real(1.0);
        QTest::newRow("real 0.1") << real(0.1);
        QTest::newRow("real -123.456") << real(-123.456);
        QTest::newRow("real date 45000.5") << real(45000.5);
        QTest::newRow("real NaN") << real(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("real -NaN") << real(-std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("real infinity") << real(std::numeric_limits<double>::infinity());
        QTest::newRow("real -infinity") << real(-std::numeric_limits<double>::infinity());
        // The largest double below 2^128 has the binary exponent 127; the next case, 2^128 itself,
        // has 128.
        QTest::newRow("real largest packed exponent") << real(std::nextafter(std::ldexp(1.0, 128), 0.0));
        QTest::newRow("real just above packed exponent") << real(std::ldexp(1.0, 128));
        QTest::newRow("real smallest packed exponent") << real(-std::ldexp(1.0, -127));
        // One step from 2^-127 toward zero the binary exponent falls from -127 to -128.
        QTest::newRow("real just below packed exponent") << real(std::nextafter(std::ldexp(1.0, -127), 0.0));
        QTest::newRow("real max") << real(std::numeric_limits<double>::max());
        QTest::newRow("real smallest normal") << real(std::numeric_limits<double>::min());
        QTest::newRow("real subnormal") << real(-std::numeric_limits<double>::denorm_min());
        // Subnormals run from denorm_min up to this value, one step below the smallest normal
        // double, so both their ends are tried.
        QTest::newRow("real largest subnormal") << real(std::nextafter(std::numeric_limits<double>::min(), 0.0));
        QTest::newRow("empty text") << sized(Make::Text, 0);
        QTest::newRow("text 1") << sized(Make::Text, 1);
        QTest::newRow("text largest packed length") << sized(Make::Text, lengthField - 1);
        QTest::newRow("text just beyond packed length") << sized(Make::Text, lengthField);
        QTest::newRow("text in a block of its own") << sized(Make::Text, 9 << 20);
        QTest::newRow("empty blob") << sized(Make::Blob, 0);
        QTest::newRow("blob largest packed length") << sized(Make::Blob, lengthField - 1);
        QTest::newRow("blob just beyond packed length") << sized(Make::Blob, lengthField + 1);
        QTest::newRow("lazy 0") << sized(Make::Lazy, 0);
        QTest::newRow("lazy beyond packed text length") << sized(Make::Lazy, lengthField);
        // The largest value of a quint32, the type of a cell's length.
        QTest::newRow("lazy longest") << sized(Make::Lazy, 0xffffffffLL);
        // An empty locator has to read back just like none at all.
        QTest::newRow("lazy with empty locator") << sized(Make::LazyAt, 70, QByteArray());
        QTest::newRow("lazy with locator") << sized(Make::LazyAt, 4000, QByteArray("\x01\x00\x02page-row", 11));
        QTest::newRow("lazy longest with longest locator") << sized(Make::LazyAt, 0xffffffffLL, QByteArray(255, '\xff'));
    }
    void cellsComeBackWhole()
    {
        // The cell under test sits between others, in two rows, so that a
        // word that spills into its neighbours or reads the wrong record shows.
        QFETCH(CellCase, c);
        Snapshot rows(3);
        QByteArray bytes;
        const Snapshot::Cell before = Snapshot::Real(0.1);
        // A braced list is evaluated from left to right, so the bytes of the tested cell are
        // stored before those of "after".
        const Snapshot::Cell first[3] = {before, MakeCell(rows, c, &bytes), rows.Text("after", 5)};
        rows.Append(1, first);
        const Snapshot::Cell nan = Snapshot::Real(std::numeric_limits<double>::quiet_NaN());
        // Kept apart only because MakeCell writes to it. Filled gives the same bytes for the same
        // case, so both rows are compared with the first array below.
        QByteArray secondBytes;
        const Snapshot::Cell second[3] = {nan, MakeCell(rows, c, &secondBytes), Snapshot::Int(-1)};
        rows.Append(2, second);
        rows.Finish();

        for (int r = 0; r < 2; ++r) {
            // Compared with the cell of the same row: the content is equal in both rows, but text
            // stored twice may have different references.
            const Snapshot::Cell &want = r == 0 ? first[1] : second[1];
            CompareCells(rows.At(r, 1), want);
            QCOMPARE(rows.IsNull(r, 1), c.make == Make::Null);
            QCOMPARE(rows.Locator(rows.At(r, 1)), QByteArrayView(c.make == Make::LazyAt ? c.locator : QByteArray()));
            // Without a fetch function a lazy cell gives an invalid QVariant, which the lazy cases
            // below expect, although IsNull still says false for them.
            const QVariant v = rows.Value(r, 1, {});
            switch (c.make) {
            case Make::Null:
            case Make::Lazy:
            case Make::LazyAt:
                QVERIFY(!v.isValid());
                break;
            case Make::Int:
                QCOMPARE(v, QVariant(c.number));
                break;
            case Make::Real:
                // The type is checked first, since a real such as 1.0 must not come back as a
                // whole number.
                QCOMPARE(v.typeId(), int(QMetaType::Double));
                QCOMPARE(Bits(v.toDouble()), Bits(c.real));
                break;
            case Make::Text:
                QCOMPARE(rows.Bytes(rows.At(r, 1)), QByteArrayView(bytes));
                QCOMPARE(v, QVariant(QString::fromUtf8(bytes)));
                break;
            case Make::Blob:
                QCOMPARE(rows.Bytes(rows.At(r, 1)), QByteArrayView(bytes));
                QCOMPARE(v, QVariant(bytes));
                break;
            }
        }
        // The neighbours are checked last, after the reads of the tested cell, in both rows and on
        // both sides.
        CompareCells(rows.At(0, 0), before);
        QCOMPARE(rows.Value(0, 2, {}), QVariant(QStringLiteral("after")));
        CompareCells(rows.At(1, 0), nan);
        QCOMPARE(rows.Value(1, 2, {}), QVariant(qint64(-1)));
    }

    // Keys need be neither sorted nor unique. The lists start runs, break them and jump, and each
    // must hold at least two keys, because the test removes one and then inserts at place 1.
    void keysComeBackAsGiven_data()
    {
        QTest::addColumn<QList<qint64>>("keys");
        const qint64 big = qint64(1) << 32;
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("in order without gaps") << QList<qint64>{1, 2, 3, 4, 5};
        QTest::newRow("from a negative key") << QList<qint64>{-2, -1, 0, 1};
        // Adding 1 to the largest key overflows; in two's complement the next one is the smallest,
        // so the four look like one run that wraps around.
        QTest::newRow("across the largest key") << QList<qint64>{max - 1, max, min, min + 1};
        QTest::newRow("a gap") << QList<qint64>{1, 2, 4, 5, 6};
        QTest::newRow("a gap at the second") << QList<qint64>{10, 12, 13};
        // The third key lies 4294967295 above the first, the largest distance that fits 32
        // unsigned bits; in the next list the distance is 4294967296 and no longer fits.
        QTest::newRow("2^32 - 1 above the first") << QList<qint64>{7, 8, 7 + big - 1, 9};
        QTest::newRow("2^32 above the first") << QList<qint64>{7, 8, 9, 7 + big, 10};
        // 99 lies below the first key, so its distance from it is negative.
        QTest::newRow("below the first") << QList<qint64>{100, 101, 99, 102};
        QTest::newRow("the same key twice") << QList<qint64>{5, 5, 6};
        QTest::newRow("gap, then beyond 32 bits, then a run") << QList<qint64>{0, 1, 3, max, min, 4, 5};
        // The first two keys are 2^64 - 1 apart, more than a signed 64-bit difference can hold.
        QTest::newRow("the extremes") << QList<qint64>{min, max, 0, -1};
    }
    void keysComeBackAsGiven()
    {
        QFETCH(QList<qint64>, keys);
        Snapshot rows(1);
        rows.Reserve(size_t(keys.size()));
        QList<qint64> placed;
        for (int i = 0; i < keys.size(); ++i) {
            const Snapshot::Cell cell = Snapshot::Int(i);
            rows.Append(keys[i], &cell);
            placed.append(keys[i]);
            // Each append is followed by a check of all keys so far, so the failing append is
            // known when a new key spoils earlier ones.
            for (int p = 0; p < placed.size(); ++p)
                QCOMPARE(rows.Key(p), placed[p]);
        }
        // Finish does not close the snapshot: rows are still removed, inserted and appended after
        // it.
        rows.Finish();
        // Rows moved and gone keep the other rows' keys.
        rows.Remove(rows.RowCount() - 1);
        placed.removeLast();
        const Snapshot::Cell cell = Snapshot::Int(-5);
        QCOMPARE(rows.Insert(1, 12345, &cell), 1);
        placed.insert(1, 12345);
        // For the keys 1 to 5 the order goes from 1, 2, 3, 4 through 1, 12345, 2, 3, 4 to 12345,
        // 2, 3, 4, and the append then puts 777 at the end.
        rows.Remove(0);
        placed.removeFirst();
        const Snapshot::Cell last = Snapshot::Int(-6);
        rows.Append(777, &last);
        placed.append(777);
        QCOMPARE(rows.RowCount(), placed.size());
        for (int p = 0; p < placed.size(); ++p)
            QCOMPARE(rows.Key(p), placed[p]);
        // The row inserted at place 1 became the first when the one before it was removed, so its
        // -5 stands at place 0.
        QCOMPARE(rows.Value(0, 0, {}), QVariant(qint64(-5)));
        QCOMPARE(rows.Value(placed.size() - 1, 0, {}), QVariant(qint64(-6)));
    }

    void manyBlocksKeepTheirReferences()
    {
        // Values each too large to share a block come first, so that the
        // blocks filled after them lie past block 255; then enough text to
        // fill blocks up to the largest, with values close to their ends.
        Snapshot rows(2);
        QList<QByteArray> values;
        // Lengths run from 17408 to 17707 bytes, and 300 such values are enough to pass 255 blocks
        // if each takes its own.
        for (int i = 0; i < 300; ++i)
            values << Filled((17 << 10) + i, char('A' + i % 26));
        int n = 0;
        // Lengths go through 700 to 1110 bytes and the loop ends once they add up to 24 MiB, so
        // the space left at a block's end varies.
        for (qint64 total = 0; total < (24 << 20); ++n) {
            values << Filled(700 + n % 411, char('a' + n % 26));
            total += values.last().size();
        }
        for (int i = 0; i < values.size(); ++i) {
            const Snapshot::Cell cells[2] = {rows.Blob(values[i].constData(), size_t(values[i].size())), Snapshot::Int(i)};
            rows.Append(i, cells);
        }
        rows.Finish();
        QCOMPARE(rows.RowCount(), values.size());
        for (int i = 0; i < values.size(); ++i) {
            // Checked only after the last value is stored, so each reference has to survive all
            // the blocks added later.
            QCOMPARE(rows.Bytes(rows.At(i, 0)), QByteArrayView(values[i]));
            QCOMPARE(rows.Value(i, 1, {}), QVariant(qint64(i)));
        }
    }

    void writesAroundWideCellsKeepEveryRow()
    {
        // Cells held whole in the arena next to packed ones, through inserts,
        // removes, writes and fetches.
        Snapshot rows(3);
        const QByteArray where("\x07\x00jet-page", 10);
        // 3 MiB is longer than the 2097151 bytes a packed length is expected to hold.
        const QByteArray longText(3 << 20, 'q');
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Each row gets a lazy cell with a locator and a NaN, and the number decides whether its
        // first cell is packed or wide. The place Insert returns is passed on.
        auto add = [&](int place, qint64 key, qint64 number) {
            const Snapshot::Cell cells[3] = {Snapshot::Int(number), rows.Lazy(500, where), Snapshot::Real(nan)};
            return rows.Insert(place, key, cells);
        };
        add(0, 1, std::numeric_limits<qint64>::max());
        add(1, 2, std::numeric_limits<qint64>::min());
        // Inserted in front, so the keys stand as 3, 1, 2 and both wide rows move down by one.
        QCOMPARE(add(0, 3, 42), 0);
        // Place 2 is key 2 and place 1 is key 1 here; after the removal below they are at 1 and 0.
        rows.SetCell(2, 2, rows.Text(longText.constData(), size_t(longText.size())));
        rows.SetCell(1, 2, Snapshot::Real(-0.0));
        rows.Remove(0);
        QCOMPARE(rows.RowCount(), 2);
        QCOMPARE(rows.Key(0), qint64(1));
        QCOMPARE(rows.Key(1), qint64(2));
        QCOMPARE(rows.Value(0, 0, {}), QVariant(std::numeric_limits<qint64>::max()));
        QCOMPARE(rows.Value(1, 0, {}), QVariant(std::numeric_limits<qint64>::min()));
        QCOMPARE(Bits(rows.Value(0, 2, {}).toDouble()), Bits(-0.0));
        QCOMPARE(rows.Bytes(rows.At(1, 2)), QByteArrayView(longText));

        // A long value read keeps its locator with its new length; one
        // fetched as null keeps it too, for the value written after.
        rows.SetFetched(0, 1, 600, {Snapshot::Kind::Blob, QVariant(QByteArray("v"))});
        QCOMPARE(rows.At(0, 1).len, quint32(600));
        QCOMPARE(rows.Locator(rows.At(0, 1)), QByteArrayView(where));
        QCOMPARE(rows.Value(0, 1, {}), QVariant(QByteArray("v")));
        QCOMPARE(rows.Value(1, 1, [](qint64, int) { return Snapshot::Fetched(); }), QVariant());
        QVERIFY(rows.IsNull(1, 1));
        QCOMPARE(rows.Locator(rows.At(1, 1)), QByteArrayView(where));
        rows.SetFetched(1, 1, 9, {Snapshot::Kind::Blob, QVariant(QByteArray("written"))});
        QVERIFY(!rows.IsNull(1, 1));
        // The kind stays Lazy although the value written is a Blob: the cell says how the value is
        // obtained, and FetchedValue holds its own kind.
        QCOMPARE(int(rows.At(1, 1).kind), int(Snapshot::Kind::Lazy));
        QCOMPARE(rows.Locator(rows.At(1, 1)), QByteArrayView(where));
        QCOMPARE(rows.Value(1, 1, {}), QVariant(QByteArray("written")));

        // A row added after all that reads back whole.
        QCOMPARE(add(1, 4, -7), 1);
        QCOMPARE(rows.Key(1), qint64(4));
        QCOMPARE(rows.Value(1, 0, {}), QVariant(qint64(-7)));
        QCOMPARE(rows.Locator(rows.At(1, 1)), QByteArrayView(where));
        QVERIFY(std::isnan(rows.Value(1, 2, {}).toDouble()));
        QCOMPARE(rows.Bytes(rows.At(2, 2)), QByteArrayView(longText));
    }

    void rowsHoldWhatTheyAreGivenNotTheirKeys()
    {
        // Keys are the provider's row identities: a high one costs nothing.
        Snapshot rows(308);
        // One cell for each of the 308 columns, because Append takes a whole row from the pointer.
        std::vector<Snapshot::Cell> cells(308, Snapshot::Null());
        cells[0] = Snapshot::Int(16777000);
        rows.Reserve(1);
        rows.Append(16777000, cells.data());
        rows.Finish();
        QCOMPARE(rows.RowCount(), 1);
        QCOMPARE(rows.Key(0), qint64(16777000));
        QCOMPARE(rows.Value(0, 0, {}), QVariant(qint64(16777000)));
        QVERIFY(rows.IsNull(0, 307));
    }
};

// The cases need no application object, so main creates none. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
