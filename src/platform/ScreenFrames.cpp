/*
 * Decides whether a saved window frame can still be reached by measuring its overlap with each
 * screen's available area; the short overload supplies the screens attached now.
 */
#include "ScreenFrames.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace brimwell {

QList<QRectF> visibleScreenFrames()
{
    QList<QRectF> frames;
    for (const QScreen* screen : QGuiApplication::screens()) {
        frames.append(QRectF(screen->availableGeometry()));
    }
    return frames;
}

bool windowFrameIsOnScreen(double x, double y, double width, double height, const QList<QRectF>& visibleFrames)
{
    if (visibleFrames.isEmpty()) {
        return true;
    }
    // A 900 by 600 window needs 240 by 180 showing, while a 300 by 150 one needs only 100 by 50.
    const double needWidth = std::min(width / 3, 240.0);
    const double needHeight = std::min(height / 3, 180.0);
    for (const QRectF& screen : visibleFrames) {
        const double left = std::max(x, screen.left());
        const double right = std::min(x + width, screen.left() + screen.width());
        const double top = std::max(y, screen.top());
        const double bottom = std::min(y + height, screen.top() + screen.height());
        // Both overlaps must come from the same screen; parts on two screens are not added up.
        if (right - left >= needWidth && bottom - top >= needHeight) {
            return true;
        }
    }
    return false;
}

bool windowFrameIsOnScreen(double x, double y, double width, double height)
{
    return windowFrameIsOnScreen(x, y, width, height, visibleScreenFrames());
}

} // namespace brimwell
