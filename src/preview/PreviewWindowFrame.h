#pragma once

#include <QList>
#include <QRectF>

#include <optional>

namespace brimwell {

// The remembered frame of the preview windows as stored in the settings.
struct RememberedPreviewFrame {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
};

inline constexpr double previewWindowWidth = 1100;
inline constexpr double previewWindowHeight = 760;
inline constexpr double previewWindowMinimumWidth = 780;
inline constexpr double previewWindowMinimumHeight = 520;

// The frame a new preview window opens in, within `visibleFrame` (the main
// screen's): the remembered size clamped to the minimum and to the screen (at
// most 3200 by 2160), at the remembered origin when both coordinates are
// usable and enough of the window is on one of `screens`, else centred.
// Without any usable value: 1100 by 760, centred.
QRectF previewWindowFrame(const RememberedPreviewFrame& remembered, const QRectF& visibleFrame,
    const QList<QRectF>& screens);

// The frame to store for a window, each value rounded half away from zero;
// none when a value is not finite or the size is empty.
std::optional<QRectF> previewFrameToRemember(double x, double y, double width, double height);

} // namespace brimwell
