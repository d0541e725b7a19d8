// Bank creation: the question table written into a temporary file, then
// published under its name.

#include "NewBank.h"
#include "SqliteHandle.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QtEndian>


namespace {

// Appends the bytes in little-endian order whatever the machine's own order, as the bitmap headers
// in MakeBitmap24 need.
void PutLe16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

void PutLe32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

void WriteBank(const QString &file, const BankRowSource &rows)
{
    SqliteHandle db;
    try {
        db = SqliteHandle::Open(file, SqliteOpenMode::Fresh);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Cannot create the bank: %1").arg(e.Message()));
    }
    // Both settings give up crash recovery for speed, which is bearable because the file is a
    // temporary one that gets its real name only when complete. They come before the transaction,
    // as SQLite does not change them inside one.
    SqliteExec(db.get(), "PRAGMA journal_mode = OFF");
    SqliteExec(db.get(), "PRAGMA synchronous = OFF");
    SqliteTransaction txn(db.get());
    const QStringList cols = QuestionColumnNames();
    const QString table = SqliteQuoteIdentifier(QuestionTableName());
    {
        // The one arg() call fills all the places in a single pass, so a percent sign in a name is
        // not taken for another place. SQLite does not enforce the 255 of VARCHAR(255); the cuts
        // below do.
        const QString create = QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY AUTOINCREMENT, %3 TEXT, %4 VARCHAR(255), "
                                              "%5 VARCHAR(255), %6 VARCHAR(255), %7 VARCHAR(255), %8 VARCHAR(255), %9 BLOB)")
                                   .arg(table, SqliteQuoteIdentifier(cols[0]), SqliteQuoteIdentifier(cols[1]),
                                        SqliteQuoteIdentifier(cols[2]), SqliteQuoteIdentifier(cols[3]),
                                        SqliteQuoteIdentifier(cols[4]), SqliteQuoteIdentifier(cols[5]),
                                        SqliteQuoteIdentifier(cols[6]), SqliteQuoteIdentifier(cols[7]));
        SqliteStatement st(db.get(), create);
        st.Step();
    }
    {
        QStringList names;
        // Starts at 1 to leave out the number column, which SQLite fills itself. The remaining
        // seven names match ?1 to ?7 in order.
        for (int i = 1; i < cols.size(); ++i)
            names << SqliteQuoteIdentifier(cols[i]);
        SqliteStatement st(db.get(), QStringLiteral("INSERT INTO %1 (%2) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
                                         .arg(table, names.join(QStringLiteral(", "))));
        auto text = [&st](int i, const QString &s) {
            if (s.isEmpty())
                st.BindNull(i);
            else
                st.BindText(i, s);
        };
        BankQuestion q;
        // Rows are pulled with a rising index until the source returns false; an empty source
        // function gives a bank without questions.
        for (int i = 0; rows && rows(i, q); ++i) {
            text(1, q.question);
            text(2, q.a.left(255));
            text(3, q.b.left(255));
            text(4, q.c.left(255));
            text(5, q.d.left(255));
            text(6, q.answer.left(255));
            if (q.picture.isEmpty())
                st.BindNull(7);
            else
                st.BindBlob(7, q.picture);
            st.Step();
            // A statement must be reset before its parameters can be bound again.
            st.Reset();
            // Clears the question, so that a field the source leaves unset, such as the picture,
            // is not carried over from the row before.
            q = BankQuestion();
        }
    }
    // Building the index after the inserts sorts the numbers once instead of updating a second
    // b-tree for each row.
    IndexQuestionNumbers(db.get());
    txn.Commit();
    // Closed here so that the file is complete before CreateBank syncs and links it.
    db.Close();
}

} // namespace

// Makes an index with one entry per question, far smaller than the table with its texts and
// pictures. It can be called again, as an existing index is kept, and it does nothing when the
// table or its number column is missing.
void IndexQuestionNumbers(sqlite3 *db, const QString &schema)
{
    const QString table = QuestionTableName();
    const QString number = QuestionColumnNames().constFirst();
    const QString quotedSchema = SqliteQuoteIdentifier(schema);
    {
        SqliteStatement st(db, QStringLiteral("SELECT 1 FROM pragma_table_info(?1, ?2) WHERE name = ?3"));
        st.BindText(1, table);
        st.BindText(2, schema);
        st.BindText(3, number);
        if (!st.Step())
            return;
    }
    // The rows' numbers once more, in a b-tree of their own.
    SqliteStatement st(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1.%2 ON %3 (%4)")
                               .arg(quotedSchema, SqliteQuoteIdentifier(table + QStringLiteral(": ") + number),
                                    SqliteQuoteIdentifier(table), SqliteQuoteIdentifier(number)));
    st.Step();
}

QString QuestionTableName() { return QStringLiteral("Одна відповідь"); }

// The order matters: WriteBank and IndexQuestionNumbers pick the columns by position, with the
// number first. The letters are Cyrillic, and a Latin look-alike would name another column.
QStringList QuestionColumnNames()
{
    return {QStringLiteral("#"), QStringLiteral("Запитання"), QStringLiteral("А"), QStringLiteral("Б"),
            QStringLiteral("В"), QStringLiteral("Г"), QStringLiteral("Відповідь"), QStringLiteral("Малюнок")};
}

