#pragma once

// The answers of quizbank-jet-reader (the stream JetProtocol.h describes),
// read with every step bounds-checked: the names of the tables, a table's
// columns and rows (read into a Snapshot) and the long values read on demand. An answer that is
// incomplete, not understood or the reader's own failure raises
// EOleException with a message naming the file.

#include "store/db/DbInterfaces.h"
#include "store/snapshot/Snapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <exception>
#include <limits>
#include <memory>
#include <vector>

// One table as a dump answer gives it, read into a Snapshot as the answer
// arrives: the answer is never held whole, only the record still arriving.
// Cells hold numbers as whole numbers (booleans, integers) or reals (money,
// floats, dates as the file's days), text as text (also a replication id
// in its braced form and a numeric that is no number), binary as byte
// data; a long value left in the file is a lazy cell whose locator is the
// reference to give the reader. JetShownValue turns a cell's value into
// the value the table gives.
class JetTableReader
{
public:
    // cellLimit: the most cells the rows may hold. A cell of the snapshot
    // takes more memory than a null takes in the answer, so the answer's own
    // limit alone does not bound the rows' memory.
    explicit JetTableReader(const QString &path, qint64 cellLimit = std::numeric_limits<qint64>::max());
    ~JetTableReader();
    JetTableReader(const JetTableReader &) = delete;
    JetTableReader &operator=(const JetTableReader &) = delete;

    // The next bytes of the answer: every record they complete is read. The
    // first fault found is kept (later bytes are ignored) for Finish.
    void Feed(QByteArrayView bytes);
    // After the whole answer: raises the first fault, or for an answer
    // that stopped before its end.
    void Finish();

    const QVector<DbColumnInfo> &Columns() const { return m_columns; }
    // The file's type code of each column.
    const QVector<int> &Types() const { return m_types; }
    // The rows read, keyed by their place; after Finish.
    std::unique_ptr<Snapshot> TakeRows();

private:
    bool ReadRecord();
    void ReadColumns();
    void ReadRow();

    QString m_path;
    qint64 m_cellLimit;
    QByteArray m_pending; // bytes of the record still arriving
    qsizetype m_pos = 0;
    enum class Stage { Start, Columns, Rows, Done, Failed } m_stage = Stage::Start;
    std::exception_ptr m_fault;
    QVector<DbColumnInfo> m_columns;
    QVector<int> m_types;
    std::unique_ptr<Snapshot> m_rows;
    std::vector<Snapshot::Cell> m_row;
};

// The value a table gives for a cell of a column of the file's type code,
// from the value the snapshot holds.
QVariant JetShownValue(int type, const QVariant &held);

// The cell the snapshot holds for a value in the form JetShownValue gives
// (a row as the writer wrote it), its bytes in rows' arena.
Snapshot::Cell JetHeldCell(Snapshot &rows, int type, const QVariant &shown);

// The user tables of a "tables" answer.
QStringList JetParseTables(const QByteArray &answer, const QString &path);

// The values of a "blobs" answer, one for each reference asked for, whose
// lengths were given; a value of another length is a damaged file.
QVector<QByteArray> JetParseBlobs(const QByteArray &answer, const QString &path, const QVector<quint32> &lengths);
