#pragma once

#include <QByteArray>
#include <QRgb>

namespace brimwell::test {

// A solid picture of the given size as PNG bytes.
QByteArray pngPicture(int width, int height, QRgb colour);

} // namespace brimwell::test
