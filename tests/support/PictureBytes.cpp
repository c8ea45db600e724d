#include "support/PictureBytes.h"

#include <QBuffer>
#include <QImage>

namespace brimwell::test {

QByteArray pngPicture(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace brimwell::test
