// The picture box's geometry: frame, inside area and picture placement.

#include "DBImageGeometry.h"

#include <cmath>

QRectF SnappedRect(const QRect &r, qreal scale)
{
    // Halves round up, below zero too: at scale 1.25, 2 becomes device pixel 3 (2.4 logical) and
    // -2 becomes -2 (-1.6).
    const auto snap = [scale](int v) { return std::floor(v * scale + 0.5) / scale; };
    // Uses left plus width because QRect::right() is one less; neighbours sharing an edge then
    // snap alike.
    return QRectF(QPointF(snap(r.left()), snap(r.top())), QPointF(snap(r.left() + r.width()), snap(r.top() + r.height())));
}

TEdgeLine EdgeLine(const QRect &r, qreal scale)
{
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    return TEdgeLine{
        SnappedRect(QRect(x, y, 1, h - 1), scale),
        SnappedRect(QRect(x, y, w - 1, 1), scale),
        SnappedRect(QRect(x, y + h - 1, w, 1), scale),
        SnappedRect(QRect(x + w - 1, y, 1, h), scale),
    };
}

QRect ImageClientArea(const QRect &bounds)
{
    return bounds.adjusted(kImageFrameWidth, kImageFrameWidth, -kImageFrameWidth, -kImageFrameWidth);
}

bool ImageFrameFits(const QRect &bounds)
{
    // A 4 by 4 box still fits, with nothing inside; anything smaller would give ImageClientArea a
    // negative size.
    return bounds.width() >= 2 * kImageFrameWidth && bounds.height() >= 2 * kImageFrameWidth;
}

QRect PictureTarget(const QRect &client, QSize picture, bool stretch, bool center)
{
    if (stretch)
        return client;
    QRect target(client.topLeft(), picture);
    // A larger picture overhangs: 14 wide in a client of 0 to 9, it spans -2 to 11.
    if (center)
        target.moveCenter(client.center());
    return target;
}
