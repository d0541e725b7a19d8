#pragma once

// The text of a question file, checked the one way every reader checks it:
// UTF-8 without NUL bytes, else refused with the line. TextLines gives the
// lines of a line-based file (GIFT, Aiken) one by one from large blocks,
// within a bounded buffer, a byte-order mark at the start left out.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

class QIODevice;

// Why `bytes` cannot be a question's text (not UTF-8, or a NUL byte in
// it); empty when it can, and `text` then holds it.
QString DecodeText(QByteArrayView bytes, QString &text);

class TextLines
{
public:
    TextLines(QIODevice &in, const QString &where, qsizetype maxLineBytes = qsizetype(16) << 20);

    // The next line without its end ("\n", "\r\n"); false at the end of the
    // input. Throws FormatError naming the line when it is longer than the
    // limit or not text.
    bool Next(QString &line);
    // The number of the line Next gave last, from 1.
    int Number() const { return m_number; }
    // "<where> line N"
    QString Place(int line) const;

private:
    bool Fill();

    QIODevice &m_in;
    QString m_where;
    qsizetype m_max;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_first = true;
    bool m_end = false;
    int m_number = 0;
};
