/*
 * Writes questions as a QTI 2.1 zip package and reads such packages back. The writer puts one item
 * file and perhaps a picture for each question into a temporary folder while the manifest grows
 * beside them; the zip itself is made only in Finish, which must come last. The reader checks the
 * manifest's whole item list, then reads the items in turn under one shared pixel budget. A
 * question the bank cannot hold goes to handler.skip, while a damaged package throws FormatError.
 * kQtiFormat at the end offers both directions together with a test on a file's first bytes.
 */
#include "QtiFormat.h"

#include "QuestionFormat.h"
#include "HtmlPlainText.h"
#include "HtmlText.h"
#include "XmlInput.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QSet>
#include <QXmlStreamWriter>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

const QString kQtiNamespace = QStringLiteral("http://www.imsglobal.org/xsd/imsqti_v2p1");
const QString kManifestNamespace = QStringLiteral("http://www.imsglobal.org/xsd/imscp_v1p1");
// The type the writer gives its items. ReadQti compares a shorter prefix, so it takes items of
// other 2.x versions too.
const QString kItemType = QStringLiteral("imsqti_item_xmlv2p1");

// Discarding closes an archive without writing changes, so a throw in the middle of Finish leaves
// no half-made package. After a successful zip_close the handle must be released, as the archive
// is gone by then.
struct ZipCloser
{
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

QString ZipMessage(zip_t *z)
{
    return QString::fromLocal8Bit(zip_strerror(z));
}

// For zip_open, which on failure returns a code and no archive to ask. The text is copied before
// zip_error_fini, because the error object may own the string.
QString ZipMessage(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Text with its line breaks as <br/> elements.
void WriteText(QXmlStreamWriter &xml, const QString &text)
{
    const QStringList lines = NormalizeLineBreaks(text).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // A break goes before each line but the first: "a", an empty line and "b" become a, two
        // <br/> and b, so empty lines survive.
        if (i)
            xml.writeEmptyElement(QStringLiteral("br"));
        if (!lines[i].isEmpty())
            xml.writeCharacters(lines[i]);
    }
}

// Write may be called any number of times, then Finish once. Between the calls the manifest stays
// open inside <resources>, and m_entries collects what Finish has to pack.
class QtiWriter : public QuestionWriter
{
public:
    explicit QtiWriter(const QString &zipPath) : m_zipPath(zipPath)
    {
        // The images folder is made up front, since QFile does not create missing folders when
        // Write opens a picture.
        if (!m_temp.isValid() || !QDir(m_temp.path()).mkpath(QStringLiteral("images")))
            throw FormatError{QStringLiteral("Cannot make a temporary folder: %1").arg(m_temp.errorString())};
        m_manifestFile.setFileName(m_temp.filePath(QStringLiteral("imsmanifest.xml")));
        if (!m_manifestFile.open(QIODevice::WriteOnly))
            throw FormatError{QStringLiteral("Cannot write '%1': %2").arg(m_manifestFile.fileName(), m_manifestFile.errorString())};
        m_manifest.setDevice(&m_manifestFile);
        m_manifest.setAutoFormatting(true);
        m_manifest.writeStartDocument();
        m_manifest.writeDefaultNamespace(kManifestNamespace);
        m_manifest.writeStartElement(kManifestNamespace, QStringLiteral("manifest"));
        m_manifest.writeAttribute(QStringLiteral("identifier"), QStringLiteral("quizbank-export"));
        m_manifest.writeStartElement(kManifestNamespace, QStringLiteral("metadata"));
        m_manifest.writeTextElement(kManifestNamespace, QStringLiteral("schema"), QStringLiteral("QTIv2.1 Package"));
        m_manifest.writeTextElement(kManifestNamespace, QStringLiteral("schemaversion"), QStringLiteral("1.0.0"));
        m_manifest.writeEndElement();
        m_manifest.writeEmptyElement(kManifestNamespace, QStringLiteral("organizations"));
        // Left open on purpose: each Write adds a <resource> here, and Finish closes this element
        // and <manifest>.
        m_manifest.writeStartElement(kManifestNamespace, QStringLiteral("resources"));
    }

