/*
 * Visits each pixel and grows a box around those where red clearly outweighs blue; a frame without
 * such pixels gives a null QRect.
 */
#include "support/FramePixels.h"

#include <QColor>
#include <QImage>

namespace brimwell::test {

QRect orangeModelBox(const QImage& frame)
{
    QRect box;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            // Red 200 with blue 20 passes, since 200 exceeds both 120 and 80. Grey fails because
            // its channels are equal.
            if (c.red() > 120 && c.red() > c.blue() + 60) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

} // namespace brimwell::test
