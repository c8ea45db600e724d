#pragma once

#include <QRect>

class QImage;

namespace brimwell::test {

// The bounding box of a frame's orange pixels: where a model drawn in the
// "Orange" model colour lies in a rendered preview.
QRect orangeModelBox(const QImage& frame);

} // namespace brimwell::test