    // Writes the picture, then the item, then the manifest entry. Nothing goes into the zip yet,
    // and a file that cannot be written throws. The question must have a valid answer, because its
    // index picks the correct response.
    WriteOutcome Write(const Question &question, const QByteArray &png) override
    {
        const QString unfit = UnfitCharactersProblem(question);
        // Characters that do not fit are taken out and the loss is told in the notes, so the
        // question is still exported.
        const Question q = unfit.isEmpty() ? question : WithoutUnfitCharacters(question);
        // QTI's XHTML has no style to keep them by.
        QStringList notes;
        if (!unfit.isEmpty())
            notes << unfit;
        if (HtmlCollapsesSpaces(q.text) || std::any_of(q.options.begin(), q.options.end(), HtmlCollapsesSpaces))
            notes << QStringLiteral("runs of spaces, spaces at the ends of lines and tabs show as one space in QTI players");
        const int right = AnswerIndex(q.answer);
        Q_ASSERT(right >= 0);
        // Two questions of one number get their own files.
        QString id = QStringLiteral("q%1").arg(q.number);
        // Three questions numbered 7 become q7, q7-2 and q7-3. The id also names the files, so a
        // repeated one would overwrite the earlier question.
        for (int n = 2; m_ids.contains(id); ++n)
            id = QStringLiteral("q%1-%2").arg(q.number).arg(n);
        m_ids.insert(id);
        const QString itemName = id + QStringLiteral(".xml");
        const QString imageName = QStringLiteral("images/") + id + QStringLiteral(".png");
        if (!png.isEmpty()) {
            QFile image(m_temp.filePath(imageName));
            if (!image.open(QIODevice::WriteOnly) || image.write(png) != png.size())
                throw FormatError{QStringLiteral("Cannot write '%1': %2").arg(image.fileName(), image.errorString())};
            // Listed under the same relative name for the temporary folder, the zip and the item's
            // <img>.
            m_entries << imageName;
        }
        QFile item(m_temp.filePath(itemName));
        if (!item.open(QIODevice::WriteOnly))
            throw FormatError{QStringLiteral("Cannot write '%1': %2").arg(item.fileName(), item.errorString())};
        QXmlStreamWriter xml(&item);
        // Indentation would put white space into the mixed text of the paragraphs and choices, and
        // so change what is shown.
        xml.setAutoFormatting(false);
        xml.writeStartDocument();
        xml.writeDefaultNamespace(kQtiNamespace);
        xml.writeStartElement(kQtiNamespace, QStringLiteral("assessmentItem"));
        xml.writeAttribute(QStringLiteral("identifier"), id);
        // The number is kept in the title for people and other programs; ReadItem does not take it
        // back from there.
        xml.writeAttribute(QStringLiteral("title"), QString::number(q.number));
        xml.writeAttribute(QStringLiteral("adaptive"), QStringLiteral("false"));
        xml.writeAttribute(QStringLiteral("timeDependent"), QStringLiteral("false"));
        xml.writeStartElement(kQtiNamespace, QStringLiteral("responseDeclaration"));
        xml.writeAttribute(QStringLiteral("identifier"), QStringLiteral("RESPONSE"));
        xml.writeAttribute(QStringLiteral("cardinality"), QStringLiteral("single"));
        xml.writeAttribute(QStringLiteral("baseType"), QStringLiteral("identifier"));
        xml.writeStartElement(kQtiNamespace, QStringLiteral("correctResponse"));
        // Has to equal the identifier of one simpleChoice below; both come from LatinLetters by
        // the same index.
        xml.writeTextElement(kQtiNamespace, QStringLiteral("value"), LatinLetters()[size_t(right)]);
        xml.writeEndElement();
        xml.writeEndElement();
        // RESPONSE and SCORE are the names that the match_correct template at the end of the item
        // works with, so they cannot be changed freely.
        xml.writeStartElement(kQtiNamespace, QStringLiteral("outcomeDeclaration"));
        xml.writeAttribute(QStringLiteral("identifier"), QStringLiteral("SCORE"));
        xml.writeAttribute(QStringLiteral("cardinality"), QStringLiteral("single"));
        xml.writeAttribute(QStringLiteral("baseType"), QStringLiteral("float"));
        xml.writeEndElement();
        xml.writeStartElement(kQtiNamespace, QStringLiteral("itemBody"));
        xml.writeStartElement(kQtiNamespace, QStringLiteral("p"));
        WriteText(xml, q.text);
        xml.writeEndElement();
        if (!png.isEmpty()) {
            xml.writeStartElement(kQtiNamespace, QStringLiteral("p"));
            xml.writeEmptyElement(kQtiNamespace, QStringLiteral("img"));
            // Item files lie at the root of the package, so the name inside the package is also
            // the right relative path.
            xml.writeAttribute(QStringLiteral("src"), imageName);
            // XHTML requires an alt attribute on an image, even an empty one.
            xml.writeAttribute(QStringLiteral("alt"), QString());
            xml.writeEndElement();
        }
        xml.writeStartElement(kQtiNamespace, QStringLiteral("choiceInteraction"));
        xml.writeAttribute(QStringLiteral("responseIdentifier"), QStringLiteral("RESPONSE"));
        // Keeps the options in the bank's order, which texts that refer to an option by its letter
        // rely on.
        xml.writeAttribute(QStringLiteral("shuffle"), QStringLiteral("false"));
        xml.writeAttribute(QStringLiteral("maxChoices"), QStringLiteral("1"));
        for (int i = 0; i < 4; ++i) {
            xml.writeStartElement(kQtiNamespace, QStringLiteral("simpleChoice"));
            xml.writeAttribute(QStringLiteral("identifier"), LatinLetters()[size_t(i)]);
            WriteText(xml, q.options[size_t(i)]);
            xml.writeEndElement();
        }
        xml.writeEndElement(); // choiceInteraction
        xml.writeEndElement(); // itemBody
        // The standard template compares RESPONSE with the declared correct response and sets
        // SCORE to 1 or 0, so the item needs no rules of its own.
        xml.writeEmptyElement(kQtiNamespace, QStringLiteral("responseProcessing"));
        xml.writeAttribute(QStringLiteral("template"),
                           QStringLiteral("http://www.imsglobal.org/question/qti_v2p1/rptemplates/match_correct"));
        xml.writeEndElement();
        xml.writeEndDocument();
        // Flushing here brings a full disk or another write error to light while it can still be
        // thrown; the destructor of QFile would close the file without telling.
        if (xml.hasError() || !item.flush())
            throw FormatError{QStringLiteral("Cannot write '%1': %2").arg(item.fileName(), item.errorString())};
        // Added once the file is complete. A question with a picture thus puts the picture before
        // its item in the list.
        m_entries << itemName;

        m_manifest.writeStartElement(kManifestNamespace, QStringLiteral("resource"));
        m_manifest.writeAttribute(QStringLiteral("identifier"), id);
        m_manifest.writeAttribute(QStringLiteral("type"), kItemType);
        m_manifest.writeAttribute(QStringLiteral("href"), itemName);
        m_manifest.writeEmptyElement(kManifestNamespace, QStringLiteral("file"));
        m_manifest.writeAttribute(QStringLiteral("href"), itemName);
        if (!png.isEmpty()) {
            m_manifest.writeEmptyElement(kManifestNamespace, QStringLiteral("file"));
            m_manifest.writeAttribute(QStringLiteral("href"), imageName);
        }
        m_manifest.writeEndElement();
        return {WriteOutcome::Written, notes.join(QStringLiteral("; "))};
    }

