// Wiping a secret text: the only owner's characters are overwritten in place;
// a copy that shares them is left as it was; a wiped string is empty.

#include "base/Secret.h"

#include <QtTest>

class tst_Secret : public QObject
{
    Q_OBJECT

private slots:
    void theOnlyOwnerIsOverwrittenInPlace()
    {
        QString secret = QStringLiteral("пароль-123");
        secret.detach();
        const QChar *before = secret.constData();
        QVERIFY(OverwriteText(secret));
        QCOMPARE(secret.constData(), before);
        QCOMPARE(secret.size(), 10);
        QCOMPARE(secret, QString(10, QChar()));
    }

    void aSharedCopyKeepsItsCharacters()
    {
        QString secret = QStringLiteral("таємне");
        secret.detach();
        const QString copy = secret;
        QVERIFY(!OverwriteText(secret));
        QCOMPARE(copy, QStringLiteral("таємне"));
        WipeText(secret);
        QVERIFY(secret.isEmpty());
        QCOMPARE(copy, QStringLiteral("таємне"));
    }

    void aWiperEmptiesItsTextAlsoThroughAnException()
    {
        QString secret = QStringLiteral("secret");
        try {
            TextWiper wiper(secret);
            throw 1;
        } catch (int) {
        }
        QVERIFY(secret.isEmpty());
    }
};

QTEST_APPLESS_MAIN(tst_Secret)
#include "tst_secret.moc"
