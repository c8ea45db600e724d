/*
 * Chooses where a preview window opens and which frame is stored for it. The size is settled
 * first, because both the on-screen test and the centring depend on it. The remembered origin is
 * then taken whole or not at all.
 */
#include "preview/PreviewWindowFrame.h"

#include "platform/ScreenFrames.h"

#include <algorithm>
#include <cmath>

namespace brimwell {

namespace {

bool usable(const std::optional<double>& v)
{
    return v && std::isfinite(*v);
}

double sizeFrom(const std::optional<double>& remembered, double fallback, double minimum, double maximum)
{
    // value_or replaces only a missing value: a stored NaN or infinity ends at the minimum, not at
    // the fallback.
    const double value = remembered.value_or(fallback);
    if (!std::isfinite(value)) {
        return minimum;
    }
    return std::clamp(value, minimum, maximum);
}

} // namespace

QRectF previewWindowFrame(const RememberedPreviewFrame& r, const QRectF& visibleFrame, const QList<QRectF>& screens)
{
    const QRectF v = visibleFrame.isValid() ? visibleFrame : QRectF(0, 0, 1440, 900);
    const bool anyUsable = usable(r.x) || usable(r.y) || usable(r.width) || usable(r.height);
    // The outer max keeps the upper bound from falling below the minimum, as std::clamp requires:
    // a screen 700 wide still gives 780.
    const double maxWidth = std::max(previewWindowMinimumWidth, std::min(v.width(), 3200.0));
    const double maxHeight = std::max(previewWindowMinimumHeight, std::min(v.height(), 2160.0));
    const double width = anyUsable ? sizeFrom(r.width, previewWindowWidth, previewWindowMinimumWidth, maxWidth)
                                   : previewWindowWidth;
    const double height = anyUsable ? sizeFrom(r.height, previewWindowHeight, previewWindowMinimumHeight, maxHeight)
                                    : previewWindowHeight;
    // On 1440 by 900 the default size starts at 170, 70; a window larger than the screen starts at
    // its left or top edge.
    const double cx = v.left() + std::max((v.width() - width) / 2, 0.0);
    const double cy = v.top() + std::max((v.height() - height) / 2, 0.0);
    if (usable(r.x) && usable(r.y) && windowFrameIsOnScreen(*r.x, *r.y, width, height, screens)) {
        return {*r.x, *r.y, width, height};
    }
    return {cx, cy, width, height};
}

std::optional<QRectF> previewFrameToRemember(double x, double y, double width, double height)
{
    // NaN compares false with <= 0, so the size test alone would let it through.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || width <= 0
        || height <= 0) {
        return std::nullopt;
    }
    // std::round rounds halves away from zero.
    return QRectF(std::round(x), std::round(y), std::round(width), std::round(height));
}

} // namespace brimwell
