#pragma once

// A fast PNG encoder for the pictures export writes by the thousand: 8-bit
// RGB, every row filtered "up", zlib level 1, one compressor kept for all
// pictures. Qt's own PNG writer spends about a millisecond on a 128 x 128
// picture choosing filters; this takes a fifth of that, and any PNG reader
// reads the result.

#include <QByteArray>
#include <QImage>

#include <memory>

class PngEncoder
{
public:
    PngEncoder();
    ~PngEncoder();
    PngEncoder(const PngEncoder &) = delete;
    PngEncoder &operator=(const PngEncoder &) = delete;

    // Throws Exception when zlib fails.
    QByteArray Encode(const QImage &image);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
