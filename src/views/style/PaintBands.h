#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <algorithm>

namespace brimwell {

// Runs a drawing in horizontal bands of at most 64 device rows. The views'
// fills are small, but the raster engine hands any fill of more than about a
// hundred rows to its worker threads and waits for them, which costs far more
// than the fill itself (and a lot more on a busy machine).
template <typename Draw>
void paintInBands(QPainter& painter, const QRectF& area, Draw draw)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double band = 64.0 / ratio;
    for (double y = area.top(); y < area.bottom(); y += band) {
        painter.save();
        painter.setClipRect(QRectF(area.left() - 2, y, area.width() + 4, std::min(band, area.bottom() - y)), Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

// Copies part of an image (`source`, in the image's pixels) to `topLeft`, at
// the image's device pixel ratio, in bands of at most 64 image rows for the
// same reason: a larger copy is split across worker threads.
inline void drawImageInBands(QPainter& painter, const QPointF& topLeft, const QImage& image, const QRect& source)
{
    const qreal ratio = image.devicePixelRatio();
    for (int y = source.top(); y <= source.bottom(); y += 64) {
        const QRect band(source.left(), y, source.width(), std::min(64, source.bottom() + 1 - y));
        const QPointF at = topLeft + QPointF(band.left() - source.left(), band.top() - source.top()) / ratio;
        painter.drawImage(QRectF(at, QSizeF(band.size()) / ratio), image, QRectF(band));
    }
}

} // namespace brimwell
