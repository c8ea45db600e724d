#pragma once

#include <QImage>

namespace brimwell {

// Blurs an image (premultiplied ARGB) in place, roughly like a Gaussian of the
// given radius in pixels: three box passes each way. Used to draw soft shadows.
void blurImage(QImage& image, double radius);

} // namespace brimwell