void CreateBank(const QString &path, const BankRowSource &rows)
{
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        throw Exception(QStringLiteral("The file '%1' exists already; it is left as it is").arg(target.absoluteFilePath()));
    const QString dir = target.absolutePath();
    if (!QDir().mkpath(dir))
        throw Exception(QStringLiteral("Cannot create the folder '%1'").arg(dir));

    PublishedFile bank(target.absoluteFilePath(), 0600);
    bank.File().close(); // SQLite writes it
    WriteBank(bank.TemporaryPath(), rows);
    if (!bank.Publish(PublishedFile::Replace::Never))
        throw Exception(QStringLiteral("The file '%1' exists already; it is left as it is").arg(target.absoluteFilePath()));
}

void CreateBank(const QString &path, const std::vector<BankQuestion> &questions)
{
    // The list is captured by reference, which is enough because the rows are all read before this
    // call returns.
    CreateBank(path, [&questions](int i, BankQuestion &out) {
        if (size_t(i) >= questions.size())
            return false;
        out = questions[size_t(i)];
        return true;
    });
}

QByteArray MakeBitmap24(int width, int height, const std::function<quint32(int x, int y)> &colour)
{
    // Rows are rounded up to whole 32-bit words: a width of 3 takes 72 bits, so (72 + 31) / 32 = 3
    // words, or 12 bytes, of which 3 are padding.
    const int stride = ((width * 24 + 31) / 32) * 4;
    const quint32 imageSize = quint32(stride) * quint32(height);
    QByteArray b;
    b.reserve(int(54 + imageSize));
    b.append("BM", 2);
    PutLe32(b, 54 + imageSize);
    PutLe16(b, 0);
    PutLe16(b, 0);
    // The pixels start after the 14-byte file header and the 40-byte info header.
    PutLe32(b, 54);
    PutLe32(b, 40);
    PutLe32(b, quint32(width));
    // A positive height tells readers that the rows run bottom-up, as the loop below writes them.
    PutLe32(b, quint32(height));
    PutLe16(b, 1);
    PutLe16(b, 24);
    PutLe32(b, 0);
    PutLe32(b, imageSize);
    PutLe32(b, 3780); // 96 pixels per inch
    PutLe32(b, 3780);
    PutLe32(b, 0);
    PutLe32(b, 0);
    // Rows bottom-up, blue-green-red, each padded to 4 bytes.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            // The colour is 0xRRGGBB with y counted from the top, so the low byte, blue, goes out
            // first.
            const quint32 rgb = colour(x, y);
            b.append(char(rgb & 0xff));
            b.append(char((rgb >> 8) & 0xff));
            b.append(char((rgb >> 16) & 0xff));
        }
        for (int p = width * 3; p < stride; ++p)
            b.append('\0');
    }
    return b;
}

// Each answer is the letter of the right choice, as in the column names: for 7 × 8 it is Б, the
// second choice, 56. The picture is set through back(), so the flag question must stay last.
std::vector<BankQuestion> DemoQuestions()
{
    std::vector<BankQuestion> q = {
        {QStringLiteral("Яка річка є найдовшою в Україні?"), QStringLiteral("Дніпро"), QStringLiteral("Дністер"),
         QStringLiteral("Південний Буг"), QStringLiteral("Десна"), QStringLiteral("А"), {}},
        {QStringLiteral("Хто є автором поеми «Енеїда», першого твору нової української літератури?"),
         QStringLiteral("Тарас Шевченко"), QStringLiteral("Іван Котляревський"), QStringLiteral("Григорій Сковорода"),
         QStringLiteral("Іван Франко"), QStringLiteral("Б"), {}},
        {QStringLiteral("Скільки буде 7 × 8?"), QStringLiteral("54"), QStringLiteral("56"), QStringLiteral("58"),
         QStringLiteral("64"), QStringLiteral("Б"), {}},
        {QStringLiteral("Яка хімічна формула води?"), QStringLiteral("CO₂"), QStringLiteral("H₂O₂"), QStringLiteral("H₂O"),
         QStringLiteral("NaCl"), QStringLiteral("В"), {}},
        {QStringLiteral("У якому році Україна проголосила незалежність?"), QStringLiteral("1989"), QStringLiteral("1990"),
         QStringLiteral("1996"), QStringLiteral("1991"), QStringLiteral("Г"), {}},
        {QStringLiteral("Яка планета Сонячної системи найбільша?"), QStringLiteral("Юпітер"), QStringLiteral("Сатурн"),
         QStringLiteral("Земля"), QStringLiteral("Нептун"), QStringLiteral("А"), {}},
        {QStringLiteral("Яке місто є столицею України?"), QStringLiteral("Львів"), QStringLiteral("Харків"),
         QStringLiteral("Київ"), QStringLiteral("Одеса"), QStringLiteral("В"), {}},
        {QStringLiteral("Прапор якої країни зображено на малюнку?"), QStringLiteral("Швеції"), QStringLiteral("України"),
         QStringLiteral("Румунії"), QStringLiteral("Колумбії"), QStringLiteral("Б"), {}},
    };
    // Blue over yellow.
    q.back().picture = MakeBitmap24(60, 40, [](int, int y) { return y < 20 ? 0x0057B7u : 0xFFD700u; });
    return q;
}
