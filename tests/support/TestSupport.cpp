/*
 * Makes what tests of the question store start from: banks of generated questions, a connection,
 * table and data source wired in code or written out as definition text, and recorders of reported
 * errors and of what a bound field shows. A TempBank writes its file in the constructor, and its
 * connection string leads a BankTable to that file. Errors reported to a component arrive in the
 * ErrorCollector through its handler, while ErrorOf catches what is thrown straight at it.
 */
#include "TestSupport.h"

#include "base/Exception.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace qbtest {

QString ErrorOf(const std::function<void()> &f)
{
    // Only an Exception becomes text; anything else f throws goes on to the caller.
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

BankQuestion SampleQuestion(int index, bool picture, bool longText, int pictureBytes)
{
    static const QString letters[] = {QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г")};
    const QString n = QString::number(index + 1);
    BankQuestion q;
    q.question = QStringLiteral("Питання %1: ").arg(n);
    if (longText) {
        // Adds whole sentences until there are at least 200 characters, then cuts to exactly 200,
        // so the text can end inside a word.
        while (q.question.size() < 200)
            q.question += QStringLiteral("Яка відповідь правильна для цього запитання? ");
        q.question.truncate(200);
    } else {
        q.question += QStringLiteral("Яка відповідь правильна?");
    }
    q.a = QStringLiteral("Варіант А %1").arg(n);
    q.b = QStringLiteral("Варіант Б %1").arg(n);
    q.c = QStringLiteral("Варіант В %1").arg(n);
    q.d = QStringLiteral("Варіант Г %1").arg(n);
    if (longText) {
        for (QString *s : {&q.a, &q.b, &q.c, &q.d})
            while (s->size() < 30)
                *s += u'.';
    }
    // The index wraps round the four letters: 5 % 4 = 1 gives the second one. It must not be
    // negative.
    q.answer = letters[index % 4];
    if (picture) {
        int side = 8;
        // For 1000 bytes the side goes 8, 12, 16, 20 and stops, as 20 * 20 * 3 = 1200. The side
        // stays a multiple of 4, so rows of 3-byte pixels need no padding in a bitmap.
        while (pictureBytes > 0 && side * side * 3 < pictureBytes)
            side += 4;
        q.picture = MakeBitmap24(side, side, [index](int x, int y) { return quint32((x * 7 + y * 13 + index) * 0x010203) & 0xFFFFFFu; });
    }
    return q;
}

TempBank::TempBank(int questions, int pictureEvery)
{
    m_path = m_dir.path() + QStringLiteral("/Питання.mdb");
    CreateBank(m_path, [questions, pictureEvery](int i, BankQuestion &out) {
        if (i >= questions)
            return false;
        // With pictureEvery 3 the indexes 0, 3, 6 get a picture. The test for more than 0 comes
        // first, so 0 never becomes a divisor.
        out = SampleQuestion(i, pictureEvery > 0 && i % pictureEvery == 0);
        return true;
    });
}

TempBank::TempBank(const std::vector<BankQuestion> &questions)
{
    m_path = m_dir.path() + QStringLiteral("/Питання.mdb");
    CreateBank(m_path, questions);
}

QString TempBank::ConnectionString(const QString &extra) const
{
    QString cs = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(m_path);
    if (!extra.isEmpty())
        cs += u';' + extra;
    return cs;
}

ErrorCollector::ErrorCollector()
    : TComponent(nullptr)
{
    // Both lists grow together, so the same index in each belongs to the same error until Clear
    // empties them.
    SetErrorHandler([this](const Exception &error, TComponent *) {
        m_messages << error.Message();
        m_classes << QString::fromLatin1(error.ClassName());
    });
}

void ErrorCollector::Clear()
{
    m_messages.clear();
    m_classes.clear();
}

BankTable::BankTable(const QString &connectionString, const QString &tableName)
{
    root.SetName(QStringLiteral("Form1"));
    connection = new TADOConnection(&root);
    connection->SetName(QStringLiteral("ADOConnection1"));
    connection->SetConnectionString(connectionString);
    connection->SetLoginPrompt(false);
    table = new TADOTable(&root);
    table->SetName(QStringLiteral("ADOTable1"));
    table->SetConnection(connection);
    table->SetTableName(tableName);
    source = new TDataSource(&root);
    source->SetName(QStringLiteral("DataSource1"));
    source->SetDataSet(table);
}

BankTable::BankTable(const TempBank &bank, const QString &tableName)
    : BankTable(bank.ConnectionString(), tableName)
{
}

void BankTable::Reopen()
{
    table->Close();
    table->Open();
}

QString StoreDefinition(const QString &connectionString, const QString &tableName, bool connected, bool active)
{
    // An apostrophe inside the text is doubled, so it's becomes 'it''s' and does not end the
    // quoted string early.
    auto quoted = [](QString s) { return u'\'' + s.replace(u'\'', QStringLiteral("''")) + u'\''; };
    auto flag = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    // One arg call fills in the four values at once, so a "%3" inside a connection string is kept
    // as it is; chained calls would take it for a place to fill.
    return QStringLiteral("object Root: TErrorCollector\n"
                          "  object ADOConnection1: TADOConnection\n"
                          "    Connected = %1\n"
                          "    ConnectionString = %2\n"
                          "    Mode = cmShareDenyNone\n"
                          "    Provider = 'Microsoft.Jet.OLEDB.4.0'\n"
                          "    Left = 72\n"
                          "    Top = 56\n"
                          "  end\n"
                          "  object DataSource1: TDataSource\n"
                          "    DataSet = ADOTable1\n"
                          "    Left = 176\n"
                          "    Top = 56\n"
                          "  end\n"
                          "  object ADOTable1: TADOTable\n"
                          "    Active = %3\n"
                          "    Connection = ADOConnection1\n"
                          "    CursorType = ctStatic\n"
                          "    TableName = %4\n"
                          "    Left = 128\n"
                          "    Top = 56\n"
                          "  end\n"
                          "end\n")
        .arg(flag(connected), quoted(connectionString), flag(active), quoted(tableName));
}

ShownField::ShownField(TDataSource *source, const QString &name) : link(nullptr)
{
    // Set before the link gets its field and source, so that a notice sent while attaching is
    // already counted in told.
    link.OnDataChange = [this] {
        shown = link.Field() ? link.Field()->AsString() : QString();
        ++told;
    };
    link.SetFieldName(name);
    link.SetDataSource(source);
}

// Members go in reverse order, so link outlives shown; detaching here keeps a late notice from
// writing to a string already destroyed.
ShownField::~ShownField() { link.SetDataSource(nullptr); }

} // namespace qbtest
