#pragma once

// The PNG the exports write for a picture, by libpng: 8-bit RGB, every row
// filtered "up", zlib level 1, for the pictures export writes by the
// thousand. Qt's own writer spends several times as long choosing filters;
// a hand-written encoder at these settings was at most 1.5 times faster
// than libpng for the same bytes (README), so the library does it.

#include <QByteArray>
#include <QImage>

// Throws Exception when libpng fails.
QByteArray EncodePng(const QImage &image);
