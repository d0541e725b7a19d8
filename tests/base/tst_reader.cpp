// The definition reader: stored order, property values, references resolved
// after the whole definition, end-of-loading steps in stored order.

#include "base/Component.h"
#include "base/Exception.h"
#include "base/Reader.h"

#include <QTest>

namespace {

// Collects property, reference and loading steps in the order they happen. It is emptied before
// each test by init().
QStringList g_log;

class TThing : public TComponent
{
public:
    using TComponent::TComponent;
    // Class names in a definition are matched against such strings, so this one has to equal the
    // name registered in initTestCase().
    const char *ClassName() const override { return "TThing"; }
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override
    {
        if (name == u"Link") {
            // Notes whether the target could be found at the moment of reading, which shows why
            // the reference has to be resolved later.
            const bool peerExisted = reader.Root()->FindComponent(value.text) != nullptr;
            g_log << QStringLiteral("%1.Link read (target exists: %2)").arg(Name()).arg(peerExisted);
            // The reader keeps this callback and runs it after the whole definition has been read.
            // Until then link stays null, and the component has to stay alive because the callback
            // captures it.
            reader.Fixup(value.text, [this](TComponent *c) {
                link = c;
                g_log << QStringLiteral("%1.Link -> %2").arg(Name(), c->Name());
            });
        } else if (name == u"Text") {
            text = value.AsString();
        } else if (name == u"Number") {
            number = value.AsInt();
        } else if (name == u"Flags") {
            flags = value.set;
        } else if (name == u"Items") {
            items = value.items;
        } else if (name == u"Flag") {
            flag = value.AsBool();
        } else {
            // Names not handled here go to the base class, which raises EPropertyError for those
            // it does not know either. The log line below is then never reached.
            TComponent::ReadProperty(name, value, reader);
        }
        g_log << QStringLiteral("%1.%2").arg(Name(), name);
    }
    void Loaded() override
    {
        // By this time the fix-ups have run, so link can be used here.
        TComponent::Loaded();
        g_log << QStringLiteral("%1 loaded (link %2)").arg(Name(), link ? link->Name() : QStringLiteral("none"));
    }

    TComponent *link = nullptr;
    QString text;
    int number = 0;
    bool flag = false;
    QStringList flags;
    // One inner list per item, each holding name and value pairs in stored order: items[1][1] is
    // the second property of the second item.
    QList<QList<QPair<QString, TPropValue>>> items;
};

class TRoot : public TThing
{
public:
    using TThing::TThing;
    const char *ClassName() const override { return "TRoot"; }
    // Called for the components inside the root, not for the root itself: Form1 with B and C gives
    // the fields B and C.
    void AssignField(const QString &name, TComponent *component) override { fields << name; (void)component; }
    QStringList fields;
};

} // namespace