    // Completes the manifest and packs the temporary folder into the zip. It ends the elements the
    // constructor left open, so it can run only once and no Write may follow.
    void Finish() override
    {
        m_manifest.writeEndElement(); // resources
        m_manifest.writeEndElement(); // manifest
        m_manifest.writeEndDocument();
        if (m_manifest.hasError() || !m_manifestFile.flush())
            throw FormatError{QStringLiteral("Cannot write the manifest: %1").arg(m_manifestFile.errorString())};
        // The zip library reads the manifest by its path, so everything must be on disk before
        // packing starts.
        m_manifestFile.close();

        int code = 0;
        // ZIP_TRUNCATE ignores what an existing file holds. The new contents are written in
        // zip_close, so a failure before that leaves the old file as it was.
        ZipHandle z(zip_open(QFile::encodeName(m_zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
        if (!z)
            throw FormatError{QStringLiteral("Cannot write '%1': %2").arg(m_zipPath, ZipMessage(code))};
        QStringList all = QStringList{QStringLiteral("imsmanifest.xml")} + m_entries;
        for (const QString &name : all) {
            // Only describes the file, from offset 0 to its end; the bytes are read during
            // zip_close. The temporary folder must therefore last until then.
            zip_source_t *source =
                zip_source_file(z.get(), QFile::encodeName(m_temp.filePath(name)).constData(), 0, -1);
            // Once added, the source belongs to the archive. If adding fails it is still ours and
            // has to be freed, after the message has been fetched.
            if (!source || zip_file_add(z.get(), name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
                const QString message = ZipMessage(z.get());
                if (source)
                    zip_source_free(source);
                throw FormatError{QStringLiteral("Cannot write '%1': %2").arg(m_zipPath, message)};
            }
        }
        // On failure the archive stays open, so its message can still be read and ZipCloser
        // discards it. On success zip_close has freed it, and the handle must let go without a
        // second close.
        if (zip_close(z.get()) != 0)
            throw FormatError{QStringLiteral("Cannot write '%1': %2").arg(m_zipPath, ZipMessage(z.get()))};
        (void)z.release();
    }

private:
    QString m_zipPath;
    // Declared before the manifest file, so it is destroyed after it: the file is closed by the
    // time the folder is removed.
    QTemporaryDir m_temp;
    QFile m_manifestFile;
    QXmlStreamWriter m_manifest;
    // Names relative to both the temporary folder and the zip, in the order of packing; the
    // manifest is not among them.
    QStringList m_entries;
    QSet<QString> m_ids;
};

// ---------------------------------------------------------------------------
// Reading

class Package
{
public:
    // ZIP_CHECKCONS makes the library compare the archive's headers with each other and refuse it
    // when they disagree, so a cut-off file fails here.
    Package(const QString &path, qint64 maxEntry) : m_path(path), m_max(maxEntry)
    {
        int code = 0;
        m_zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
        if (!m_zip)
            throw FormatError{QStringLiteral("%1: not a complete zip package: %2").arg(path, ZipMessage(code))};
    }

    bool Has(const QString &name) const
    {
        // The whole name must match, upper and lower case included, as no flag loosens the
        // comparison.
        return zip_name_locate(m_zip.get(), name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
    }

    // Returns the whole entry or throws: for a missing name, a size over the limit, or data
    // shorter or longer than the size the archive declares.
    QByteArray Read(const QString &name) const
    {
        const zip_int64_t index = zip_name_locate(m_zip.get(), name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
        if (index < 0)
            throw FormatError{QStringLiteral("%1: the package has no '%2'").arg(m_path, name)};
        zip_stat_t st;
        zip_stat_init(&st);
        // The library marks the fields it could fill in; without the size bit st.size means
        // nothing.
        if (zip_stat_index(m_zip.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw FormatError{QStringLiteral("%1: '%2' cannot be read: %3").arg(m_path, name, ZipMessage(m_zip.get()))};
        // Compared before the buffer is allocated, so an entry that declares a huge size costs no
        // memory. The shift turns bytes into MiB: 67108864 >> 20 is 64.
        if (st.size > zip_uint64_t(m_max))
            throw FormatError{QStringLiteral("%1: '%2' is larger than %3 MiB").arg(m_path, name).arg(m_max >> 20)};
        zip_file_t *f = zip_fopen_index(m_zip.get(), zip_uint64_t(index), 0);
        if (!f)
            throw FormatError{QStringLiteral("%1: '%2' cannot be read: %3").arg(m_path, name, ZipMessage(m_zip.get()))};
        // May stay uninitialized, because the loop either fills all of it or the entry is refused.
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        qint64 done = 0;
        while (done < bytes.size()) {
            // One call may give fewer bytes than asked for, hence the loop; 0 is the end and a
            // negative value an error.
            const zip_int64_t n = zip_fread(f, bytes.data() + done, zip_uint64_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        char extra;
        // One byte beyond the declared size shows that the entry holds more than it says; it is
        // then refused, not cut.
        const bool more = zip_fread(f, &extra, 1) > 0;
        // Copied before zip_fclose, which frees the handle the text belongs to.
        const QString error = QString::fromLocal8Bit(zip_file_strerror(f));
        const bool failed = done != bytes.size() || more;
        zip_fclose(f);
        if (failed)
            throw FormatError{QStringLiteral("%1: '%2' cannot be read: %3").arg(m_path, name, error)};
        return bytes;
    }

private:
    QString m_path;
    qint64 m_max;
    ZipHandle m_zip;
};

// A path inside the package, relative to `base` (the item's folder);
// empty when it leads out of the package.
QString Resolve(const QString &base, const QString &href)
{
    QString h = href;
    // Addresses with a scheme and rooted paths do not name a place relative to the item.
    if (h.contains(QStringLiteral("://")) || h.startsWith(u'/'))
        return QString();
    // With base "items", "../images/a.png" becomes "images/a.png", while "../../a.png" becomes
    // "../a.png" and is refused below. cleanPath folds inner "..", so one that leads out is left
    // at the front.
    const QString clean = QDir::cleanPath(base.isEmpty() ? h : base + u'/' + h);
    if (clean.startsWith(QStringLiteral("..")) || clean.startsWith(u'/'))
        return QString();
    return clean;
}

// The pictures of one import: each of at most kMaxPixels, and all of them
// together of at most a budget that grows with the package's size, so that
// a small package cannot fill a bank with large pictures (a picture is
// stored as a bitmap, 3 bytes a pixel).
class PixelBudget
{
public:
    // 64 × 1048576 = 67108864 pixels, for instance 8192 × 8192; at 3 bytes each that makes a
    // bitmap of 192 MiB.
    static constexpr qint64 kMaxPixels = qint64(64) << 20;
    static constexpr qint64 kPixelsPerPackageByte = 256;

    // The fixed part lets even a tiny package show one picture of the largest size. A package of 1
    // MiB gets 67108864 + 256 × 1048576 = 335544320 pixels, as many as five such pictures.
    explicit PixelBudget(qint64 packageBytes) : m_left(kMaxPixels + kPixelsPerPackageByte * packageBytes) {}

    // Why the picture is refused, or empty when it is taken.
    QString Take(const QByteArray &picture)
    {
        QBuffer buffer;
        buffer.setData(picture);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Asks for the dimensions without decoding the picture, so an oversized one is refused
        // before its pixels take memory.
        const QSize size = reader.size();
        if (!size.isValid())
            return QString(); // not a picture the bank reads; the import says so
        // Widened before multiplying: 65536 × 65536 is 4294967296, too much for a 32-bit int.
        const qint64 pixels = qint64(size.width()) * size.height();
        if (pixels > kMaxPixels)
            return QStringLiteral("a picture of %1 × %2 pixels, more than %3 million").arg(size.width()).arg(size.height()).arg(kMaxPixels >> 20);
        if (pixels > m_left)
            return QStringLiteral("the pictures of this package, %1 × %2 pixels here, exceed what a package of its size may show "
                                  "(%3 pixels for each of its bytes)")
                .arg(size.width())
                .arg(size.height())
                .arg(kPixelsPerPackageByte);
        // Charged only when the picture is accepted; the budget is never given back during the
        // import.
        m_left -= pixels;
        return QString();
    }

private:
    qint64 m_left;
};

// An item body's content as it is read: the HTML of its text (the prompt
// included), the pictures, the interactions and what the bank has no place
// for.
struct Body
{
    QString html;
    QStringList images;
    // Counts interactions of every kind, those inside feedback too; ReadItem demands exactly one.
    int interactions = 0;
    // The last interaction that is not a choiceInteraction, and the attribute as written, empty
    // when it is absent.
    QString otherInteraction, maxChoices;
    struct Choice
    {
        QString id;
        QString text;
    };
    // In document order; the position, not the identifier, decides which option of the bank a
    // choice becomes.
    QList<Choice> choices;
    QStringList leftOut;
    // Letters of the options that have lost pictures or formatting.
    QStringList choicePictures, choiceFormatting;
};

// Elements that are not a fixed part of the question's text. Template blocks and printed variables
// are among them, and the callers report them all as feedback.
bool IsFeedback(QStringView name)
{
    return name == u"feedbackBlock" || name == u"feedbackInline" || name == u"rubricBlock" || name == u"templateBlock" ||
           name == u"templateInline" || name == u"printedVariable";
}

void AddLeftOut(QStringList &leftOut, const QString &what)
{
    if (!leftOut.contains(what))
        leftOut << what;
}

// The XHTML of the current element's content as HTML text, for
// HtmlToPlain, to its end; <img> sources go to `images`.
QString ContentHtml(QXmlStreamReader &xml, const QString &where, QStringList &images)
{
    QString html;
    // The caller has already read the start tag, so depth begins at 1 and the loop ends on the
    // matching end tag, which is not written out.
    int depth = 1;
    while (depth > 0) {
        switch (NextToken(xml, where)) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (xml.name() == QLatin1String("img"))
                images << xml.attributes().value(QStringLiteral("src")).toString();
            html += u'<' + xml.name().toString() + u'>';
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (depth > 0)
                html += QStringLiteral("</") + xml.name().toString() + u'>';
            break;
        // The reader has already resolved entities: "a &lt; b" arrives as "a < b". Without
        // escaping it again, HtmlToPlain would take the sign for a tag.
        case QXmlStreamReader::Characters: html += HtmlEscape(xml.text().toString()); break;
        case QXmlStreamReader::EndDocument:
            throw FormatError{QStringLiteral("%1: the document ends inside an element").arg(XmlPlace(xml, where))};
        default: break;
        }
    }
    return html;
}

// Entered on the start tag, whose attributes must be read before the next token, and left after
// the end tag. Choices and the prompt are added to what `body` already holds.
void ReadChoiceInteraction(QXmlStreamReader &xml, const QString &where, Body &body)
{
    body.maxChoices = xml.attributes().value(QStringLiteral("maxChoices")).toString();
    while (true) {
        const auto t = NextToken(xml, where);
        if (t == QXmlStreamReader::EndElement)
            return;
        if (t == QXmlStreamReader::EndDocument)
            throw FormatError{QStringLiteral("%1: the document ends early").arg(XmlPlace(xml, where))};
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("simpleChoice")) {
            const QString id = xml.attributes().value(QStringLiteral("identifier")).toString();
            // A fifth choice has no letter, and the bound keeps the index inside the four.
            // ReadItem refuses such an item by its count.
            const QString letter = body.choices.size() < 4 ? OptionLetters()[size_t(body.choices.size())] : QString();
            QStringList images;
            QString html;
            // Feedback inside a choice is not the choice's text.
            int depth = 1;
            while (depth > 0) {
                const auto c = NextToken(xml, where);
                if (c == QXmlStreamReader::StartElement) {
                    if (IsFeedback(xml.name())) {
                        AddLeftOut(body.leftOut, QStringLiteral("the feedback"));
                        // SkipElement reads through the end tag as well, so depth must not be
                        // raised for this element.
                        SkipElement(xml, where);
                        continue;
                    }
                    ++depth;
                    if (xml.name() == QLatin1String("img"))
                        images << xml.attributes().value(QStringLiteral("src")).toString();
                    // Tags are rebuilt without attributes; pictures are therefore collected
                    // separately just above.
                    html += u'<' + xml.name().toString() + u'>';
                } else if (c == QXmlStreamReader::EndElement) {
                    if (--depth > 0)
                        html += QStringLiteral("</") + xml.name().toString() + u'>';
                } else if (c == QXmlStreamReader::Characters) {
                    html += HtmlEscape(xml.text().toString());
                } else if (c == QXmlStreamReader::EndDocument) {
                    throw FormatError{QStringLiteral("%1: the document ends early").arg(XmlPlace(xml, where))};
                }
            }
            HtmlLeftOut left;
            body.choices.append({id, HtmlToPlain(html, &left)});
            // The pictures themselves are not kept, because the bank has only the one picture of
            // the question.
            if (!images.isEmpty() && !letter.isEmpty())
                body.choicePictures << letter;
            if (left.formatting && !letter.isEmpty())
                body.choiceFormatting << letter;
        } else if (xml.name() == QLatin1String("prompt")) {
            // The prompt is part of the question's text.
            body.html += QStringLiteral("<p>") + ContentHtml(xml, where, body.images) + QStringLiteral("</p>");
        } else {
            SkipElement(xml, where);
        }
    }
}

// The content of <itemBody> (or of an element inside it), to its end: text,
// pictures and the interactions wherever they stand.
void ReadBody(QXmlStreamReader &xml, const QString &where, Body &body)
{
    // Each call handles the content of one element, and each child is read through its end tag. An
    // end tag met here thus closes the element this call was made for.
    while (true) {
        const auto token = NextToken(xml, where);
        if (token == QXmlStreamReader::EndElement)
            return;
        if (token == QXmlStreamReader::EndDocument)
            throw FormatError{QStringLiteral("%1: the document ends inside the item body").arg(XmlPlace(xml, where))};
        if (token == QXmlStreamReader::Characters) {
            body.html += HtmlEscape(xml.text().toString());
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("choiceInteraction")) {
            ++body.interactions;
            ReadChoiceInteraction(xml, where, body);
        } else if (name.endsWith(QLatin1String("Interaction"))) {
            ++body.interactions;
            // textEntryInteraction and its like cannot become four options; the name is kept for
            // the message in ReadItem.
            body.otherInteraction = name;
            SkipElement(xml, where);
        } else if (IsFeedback(name)) {
            AddLeftOut(body.leftOut, QStringLiteral("the feedback"));
            // An interaction inside still counts: the item is not a plain choice.
            Body inner;
            // Read into a separate body so that the feedback's text, choices and pictures do not
            // mix with the question's. Just the interactions are carried over.
            ReadBody(xml, where, inner);
            body.interactions += inner.interactions;
            if (!inner.otherInteraction.isEmpty())
                body.otherInteraction = inner.otherInteraction;
        } else if (name == QLatin1String("img")) {
            // The source is read before SkipElement moves the reader off the tag.
            body.images << xml.attributes().value(QStringLiteral("src")).toString();
            SkipElement(xml, where);
            body.html += QStringLiteral("<img>");
        } else if (name == QLatin1String("object")) {
            AddLeftOut(body.leftOut, QStringLiteral("an embedded object"));
            SkipElement(xml, where);
        } else if (name == QLatin1String("br")) {
            SkipElement(xml, where);
            body.html += QStringLiteral("<br>");
        } else {
            body.html += u'<' + name + u'>';
            // Goes on into the same body, so an interaction inside a <div>, say, is found and its
            // surroundings stay in order.
            ReadBody(xml, where, body);
            body.html += QStringLiteral("</") + name + u'>';
        }
    }
}

// Collects the answer declaration and the body first and judges them only at the end, as the
// elements are not required here in a fixed order. An unsuitable item is skipped; broken XML or a
// picture over the budget throws and ends the import.
void ReadItem(const Package &package, const QString &href, PixelBudget &budget, const ImportHandler &handler)
{
    const QByteArray bytes = package.Read(href);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    const QString where = href;
    QString cardinality, responseId;
    QStringList correct;
    Body body;
    bool sawItem = false;
    while (true) {
        const auto token = NextToken(xml, where);
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (!sawItem) {
            if (name != QLatin1String("assessmentItem"))
                throw FormatError{QStringLiteral("%1: <%2> is not a QTI assessmentItem").arg(XmlPlace(xml, where), name)};
            sawItem = true;
            continue;
        }
        if (name == QLatin1String("responseDeclaration")) {
            if (!responseId.isEmpty()) {
                // After a declaration with an identifier, further ones are skipped, so the correct
                // response and cardinality stay those of the first.
                SkipElement(xml, where);
                responseId += u'+';
                continue;
            }
            responseId = xml.attributes().value(QStringLiteral("identifier")).toString();
            cardinality = xml.attributes().value(QStringLiteral("cardinality")).toString();
            int depth = 1;
            while (depth > 0) {
                const auto t = NextToken(xml, where);
                if (t == QXmlStreamReader::StartElement) {
                    if (xml.name() == QLatin1String("value")) {
                        // ElementText reads through the end tag, so depth stays as it is. Trimming
                        // lets a value written on a line of its own still match a choice.
                        correct << ElementText(xml, where).trimmed();
                        continue;
                    }
                    if (xml.name() != QLatin1String("correctResponse")) {
                        // Passes over other children, such as a score mapping, whose contents are
                        // not the correct response.
                        SkipElement(xml, where);
                        continue;
                    }
                    ++depth;
                } else if (t == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (t == QXmlStreamReader::EndDocument) {
                    throw FormatError{QStringLiteral("%1: the document ends early").arg(XmlPlace(xml, where))};
                }
            }
        } else if (name == QLatin1String("itemBody")) {
            ReadBody(xml, where, body);
        } else if (name == QLatin1String("modalFeedback")) {
            AddLeftOut(body.leftOut, QStringLiteral("the feedback"));
            SkipElement(xml, where);
        } else {
            SkipElement(xml, where);
        }
    }
    QString bad;
    // Only the first failing test gives the reason, and the wrong kind of interaction comes before
    // the counts that follow from it. A missing maxChoices is accepted, since QTI's default is 1;
    // "0", which means no limit, is refused.
    if (!body.otherInteraction.isEmpty())
        bad = QStringLiteral("a %1, not a choice").arg(body.otherInteraction);
    else if (body.interactions != 1)
        bad = QStringLiteral("%1 interactions; one choiceInteraction is needed").arg(body.interactions);
    else if (cardinality != QLatin1String("single") || (body.maxChoices != QLatin1String("1") && !body.maxChoices.isEmpty()))
        bad = QStringLiteral("not a single-choice item (cardinality '%1', maxChoices '%2')").arg(cardinality, body.maxChoices);
    else if (body.choices.size() != 4)
        bad = QStringLiteral("%1 choices instead of four").arg(body.choices.size());
    else if (correct.size() != 1)
        bad = QStringLiteral("%1 correct responses; one is needed").arg(correct.size());
    int right = -1;
    // Runs for refused items too, hence the test for an empty list. If two choices share the
    // identifier, the later one is taken.
    for (int i = 0; i < body.choices.size(); ++i)
        if (!correct.isEmpty() && body.choices[i].id == correct[0])
            right = i;
    if (bad.isEmpty() && right < 0)
        bad = QStringLiteral("the correct response '%1' is not one of the choices").arg(correct.value(0));
    if (!bad.isEmpty()) {
        handler.skip(where, bad);
        return;
    }
    // Here the item has four choices, and `right` lies between 0 and 3.
    ImportedQuestion q;
    q.place = where;
    HtmlLeftOut left;
    q.question.text = HtmlToPlain(body.html, &left);
    for (int i = 0; i < 4; ++i)
        q.question.options[size_t(i)] = body.choices[i].text;
    // The answer follows the position, not the package's own identifier: with choices x1 to x4 and
    // the correct response x3, `right` is 2 and the third letter is stored.
    q.question.answer = OptionLetters()[size_t(right)];
    q.leftOut = body.leftOut;
    // Only the first picture is imported; with three in the body the message tells of two more.
    if (body.images.size() > 1)
        q.leftOut << QStringLiteral("%1 more pictures of the question text").arg(body.images.size() - 1);
    if (!body.choicePictures.isEmpty())
        q.leftOut << QStringLiteral("the pictures of option %1").arg(body.choicePictures.join(QStringLiteral(", ")));
    QStringList formatted = body.choiceFormatting;
    for (QString &letter : formatted)
        letter = QStringLiteral("option ") + letter;
    if (left.formatting)
        formatted.prepend(QStringLiteral("the question text"));
    if (!formatted.isEmpty())
        q.leftOut << QStringLiteral("the formatting of %1").arg(formatted.join(QStringLiteral(", ")));
    if (!body.images.isEmpty()) {
        const QString image = body.images.first();
        // Sources are relative to the item's folder: "items/a/q1.xml" gives "items/a", and an item
        // at the root gives an empty base.
        const QString base = href.contains(u'/') ? href.section(u'/', 0, -2) : QString();
        const QString path = Resolve(base, image);
        // A missing picture costs only this question, whereas one over the budget, below, ends the
        // whole import.
        if (path.isEmpty() || !package.Has(path)) {
            handler.skip(where, QStringLiteral("the picture '%1' is not in the package").arg(image));
            return;
        }
        q.picture = package.Read(path);
        const QString refused = budget.Take(q.picture);
        if (!refused.isEmpty())
            throw FormatError{QStringLiteral("%1: the picture '%2': %3").arg(where, image, refused)};
    }
    handler.take(std::move(q));
}

} // namespace

std::unique_ptr<QuestionWriter> MakeQtiWriter(const QString &zipPath)
{
    return std::make_unique<QtiWriter>(zipPath);
}

// Reads in two passes: the manifest gives the list of items, which is checked as a whole, and then
// each item is read in the manifest's order.
void ReadQti(const QString &zipPath, const ImportHandler &handler, qint64 maxEntryBytes)
{
    const Package package(zipPath, maxEntryBytes);
    const QString manifestName = QStringLiteral("imsmanifest.xml");
    if (!package.Has(manifestName))
        throw FormatError{QStringLiteral("%1: the package has no imsmanifest.xml").arg(zipPath)};
    QBuffer buffer;
    // The manifest is held to the same size limit as any other entry.
    buffer.setData(package.Read(manifestName));
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    QStringList items;
    bool sawManifest = false;
    while (true) {
        const auto token = NextToken(xml, manifestName);
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (!sawManifest) {
            if (xml.name() != QLatin1String("manifest"))
                throw FormatError{QStringLiteral("%1: <%2> is not a content package manifest").arg(XmlPlace(xml, manifestName), xml.name())};
            sawManifest = true;
        }
        // Start tags are looked at wherever they stand, without following the nesting, so a
        // <resource> is found at any depth.
        if (xml.name() == QLatin1String("resource")) {
            const QString type = xml.attributes().value(QStringLiteral("type")).toString();
            const QString href = xml.attributes().value(QStringLiteral("href")).toString();
            if (type.startsWith(QLatin1String("imsqti_item_xmlv2p")) && !href.isEmpty()) {
                // The manifest lies at the root of the package, hence the empty base.
                const QString path = Resolve(QString(), href);
                if (path.isEmpty())
                    throw FormatError{QStringLiteral("%1: the item '%2' is outside the package").arg(XmlPlace(xml, manifestName), href)};
                items << path;
            } else if (!type.startsWith(QLatin1String("webcontent")) && !type.isEmpty()) {
                // Told and passed over without stopping the import. An item resource without an
                // href ends up here as well, while web content and resources without a type are
                // passed over silently.
                handler.skip(QStringLiteral("%1 (%2)").arg(XmlPlace(xml, manifestName), href), QStringLiteral("a resource of type '%1'").arg(type));
            }
        }
    }
    // Every item is checked before the first is taken: a broken package
    // yields nothing.
    QSet<QString> listed;
    for (const QString &item : items) {
        if (!package.Has(item))
            throw FormatError{QStringLiteral("%1: the manifest lists '%2', which is not in the package").arg(zipPath, item)};
        // The paths were cleaned by Resolve, so "q1.xml" and "./q1.xml" count as the same item.
        if (listed.contains(item))
            throw FormatError{QStringLiteral("%1: the manifest lists the item '%2' more than once").arg(zipPath, item)};
        listed.insert(item);
    }
    // One budget for all items, based on the size of the zip file itself; a budget for each item
    // would let the pictures add up without bound.
    PixelBudget budget(QFileInfo(zipPath).size());
    for (const QString &item : items)
        ReadItem(package, item, budget, handler);
}

namespace {

Recognition RecognizeQti(const FileHead &head)
{
    // The signatures of a zip's first local file header and of the end record with which an empty
    // archive begins. Any zip passes; whether it holds a QTI manifest is settled in ReadQti.
    return head.bytes.startsWith("PK\x03\x04") || head.bytes.startsWith("PK\x05\x06") ? Recognition::This
                                                                                       : Recognition::NotThis;
}

} // namespace

// The package is written and read whole by its zip library, by path.
extern const QuestionFormat kQtiFormat = {
    "qti",
    {},
    0,
    RecognizeQti,
    [](const ExportTarget &target) {
        // Closed first, because the zip library opens and replaces the file by its path.
        target.file.close();
        return MakeQtiWriter(target.path);
    },
    [](const ImportSource &source, const ImportHandler &handler) {
        // ReadQti opens the path itself, so the handle used for recognition is no longer needed.
        source.file.close();
        ReadQti(source.path, handler);
    },
};
