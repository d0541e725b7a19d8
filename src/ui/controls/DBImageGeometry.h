#pragma once

// The picture box's geometry, from its bounds, the screen's scale and the
// picture's size alone: the 2-pixel sunken frame, the area inside it, the
// focus line, and where the picture stands. Pure: no widget, no painter.
//
// On a screen of a fractional scale, a logical rectangle filled as it is
// leaves device pixels that its edges cut to the rasteriser; every part of
// the box is filled on its edges rounded to whole device pixels, so that the
// frame's lines, the area inside and the picture meet without gap or
// overlap.

#include <QRect>
#include <QRectF>
#include <QSize>

// The frame's width on every side, in logical pixels.
constexpr int kImageFrameWidth = 2;

// r on its edges rounded to whole device pixels at this scale.
QRectF SnappedRect(const QRect &r, qreal scale);

// A one-pixel line of rectangles just inside r, snapped; filled in the
// order left, top, bottom, right (the later ones over the earlier).
struct TEdgeLine
{
    QRectF left, top, bottom, right;
};
TEdgeLine EdgeLine(const QRect &r, qreal scale);

// The area inside the frame.
QRect ImageClientArea(const QRect &bounds);

// Whether the box is large enough for its frame to be drawn.
bool ImageFrameFits(const QRect &bounds);

// Where a picture of this size is drawn in the area inside the frame: the
// whole area when stretched; else at its own size, centred when center is
// set and at the area's top left otherwise (clipped to the area).
QRect PictureTarget(const QRect &client, QSize picture, bool stretch, bool center);
