#pragma once

// What a question format is to export and import: its name, how its files
// are told by their first bytes, its writer and its reader. Each format
// defines one `QuestionFormat` in its own file, and FormatTable.cpp lists
// them all; the commands reach the formats only through the table
// (FormatDetect.h).

#include "Question.h"

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// What export hands a format's writer.
struct ExportTarget
{
    QFile &file;  // the output, open for writing
    QString path; // where `file` is, for a format its library writes whole (after closing `file`)
    // For a format that takes --separator: the character between fields.
    QChar separator = u',';
    // For a format that takes --pictures: stores a question's PNG picture and
    // gives the name to write for it; empty when pictures are not written.
    std::function<QString(const Question &question, const QByteArray &png)> savePicture;
};

// What import hands a format's reader.
struct ImportSource
{
    QFile &file;    // the input, open for reading
    QString path;   // where `file` is, for a format its library reads whole (after closing `file`)
    QString where;  // the file's name in messages
    QString folder; // the file's folder, against which the pictures it names are found
};

// The first bytes of a file whose format is to be told, also as text (UTF-8,
// without a byte-order mark) and that text trimmed.
struct FileHead
{
    QByteArray bytes;
    QString text;
    QString trimmed;
};

// A format's answer about a file's first bytes: not this format; this
// format; or no question format at all (markup other than Moodle's is none
// of the text formats either).
enum class Recognition { NotThis, This, NoFormat };

struct QuestionFormat
{
    const char *name;                 // "moodle": --format's value and the name in messages
    std::vector<const char *> aliases; // other spellings --format takes, lower case
    // Formats are tried on a file's first bytes lowest first: a signature,
    // then markup, then the shape of the lines, the loosest last.
    int recognitionOrder;
    Recognition (*recognize)(const FileHead &head);
    // Throws FormatError.
    std::unique_ptr<QuestionWriter> (*makeWriter)(const ExportTarget &target);
    // Throws FormatError for a broken file.
    void (*read)(const ImportSource &source, const ImportHandler &handler);
    bool takesSeparator = false;     // export's --separator
    bool takesPictureFolder = false; // export's --pictures
};
