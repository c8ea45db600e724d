#pragma once

#include <QList>
#include <QRectF>

namespace brimwell {

// The visible (available) frames of the attached screens, in the system's order.
QList<QRectF> visibleScreenFrames();

// Whether a saved window frame shows enough of itself on some screen: the
// overlap with one screen's visible frame is at least min(width / 3, 240) wide
// and min(height / 3, 180) high. True as well when there is no screen at all.
bool windowFrameIsOnScreen(double x, double y, double width, double height, const QList<QRectF>& visibleFrames);
bool windowFrameIsOnScreen(double x, double y, double width, double height);

} // namespace brimwell
