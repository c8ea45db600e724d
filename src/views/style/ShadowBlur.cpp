/*
 * Softens an image by averaging each pixel with its neighbours, first along rows and then along
 * columns, three times over. Both directions share one line routine that differs only in stride,
 * and one scratch buffer that is reused between lines.
 */
#include "views/style/ShadowBlur.h"

#include <vector>

namespace brimwell {

namespace {

// One box pass along a line of `count` pixels that lie `stride` words apart.
void boxPass(quint32* line, int count, int stride, int boxRadius, std::vector<quint32>& scratch)
{
    if (boxRadius <= 0 || count <= 1) {
        return;
    }
    // The averages overwrite the line, so the window has to read from an untouched copy.
    scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        scratch[size_t(i)] = line[i * stride];
    }
    const int window = 2 * boxRadius + 1;
    int sums[4] = {0, 0, 0, 0};
    auto add = [&](int index, int sign) {
        // Pixels beyond the ends count as transparent, yet the divisor stays the full window, so
        // the edges fade out.
        if (index < 0 || index >= count) {
            return;
        }
        const quint32 p = scratch[size_t(index)];
        sums[0] += sign * int((p >> 24) & 0xff);
        sums[1] += sign * int((p >> 16) & 0xff);
        sums[2] += sign * int((p >> 8) & 0xff);
        sums[3] += sign * int(p & 0xff);
    };
    for (int i = -boxRadius; i <= boxRadius; ++i) {
        add(i, 1);
    }
    // Sliding the window drops one pixel and adds one, so the cost per pixel does not grow with
    // the radius.
    for (int i = 0; i < count; ++i) {
        line[i * stride] = (quint32(sums[0] / window) << 24) | (quint32(sums[1] / window) << 16)
            | (quint32(sums[2] / window) << 8) | quint32(sums[3] / window);
        add(i - boxRadius, -1);
        add(i + boxRadius + 1, 1);
    }
}

} // namespace

void blurImage(QImage& image, double radius)
{
    if (radius < 1.0 || image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Three box passes of this radius approximate a Gaussian whose spread
    // matches the shadow radius the views ask for.
    const int boxRadius = qMax(1, qRound(radius / 3.0));
    const int width = image.width();
    const int height = image.height();
    const int wordsPerLine = image.bytesPerLine() / 4;
    auto* bits = reinterpret_cast<quint32*>(image.bits());
    std::vector<quint32> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            boxPass(bits + y * wordsPerLine, width, 1, boxRadius, scratch);
        }
        for (int x = 0; x < width; ++x) {
            boxPass(bits + x, height, wordsPerLine, boxRadius, scratch);
        }
    }
}

} // namespace brimwell
