// The snapshot's row storage and its lazily fetched values, without any
// database or application: places, keys, cells of every kind, fetching once,
// insertion and removal at places, and the values kept after a write.

#include "store/snapshot/Snapshot.h"

#include <QtTest>

namespace {

// A snapshot of three columns: a number, a text and a lazy long value.
struct ThreeColumns
{
    Snapshot rows{3};
    int fetches = 0;
    QList<QPair<qint64, int>> asked;

    void Add(qint64 key, qint64 number, const QByteArray &text, quint32 longLength)
    {
        const Snapshot::Cell cells[3] = {Snapshot::Int(number), rows.Text(text.constData(), size_t(text.size())),
                                         longLength ? Snapshot::Lazy(longLength) : Snapshot::Null()};
        rows.Append(key, cells);
    }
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

class TestSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void cellsGiveTheirValues_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("null") << 0 << QVariant();
        QTest::newRow("whole number") << 1 << QVariant(qint64(-9007199254740993LL));
        QTest::newRow("real") << 2 << QVariant(2.5);
        QTest::newRow("text") << 3 << QVariant(QStringLiteral("Яка річка є найдовшою?"));
        QTest::newRow("empty text") << 4 << QVariant(QString());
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
        rows.Append(7, &cell);
        QCOMPARE(rows.RowCount(), 1);
        QCOMPARE(rows.Key(0), qint64(7));
        QCOMPARE(rows.IsNull(0, 0), kind == 0);
        const QVariant v = rows.Value(0, 0, {});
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
        for (int i = 0; i < 5000; ++i)
            texts << QByteArray::number(i).repeated(1 + i % 97);
        texts << QByteArray(9 << 20, 'x');
        for (int i = 0; i < texts.size(); ++i) {
            const Snapshot::Cell cell = rows.Text(texts[i].constData(), size_t(texts[i].size()));
            rows.Append(i, &cell);
        }
        rows.Finish();
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(rows.Bytes(rows.At(i, 0)), QByteArrayView(texts[i]));
    }

    void lazyValueIsFetchedOnceByKeyAndKept()
    {
        ThreeColumns t;
        t.Add(10, 1, "a", 100);
        t.Add(20, 2, "b", 200);
        QVERIFY(!t.rows.IsNull(1, 2));
        QCOMPARE(t.rows.At(1, 2).len, quint32(200));
        QVERIFY(!t.rows.FetchedValue(1, 2));
        QCOMPARE(t.rows.Value(1, 2, t.Fetcher()), QVariant(QByteArray("long-20")));
        QCOMPARE(t.rows.Value(1, 2, t.Fetcher()), QVariant(QByteArray("long-20")));
        QCOMPARE(t.fetches, 1);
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
        QVERIFY(!rows.IsNull(0, 0));
        QCOMPARE(rows.Value(0, 0, [](qint64, int) { return Snapshot::Fetched(); }), QVariant());
        QVERIFY(rows.IsNull(0, 0));
    }

    void lazyValueKeepsItsLocator()
    {
        // The provider's locator of a long value comes back as it was given,
        // also after other values filled the arena around it.
        Snapshot rows(2);
        const QByteArray where("\x01\x00\x02page-row", 11);
        const Snapshot::Cell first[2] = {rows.Text("before", 6), rows.Lazy(4000, where)};
        rows.Append(1, first);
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
        t.rows.SetFetched(1, 2, 20, {Snapshot::Kind::Blob, QVariant(QByteArray("set"))});
        t.rows.ForgetFetched();
        QVERIFY(!t.rows.FetchedValue(0, 2));
        QVERIFY(!t.rows.FetchedValue(1, 2));
        QVERIFY(!t.rows.IsNull(0, 2));
        QCOMPARE(t.rows.At(1, 2).len, quint32(20));
        QCOMPARE(t.rows.Value(1, 2, t.Fetcher()), QVariant(QByteArray("long-2")));
        QCOMPARE(t.rows.Value(0, 2, t.Fetcher()), QVariant(QByteArray("long-1")));
        QCOMPARE(t.fetches, 3);
        // Other cells are not touched.
        QCOMPARE(t.rows.Value(1, 1, {}), QVariant(QStringLiteral("b")));
    }

    void insertAndRemoveAtPlacesKeepTheOtherRows()
    {
        ThreeColumns t;
        t.Add(1, 100, "один", 0);
        t.Add(2, 200, "два", 0);
        const Snapshot::Cell cells[3] = {Snapshot::Int(150), t.rows.Text("нове", 8), Snapshot::Lazy(3)};
        QCOMPARE(t.rows.Insert(1, 3, cells), 1);
        QCOMPARE(t.rows.Insert(99, 4, cells), 3); // clamped to the end
        QCOMPARE(t.rows.RowCount(), 4);
        QCOMPARE(t.rows.Key(0), qint64(1));
        QCOMPARE(t.rows.Key(1), qint64(3));
        QCOMPARE(t.rows.Key(2), qint64(2));
        QCOMPARE(t.rows.Value(1, 1, {}), QVariant(QStringLiteral("нове")));
        QCOMPARE(t.rows.Value(2, 1, {}), QVariant(QStringLiteral("два")));

        QCOMPARE(t.rows.Value(1, 2, t.Fetcher()), QVariant(QByteArray("long-3")));
        t.rows.Remove(1);
        QCOMPARE(t.rows.RowCount(), 3);
        QCOMPARE(t.rows.Key(1), qint64(2));
        QCOMPARE(t.rows.Value(1, 0, {}), QVariant(qint64(200)));
        QVERIFY(t.rows.IsNull(1, 2));
        QCOMPARE(t.rows.Value(2, 0, {}), QVariant(qint64(150)));
    }

    void valuesWrittenAreKeptWithoutFetching()
    {
        ThreeColumns t;
        t.Add(1, 1, "x", 10);
        t.rows.SetFetched(0, 2, 4, {Snapshot::Kind::Blob, QVariant(QByteArray("BMxx"))});
        QCOMPARE(t.rows.At(0, 2).len, quint32(4));
        QCOMPARE(t.rows.Value(0, 2, t.Fetcher()), QVariant(QByteArray("BMxx")));
        QCOMPARE(t.fetches, 0);
        t.rows.SetFetched(0, 2, 0, {});
        QVERIFY(t.rows.IsNull(0, 2));
        t.rows.SetCell(0, 1, t.rows.Text("новий", 10));
        QCOMPARE(t.rows.Value(0, 1, {}), QVariant(QStringLiteral("новий")));
    }

    void rowsHoldWhatTheyAreGivenNotTheirKeys()
    {
        // Keys are the provider's row identities: a high one costs nothing.
        Snapshot rows(308);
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

QTEST_APPLESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
