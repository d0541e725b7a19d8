// The random row edits.

#include "RandomRowEdit.h"

#include "store/jet/write/JetTableWriter.h"

#include <QRandomGenerator>

namespace {

// Keys picked among the first ones the table's autonumber gives.
constexpr int kKeysPicked = 30;

// Each draw advances the shared generator, so adding, dropping or reordering draws changes every
// later value made from the same seed.
QVariant RandomValue(QRandomGenerator &random, const DbColumnInfo &column)
{
    if (random.bounded(8) == 0)
        return QVariant();
    static const QString letters = QString::fromUtf8("Питання їє АБВГ abc 0123456789 ");
    const auto text = [&](int length) {
        QString t;
        for (int i = 0; i < length; ++i)
            t += letters.at(random.bounded(int(letters.size())));
        return t;
    };
    // bounded() excludes its upper limit, so the + 1 lets a text fill the column: a definedSize of
    // 50 gives lengths 0 to 50. Types not listed get null.
    switch (column.adoType) {
    case AdoType::VarWChar: return text(random.bounded(column.definedSize + 1));
    case AdoType::LongVarWChar: return text(random.bounded(6000));
    case AdoType::LongVarBinary: {
        static const int sizes[] = {0, 64, 4080, 4081, 8153, 20000};
        QByteArray bytes(sizes[random.bounded(6)], '\0');
        for (char &b : bytes)
            b = char(random.bounded(256));
        return bytes;
    }
    default: return QVariant();
    }
}

} // namespace

QString QuestionTable() { return QStringLiteral("Одна відповідь"); }

QStringList QuestionColumns()
{
    return {QStringLiteral("#"), QStringLiteral("Запитання"), QStringLiteral("А"), QStringLiteral("Б"),
            QStringLiteral("В"), QStringLiteral("Г"), QStringLiteral("Відповідь"), QStringLiteral("Малюнок")};
}

// The kind drawn sets the odds: 0 to 2 insert, 3 to 7 update, 8 and 9 delete.
void RandomRowEdit(JetTableWriter &writer, quint32 seed)
{
    QRandomGenerator random(seed);
    const QVector<DbColumnInfo> &columns = writer.Columns();
    const int key = writer.KeyColumns().first();
    const int kind = random.bounded(10);
    // Drawn for inserts too, though they don't use it. Rows numbered above 30 are never updated or
    // deleted here.
    const QVector<QVariant> keyValue{QVariant(qint64(1 + random.bounded(kKeysPicked)))};
    const std::optional<QVector<QVariant>> row = kind < 3 ? std::nullopt : writer.Find(keyValue);
    if (!row) {
        QVector<IDbRecordset::Assignment> values;
        // The key column gets no value, leaving its number to the table.
        for (int c = 0; c < columns.size(); ++c)
            if (c != key)
                values.push_back({c, RandomValue(random, columns.at(c))});
        writer.Insert(values);
    } else if (kind < 8) {
        QVector<IDbRecordset::Assignment> changes;
        for (int c = 0; c < columns.size(); ++c)
            if (c != key && random.bounded(2))
                changes.push_back({c, RandomValue(random, columns.at(c))});
        // When no column was drawn, the first one that isn't the key is set to null, so an update
        // carries at least one assignment.
        if (changes.isEmpty())
            changes.push_back({key == 0 ? 1 : 0, QVariant()});
        writer.Update(keyValue, changes, *row);
    } else {
        writer.Delete(keyValue);
    }
}
