// Ownership and error routing of components.

#include "base/Component.h"
#include "base/Exception.h"

#include <QTest>

namespace {

// Global because the noted objects are already gone when a test looks at the order. It has to be
// cleared before use, as other tests also destroy noted components.
QStringList g_destroyed;

class TNoted : public TComponent
{
public:
    TNoted(TComponent *owner, const QString &name) : TComponent(owner) { SetName(name); }
    // Runs before the base destructor, so the name can still be read and a component is noted
    // ahead of the components it owns.
    ~TNoted() override { g_destroyed << Name(); }
};

} // namespace

class tst_Component : public QObject
{
    Q_OBJECT

private slots:
    void ownerFreesLastCreatedFirst()
    {
        g_destroyed.clear();
        {
            // The inner block ends the owner's life before the list is compared.
            TComponent owner(nullptr);
            new TNoted(&owner, QStringLiteral("A"));
            auto *b = new TNoted(&owner, QStringLiteral("B"));
            new TNoted(b, QStringLiteral("B1"));
            new TNoted(&owner, QStringLiteral("C"));
            // Looked up as "b" and found as "B": names are compared without regard to case.
            QCOMPARE(owner.FindComponent(QStringLiteral("b")), b);
        }
        // A, B and C were created in that order, so C goes first. B then notes itself before its
        // own B1 is freed, and A goes last.
        QCOMPARE(g_destroyed, (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("B1"), QStringLiteral("A")}));
    }

    void deletedComponentLeavesItsOwner()
    {
        TComponent owner(nullptr);
        auto *a = new TNoted(&owner, QStringLiteral("A"));
        delete a;
        // Had the deleted component stayed in the list, the owner would free it a second time at
        // the end of the test.
        QCOMPARE(owner.ComponentCount(), 0);
    }

    void errorsReachTheNearestHandler()
    {
        TComponent root(nullptr);
        TComponent middle(&root);
        TComponent *leaf = new TComponent(&middle);
        QStringList seen;
        // Only root has a handler, so the error climbs from leaf through middle to root, while the
        // sender remains the component where it began.
        root.SetErrorHandler([&](const Exception &e, TComponent *sender) {
            seen << e.Message();
            QCOMPARE(sender, leaf);
        });
        leaf->HandleError(EDatabaseError(QStringLiteral("boom")));
        QCOMPARE(seen, QStringList{QStringLiteral("boom")});
    }

    void componentMessageIsPrefixed()
    {
        TComponent table(nullptr);
        table.SetName(QStringLiteral("ADOTable1"));
        try {
            DatabaseError(QStringLiteral("Dataset not in edit or insert mode"), &table);
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("ADOTable1: Dataset not in edit or insert mode"));
            QCOMPARE(QString::fromLatin1(e.ClassName()), QStringLiteral("EDatabaseError"));
        }
    }

    void copiesKeepTheirClass()
    {
        const EOleException e(QStringLiteral("x"), 42);
        // The caller owns the clone. It is held through the base class, yet ClassName and Raise
        // still act as EOleException.
        std::unique_ptr<Exception> copy(e.Clone());
        QCOMPARE(QString::fromLatin1(copy->ClassName()), QStringLiteral("EOleException"));
        // The clone carries over the address recorded in the original and does not record one of
        // its own.
        QCOMPARE(copy->RaiseAddress(), e.RaiseAddress());
        QVERIFY(e.RaiseAddress() != nullptr);
        QVERIFY_THROWS_EXCEPTION(EOleException, copy->Raise());
    }
};

QTEST_GUILESS_MAIN(tst_Component)
#include "tst_component.moc"
