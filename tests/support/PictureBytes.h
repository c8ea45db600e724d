#pragma once

#include <QByteArray>
#include <QRgb>

namespace brimwell::test {

// A solid picture of the given size as PNG bytes.
QByteArray pngPicture(int width, int height, QRgb colour);

// An SVG of `circles` translucent circles on a square canvas `canvas` wide,
// each a third of it across: small on disk, slow to draw at any size (every
// circle blends over a ninth of the picture), and slower the larger it is
// drawn.
QByteArray slowSvgPicture(int canvas, int circles);

} // namespace brimwell::test
