// Icons, metafiles, the picture that holds one graphic, the picture load from
// a file (image files read by Qt's readers become the stored bitmap) and the
// picture field's content.

#include "Graphics.h"
#include "ByteReader.h"
#include "PictureConversion.h"
#include "PictureFile.h"

#include "base/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cerrno>
#include <cstring>

using qb::picture::ByteReader;

namespace {

const uchar *Bytes(const QByteArray &a)
{
    return reinterpret_cast<const uchar *>(a.constData());
}

[[noreturn]] void InvalidMetafile()
{
    throw EInvalidGraphic(QStringLiteral("Metafile is not valid"));
}

// An enhanced metafile: its header record (type 1, " EMF" at offset 40), of
// at least the 88 bytes that every such header holds and no longer than the
// file, and a description that lies inside that record.
bool IsEnhancedMetafile(const QByteArray &bytes)
{
    const qint64 n = bytes.size();
    if (n < 44)
        return false;
    const uchar *p = Bytes(bytes);
    return ByteReader::Le32(p) == 1 && std::memcmp(p + 40, " EMF", 4) == 0;
}

bool EnhancedHeaderSound(const QByteArray &bytes)
{
    const qint64 n = bytes.size();
    if (n < 88)
        return false;
    const uchar *p = Bytes(bytes);
    const quint32 recordSize = ByteReader::Le32(p + 4);
    if (recordSize < 88 || recordSize > n)
        return false;
    const quint32 descriptionLength = ByteReader::Le32(p + 60);
    const quint32 descriptionOffset = ByteReader::Le32(p + 64);
    if (descriptionLength > 0
        && (descriptionOffset < 88 || quint64(descriptionOffset) + 2 * quint64(descriptionLength) > recordSize))
        return false;
    return true;
}

// A placeable Windows metafile: the key, the checksum over the ten 16-bit
// words before it, and the standard metafile header after the 22 bytes.
bool IsPlaceableMetafile(const QByteArray &bytes)
{
    const qint64 n = bytes.size();
    if (n < 22 + 18)
        return false;
    const uchar *p = Bytes(bytes);
    if (ByteReader::Le32(p) != 0x9AC6CDD7u)
        return false;
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= ByteReader::Le16(p + 2 * i);
    if (sum != ByteReader::Le16(p + 20))
        return false;
    const uchar *h = p + 22;
    const quint16 type = ByteReader::Le16(h);
    const quint16 headerWords = ByteReader::Le16(h + 2);
    const quint16 version = ByteReader::Le16(h + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

// The image files read by Qt's image readers and stored as the 24-bit
// bitmap: by extension, Qt's name of the format and the name in the error.
struct ImageFileKind
{
    const char *extension;
    const char *format;
    const char *name;
};

constexpr ImageFileKind kImageFileKinds[] = {
    {"png", "png", "PNG"},   {"jpg", "jpeg", "JPEG"}, {"jpeg", "jpeg", "JPEG"},
    {"gif", "gif", "GIF"},   {"webp", "webp", "WebP"},
};

// The kind of a lower-case extension, when Qt's readers installed read it.
const ImageFileKind *FindImageFileKind(const QString &key)
{
    for (const ImageFileKind &kind : kImageFileKinds)
        if (key == QLatin1String(kind.extension))
            return QImageReader::supportedImageFormats().contains(kind.format) ? &kind : nullptr;
    return nullptr;
}

// The file's image as the stored bitmap. Which of the kinds above it is in
// is the content's choice, as between the two metafile forms.
std::unique_ptr<TBitmap> ImageFileBitmap(const QByteArray &bytes, const ImageFileKind &kind)
{
    QString problem;
    const QImage image = ReadImageBytes(bytes, ImageFileFormats(), problem);
    if (image.isNull())
        throw EInvalidGraphic(QStringLiteral("%1 image is not valid").arg(QLatin1String(kind.name)));
    return TBitmap::FromImage(image);
}

} // namespace

// ---------------------------------------------------------------------------
// TIcon

std::unique_ptr<TIcon> TIcon::FromBytes(const QByteArray &bytes)
{
    if (bytes.size() < 6)
        throw EReadError(QStringLiteral("Stream read error"));
    const quint16 type = ByteReader::Le16(Bytes(bytes) + 2);
    if (type != 0 && type != 1)
        throw EInvalidGraphic(QStringLiteral("Icon image is not valid"));
    auto icon = std::make_unique<TIcon>();
    icon->m_bytes = bytes;
    return icon;
}

bool TIcon::Empty() const { return m_bytes.isEmpty(); }

// The size of the first image in the icon's directory (0 meaning 256).
int TIcon::Width() const
{
    if (m_bytes.size() < 6 + 16 || ByteReader::Le16(Bytes(m_bytes) + 4) == 0)
        return 0;
    const int w = Bytes(m_bytes)[6];
    return w == 0 ? 256 : w;
}

int TIcon::Height() const
{
    if (m_bytes.size() < 6 + 16 || ByteReader::Le16(Bytes(m_bytes) + 4) == 0)
        return 0;
    const int h = Bytes(m_bytes)[7];
    return h == 0 ? 256 : h;
}

void TIcon::Draw(QPainter &painter, const QRect &rect) const
{
    QImage image;
    if (!m_bytes.isEmpty() && image.loadFromData(m_bytes, "ICO"))
        painter.drawImage(rect, image);
}

std::unique_ptr<TGraphic> TIcon::Clone() const
{
    return std::make_unique<TIcon>(*this);
}

// ---------------------------------------------------------------------------
// TMetafile

std::unique_ptr<TMetafile> TMetafile::FromBytes(const QByteArray &bytes)
{
    auto metafile = std::make_unique<TMetafile>();
    if (IsEnhancedMetafile(bytes)) {
        if (!EnhancedHeaderSound(bytes))
            InvalidMetafile();
        metafile->m_enhanced = true;
    } else if (!IsPlaceableMetafile(bytes)) {
        InvalidMetafile();
    }
    metafile->m_bytes = bytes;
    return metafile;
}

bool TMetafile::Empty() const { return m_bytes.isEmpty(); }

// The picture's size in pixels at 96 per inch: from the frame of an enhanced
// metafile (hundredths of a millimetre), or from the bounding box and units
// per inch of a placeable one.
int TMetafile::Width() const
{
    const uchar *p = Bytes(m_bytes);
    if (m_enhanced && m_bytes.size() >= 40) {
        const qint64 mm100 = qint64(qint32(ByteReader::Le32(p + 32))) - qint32(ByteReader::Le32(p + 24));
        return int(std::clamp<qint64>(mm100 * 96 / 2540, 0, 1 << 20));
    }
    if (!m_enhanced && m_bytes.size() >= 22) {
        const int units = ByteReader::Le16(p + 14);
        const int extent = qint16(ByteReader::Le16(p + 10)) - qint16(ByteReader::Le16(p + 6));
        return units > 0 ? qMax(0, extent * 96 / units) : 0;
    }
    return 0;
}

int TMetafile::Height() const
{
    const uchar *p = Bytes(m_bytes);
    if (m_enhanced && m_bytes.size() >= 40) {
        const qint64 mm100 = qint64(qint32(ByteReader::Le32(p + 36))) - qint32(ByteReader::Le32(p + 28));
        return int(std::clamp<qint64>(mm100 * 96 / 2540, 0, 1 << 20));
    }
    if (!m_enhanced && m_bytes.size() >= 22) {
        const int units = ByteReader::Le16(p + 14);
        const int extent = qint16(ByteReader::Le16(p + 12)) - qint16(ByteReader::Le16(p + 8));
        return units > 0 ? qMax(0, extent * 96 / units) : 0;
    }
    return 0;
}

// Metafile records are not played back here: the box shows its background
// until the write empties the field.
void TMetafile::Draw(QPainter &, const QRect &) const {}

std::unique_ptr<TGraphic> TMetafile::Clone() const
{
    return std::make_unique<TMetafile>(*this);
}

// ---------------------------------------------------------------------------
// TPicture

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

TGraphic *TPicture::Graphic() const { return m_graphic.get(); }

TBitmap *TPicture::Bitmap() const { return dynamic_cast<TBitmap *>(m_graphic.get()); }

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    m_graphic = std::move(graphic);
    if (OnChange)
        OnChange();
}

void TPicture::Clear()
{
    SetGraphic(nullptr);
}

void TPicture::SetGraphicSilently(std::unique_ptr<TGraphic> graphic)
{
    m_graphic = std::move(graphic);
}

QString PictureFileExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    for (qsizetype i = dot + 1; i < fileName.size(); ++i) {
        const QChar c = fileName.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('/'))
            return QString();
    }
    return fileName.mid(dot + 1);
}

