#pragma once

// Pictures: the bitmap as read from a bitmap (BMP) stream, the icon and the
// metafile, and TPicture, which holds one of them. The image a bitmap shows is
// built by our own code from its pixel data, colour table and masks; Qt only
// paints the result.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPainter;
class QRect;

class TGraphic
{
public:
    virtual ~TGraphic();
    virtual const char *ClassName() const = 0;
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Draws the picture stretched into rect (drawing nothing is allowed for
    // kinds that cannot be shown).
    virtual void Draw(QPainter &painter, const QRect &rect) const = 0;
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
};

class TBitmap : public TGraphic
{
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap &other);
    TBitmap &operator=(const TBitmap &other);

    const char *ClassName() const override { return "TBitmap"; }
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    void Draw(QPainter &painter, const QRect &rect) const override;
    std::unique_ptr<TGraphic> Clone() const override;

    // The image shown, built from the bitmap's data (cached).
    QImage ToImage() const;
    // The same image in the format the screen is painted in (32 bits a
    // pixel, premultiplied alpha where it has alpha), converted once and
    // kept: Draw paints it without converting again.
    QImage DisplayImage() const;
    // The bitmap stored for an image (an image file's, the clipboard's): 24
    // bits per pixel, bottom-up, as WriteBitmapStream writes it; transparent
    // parts on white.
    static std::unique_ptr<TBitmap> FromImage(const QImage &image);

    // Information header values in the 40-byte form.
    struct InfoHeader
    {
        quint32 size = 0;
        qint32 width = 0;
        qint32 height = 0;
        quint16 planes = 0;
        quint16 bitCount = 0;
        quint32 compression = 0;
        quint32 sizeImage = 0;
        qint32 xPelsPerMeter = 0;
        qint32 yPelsPerMeter = 0;
        quint32 clrUsed = 0;
        quint32 clrImportant = 0;
    };
    const InfoHeader &Header() const;
    bool IsCoreForm() const;
    const QByteArray &RetainedStream() const; // empty unless compressed

private:
    friend std::unique_ptr<TBitmap> ReadBitmapStream(const char *data, qint64 size);
    friend QByteArray WriteBitmapStream(const TBitmap &bitmap);
    struct Private;
    std::unique_ptr<Private> d;
};

// Reads a bitmap stream of `size` bytes. Empty input gives an empty bitmap.
// Raises EReadError ("Stream read error"), EInvalidGraphic ("Bitmap image is
// not valid") or EOSError ("System Error.  Code: %d.\r\n...").
std::unique_ptr<TBitmap> ReadBitmapStream(const char *data, qint64 size);
// The bitmap stream of a bitmap; nothing for an empty one.
QByteArray WriteBitmapStream(const TBitmap &bitmap);

class TIcon : public TGraphic
{
public:
    const char *ClassName() const override { return "TIcon"; }
    // The file taken whole; raises "Stream read error" / "Icon image is not valid".
    static std::unique_ptr<TIcon> FromBytes(const QByteArray &bytes);
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    void Draw(QPainter &painter, const QRect &rect) const override;
    std::unique_ptr<TGraphic> Clone() const override;

private:
    QByteArray m_bytes;
};

class TMetafile : public TGraphic
{
public:
    const char *ClassName() const override { return "TMetafile"; }
    // An enhanced metafile or a placeable Windows metafile; raises
    // "Metafile is not valid" for anything else.
    static std::unique_ptr<TMetafile> FromBytes(const QByteArray &bytes);
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    void Draw(QPainter &painter, const QRect &rect) const override;
    std::unique_ptr<TGraphic> Clone() const override;
    bool IsEnhanced() const { return m_enhanced; }

private:
    QByteArray m_bytes;
    bool m_enhanced = false;
};

// The most bytes of a picture file that are read: the largest value a bank
// stores in one field (SQLite's length limit). A larger file is refused
// before it is read.
inline constexpr qint64 kLargestPictureFileBytes = 1000000000;

// Holds one picture (or none) and announces every change.
class TPicture
{
public:
    TPicture();
    ~TPicture();
    TGraphic *Graphic() const;
    TBitmap *Bitmap() const; // the graphic when it is a bitmap, else nullptr
    void SetGraphic(std::unique_ptr<TGraphic> graphic); // announces the change
    void Clear();                                      // no picture; announces
    // Loads by the file's extension ("bmp", "ico", "emf", "wmf", any letter
    // case). "png", "jpg", "jpeg", "gif" and "webp", when Qt's image readers
    // installed read them, give the 24-bit bitmap of the image (the content
    // tells which of them it is in). On failure the picture is unchanged and
    // nothing is announced. Only regular files of at most
    // kLargestPictureFileBytes are read.
    void LoadFromFile(const QString &fileName);
    // Sets the picture without announcing (used when loading from the field).
    void SetGraphicSilently(std::unique_ptr<TGraphic> graphic);

    std::function<void()> OnChange;

private:
    std::unique_ptr<TGraphic> m_graphic;
};

// The formats, as Qt names them, of the image files TPicture::LoadFromFile
// reads besides bitmaps, icons and metafiles: png, jpeg, gif and webp, those
// that Qt's image readers installed read.
QStringList ImageFileFormats();

// The extension of a file name: after its last "." unless a "\", ":" or "/"
// follows that "."; otherwise empty.
QString PictureFileExtension(const QString &fileName);

// The field's content (null counts as no bytes) as a bitmap: an 8-byte
// graphic header in front is recognised and skipped. Raises as ReadBitmapStream.
std::unique_ptr<TBitmap> LoadPictureFromField(const QByteArray &content);
// The field content for a picture: a bitmap's stream, or empty (null) for
// any other picture or none.
QByteArray SavePictureToField(const TGraphic *graphic);
