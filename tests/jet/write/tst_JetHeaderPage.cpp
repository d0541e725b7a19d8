// The first page of a new Jet 4 file: read back by our own header reader
// and, unmasked, holding the code page, sort order and creation date.

#include "store/jet/JetHeader.h"
#include "store/jet/JetHeaderMask.h"
#include "store/jet/write/JetHeaderPage.h"
#include "store/jet/write/JetPages.h"

#include <QtEndian>
#include <QtTest>

class TestJetHeaderPage : public QObject
{
    Q_OBJECT

private slots:
    void readBack_data();
    void readBack();
};

void TestJetHeaderPage::readBack_data()
{
    QTest::addColumn<double>("date");
    QTest::newRow("2027-01-02 16:30") << 46389.6875;
    QTest::newRow("midnight 1900-01-01") << 2.0;
    QTest::newRow("the epoch") << 0.0;
    QTest::newRow("before the epoch") << -700.25;
    QTest::newRow("far ahead") << 2958465.999;
}

void TestJetHeaderPage::readBack()
{
    QFETCH(double, date);
    const QByteArray page = JetNewHeaderPage(date);
    QCOMPARE(page.size(), kJetPageSize);
    QVERIFY(page.startsWith(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20)));

    const JetFileHeader header = JetReadHeader(page, 2 * qint64(kJetPageSize), QStringLiteral("new.mdb"));
    QCOMPARE(header.version, 1);
    QCOMPARE(header.pageSize, 4096);
    QVERIFY(!header.hasPassword);

    QByteArray plain = page;
    JetApplyHeaderMask(reinterpret_cast<unsigned char *>(plain.data()) + kJetHeaderMaskedStart, 128);
    QCOMPARE(qFromLittleEndian<quint16>(plain.constData() + 0x3c), quint16(1252));
    QCOMPARE(qFromLittleEndian<quint32>(plain.constData() + 0x3e), quint32(0));
    QCOMPARE(qFromLittleEndian<quint16>(plain.constData() + 0x6e), quint16(1033));
    QCOMPARE(qFromLittleEndian<double>(plain.constData() + kJetHeaderCreationDateOffset), date);
    // The masked part really is masked: its plain code page is not on the page.
    QVERIFY(qFromLittleEndian<quint16>(page.constData() + 0x3c) != 1252);
    // Nothing after the engine's version.
    QCOMPARE(page.mid(0xa0), QByteArray(kJetPageSize - 0xa0, '\0'));
}

QTEST_GUILESS_MAIN(TestJetHeaderPage)
#include "tst_JetHeaderPage.moc"