QStringList ImageFileFormats()
{
    QStringList formats;
    const QList<QByteArray> installed = QImageReader::supportedImageFormats();
    for (const ImageFileKind &kind : kImageFileKinds)
        if (installed.contains(kind.format) && !formats.contains(QLatin1String(kind.format)))
            formats << QString::fromLatin1(kind.format);
    return formats;
}

void TPicture::LoadFromFile(const QString &fileName)
{
    enum class Kind { Bitmap, Icon, Metafile, Image };
    const QString extension = PictureFileExtension(fileName);
    const QString key = extension.toLower();
    const ImageFileKind *image = FindImageFileKind(key);
    Kind kind;
    if (key == QLatin1String("bmp"))
        kind = Kind::Bitmap;
    else if (key == QLatin1String("ico"))
        kind = Kind::Icon;
    else if (key == QLatin1String("emf") || key == QLatin1String("wmf"))
        kind = Kind::Metafile;
    else if (image)
        kind = Kind::Image;
    else
        throw EInvalidGraphic(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));

    const QString fullPath = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    PictureFile file;
    if (const QString reason = file.Open(fullPath, kLargestPictureFileBytes); !reason.isEmpty())
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath, reason));
    const QByteArray bytes = file.ReadAll(fullPath);

    std::unique_ptr<TGraphic> graphic;
    switch (kind) {
    case Kind::Bitmap:
        graphic = ReadBitmapStream(bytes.constData(), bytes.size());
        break;
    case Kind::Icon:
        graphic = TIcon::FromBytes(bytes);
        break;
    case Kind::Metafile:
        graphic = TMetafile::FromBytes(bytes);
        break;
    case Kind::Image:
        graphic = ImageFileBitmap(bytes, *image);
        break;
    }
    SetGraphic(std::move(graphic));
}

// ---------------------------------------------------------------------------
// The picture field

std::unique_ptr<TBitmap> LoadPictureFromField(const QByteArray &content)
{
    const qint64 n = content.size();
    qint64 start = 0;
    if (n >= 8) {
        const uchar *p = Bytes(content);
        if (ByteReader::Le16(p) == 1 && ByteReader::Le16(p + 2) == 0x0100 && qint64(ByteReader::Le32(p + 4)) == n - 8)
            start = 8;
    }
    return ReadBitmapStream(content.constData() + start, n - start);
}

QByteArray SavePictureToField(const TGraphic *graphic)
{
    if (const auto *bitmap = dynamic_cast<const TBitmap *>(graphic)) {
        QByteArray bytes = WriteBitmapStream(*bitmap);
        if (bytes.isEmpty())
            return QByteArray();
        return bytes;
    }
    return QByteArray();
}
