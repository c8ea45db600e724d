/*
 * Builds picture data in memory for tests: a one-colour PNG encoded by QImage, and an SVG
 * assembled as text.
 */
#include "support/PictureBytes.h"

#include <QBuffer>
#include <QImage>
#include <QString>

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

QByteArray slowSvgPicture(int canvas, int circles)
{
    QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\">\n")
                         .arg(canvas)
                         .toUtf8();
    for (int i = 0; i < circles; ++i) {
        // With a canvas of 300, circle 1 sits at (97, 13) with radius 100. The colour keeps the
        // last six hex digits: circle 75 computes 102b98d and is written as 02b98d. The canvas
        // must not be zero, since it is a divisor.
        svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#%4\" fill-opacity=\"0.5\"/>\n")
                   .arg((i * 397) % canvas)
                   .arg((i * 613) % canvas)
                   .arg(canvas / 3)
                   .arg(QString::number(0x204080 + i * 0x030507, 16).right(6))
                   .toUtf8();
    }
    return svg + "</svg>\n";
}

} // namespace brimwell::test
