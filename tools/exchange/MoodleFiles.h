#pragma once

// The files of a Moodle XML document (<file encoding="base64">) taken out of
// the text the XML reader sees and decoded while the document is read, so
// that a picture is held once, as its bytes, and never past a cap: a
// device over the document that hands the XML reader "#N" in place of each
// file's content (N its number in the table here, the content's line
// breaks kept so that line numbers stay true).

#include <QIODevice>

#include <map>

class MoodleFiles : public QIODevice
{
public:
    MoodleFiles(QIODevice &document, qint64 maxFileBytes);

    // File `number`'s bytes, taken out of the table (empty when unknown).
    QByteArray Take(int number);
    // Lets go of the files not taken that come before the XML reader's
    // characterOffset(): those of questions it skipped.
    void DropBefore(qint64 characterOffset);
    // The number a <file> element's text names, or -1.
    static int NumberIn(const QString &elementText);
    // Why reading stopped early, or empty; and the line.
    QString Failure() const { return m_failure; }
    qint64 FailureLine() const { return m_failureLine; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class State { Text, Markup, Tag, Quoted, Comment, CData, Other, Content };
    void Process(const char *in, qint64 size);
    void Feed(char c);
    void DecodePending(bool last);
    void EndContent();
    void EndOf(const char *end, char c);
    void Emit(char c);
    void Fail(qint64 line, const QString &reason);

    struct File
    {
        qint64 offset = 0; // of its "#N" in what the XML reader is given
        QByteArray bytes;
    };

    QIODevice &m_document;
    qint64 m_max;
    QByteArray m_out; // for the XML reader, not yet read
    qsizetype m_outPos = 0;
    State m_state = State::Text;
    QByteArray m_markup; // the start of the markup after '<'
    char m_quote = 0;
    qint64 m_line = 1, m_contentLine = 0;
    QByteArray m_pending; // base64 characters not yet decoded
    QByteArray m_file;    // the file being decoded
    int m_number = -1;
    int m_next = 0;
    qint64 m_emitted = 0;
    std::map<int, File> m_files;
    QString m_failure;
    qint64 m_failureLine = 0;
};