class tst_Reader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once, before the tests. TRoot needs no entry because the tests create the root
        // themselves and pass it in; the reader makes only the components inside it.
        TReader::RegisterClass(QStringLiteral("TThing"), [](TComponent *owner, TComponent *) { return new TThing(owner); });
    }
    void init() { g_log.clear(); }

    // Both links are read while their target cannot be found: C is not made yet when B is read,
    // and Form1 is the root itself, which is not among the components it owns. The log then shows
    // the two fix-ups in stored order, followed by the loading steps, root first.
    void componentsAreCreatedInStoredOrderAndLoadedAfterReferences()
    {
        TRoot root(nullptr);
        TReader::ReadRootComponent(&root, QStringLiteral(
            "object Form1: TRoot\n"
            "  Number = 7\n"
            "  object B: TThing\n"
            "    Link = C\n"
            "  end\n"
            "  object C: TThing\n"
            "    Link = Form1\n"
            "  end\n"
            "end\n"));
        QCOMPARE(root.Name(), QStringLiteral("Form1"));
        QCOMPARE(root.ComponentCount(), 2);
        QCOMPARE(root.Components(0)->Name(), QStringLiteral("B"));
        QCOMPARE(root.Components(1)->Name(), QStringLiteral("C"));
        QCOMPARE(root.fields, (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
        // B's link names C, which does not exist yet when B is read.
        QCOMPARE(g_log, (QStringList{
            QStringLiteral("Form1.Number"),
            QStringLiteral("B.Link read (target exists: 0)"), QStringLiteral("B.Link"),
            QStringLiteral("C.Link read (target exists: 0)"), QStringLiteral("C.Link"),
            QStringLiteral("B.Link -> C"), QStringLiteral("C.Link -> Form1"),
            QStringLiteral("Form1 loaded (link none)"), QStringLiteral("B loaded (link C)"),
            QStringLiteral("C loaded (link Form1)"),
        }));
    }

    void valuesAreParsed()
    {
        TRoot root(nullptr);
        TReader::ReadRootComponent(&root, QStringLiteral(
            "object R: TRoot // a comment\n"
            "  Text = 'Одна'#32'відповідь' +\n"
            "    ' it''s'\n"
            "  Number = -11\n"
            "  Flag = True\n"
            "  Flags = [dgEditing, dgTitles]\n"
            "  Items = <\n"
            "    item\n"
            "      FieldName = '#'\n"
            "    end\n"
            "    item\n"
            "      FieldName = 'А'\n"
            "      Width = 20\n"
            "    end>\n"
            "end\n"));
        // #32 is the character with code 32, a space; the plus sign continues the text on the next
        // line; a doubled quote stands for one quote. The three quoted parts thus join into a
        // single text.
        QCOMPARE(root.text, QStringLiteral("Одна відповідь it's"));
        QCOMPARE(root.number, -11);
        QVERIFY(root.flag);
        QCOMPARE(root.flags, (QStringList{QStringLiteral("dgEditing"), QStringLiteral("dgTitles")}));
        QCOMPARE(root.items.size(), 2);
        QCOMPARE(root.items[0][0].first, QStringLiteral("FieldName"));
        // Inside quotes the # is plain text and does not start a character code.
        QCOMPARE(root.items[0][0].second.text, QStringLiteral("#"));
        QCOMPARE(root.items[1][1].second.integer, 20);
    }

    // Each row breaks one rule and names the error class expected for it. Unknown classes and
    // properties have their own classes, as does a value of the wrong kind; faults in the
    // structure and unresolved references give EFilerError.
    void badDefinitionsFail_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("errorClass");
        QTest::newRow("unknown class") << QStringLiteral("object R: TRoot\n object X: TNoSuch\n end\nend") << QStringLiteral("EClassNotFound");
        QTest::newRow("unknown property") << QStringLiteral("object R: TRoot\n Colour = 1\nend") << QStringLiteral("EPropertyError");
        // Link is a known property and its value reads well, so this error arises only when
        // references are resolved.
        QTest::newRow("dangling reference") << QStringLiteral("object R: TRoot\n Link = Nobody\nend") << QStringLiteral("EFilerError");
        QTest::newRow("wrong root class") << QStringLiteral("object R: TOther\nend") << QStringLiteral("EFilerError");
        QTest::newRow("missing end") << QStringLiteral("object R: TRoot\n Number = 1\n") << QStringLiteral("EFilerError");
        QTest::newRow("unterminated string") << QStringLiteral("object R: TRoot\n Text = 'abc\nend") << QStringLiteral("EFilerError");
        QTest::newRow("wrong value kind") << QStringLiteral("object R: TRoot\n Number = 'x'\nend") << QStringLiteral("EPropertyError");
    }

    void badDefinitionsFail()
    {
        QFETCH(QString, definition);
        QFETCH(QString, errorClass);
        TRoot root(nullptr);
        try {
            TReader::ReadRootComponent(&root, definition);
            // QFAIL records the failure and returns from the function; it does not throw, so the
            // handler below cannot swallow it.
            QFAIL("no error");
        } catch (const Exception &e) {
            QCOMPARE(QString::fromLatin1(e.ClassName()), errorClass);
        }
    }

    // A is complete and B already exists when its property Bad raises the error, so the root owns
    // two components. C is never reached, and neither fix-ups nor loading steps follow.
    void errorStopsReadingAndNoStepRuns()
    {
        TRoot root(nullptr);
        QVERIFY_THROWS_EXCEPTION(EPropertyError, TReader::ReadRootComponent(&root, QStringLiteral(
            "object R: TRoot\n object A: TThing\n end\n object B: TThing\n Bad = 1\n end\n object C: TThing\n end\nend")));
        // The components made so far stay owned by the root; none has loaded.
        QCOMPARE(root.ComponentCount(), 2);
        QVERIFY(!g_log.join(u'|').contains(u"loaded"_qs));
    }
};

QTEST_GUILESS_MAIN(tst_Reader)
#include "tst_reader.moc"
