/*
 * Decodes a picture held in memory, shrinks it to the budget's side limit and encodes it again, so
 * only pixels reach the result. If the encoded bytes are still too many, it shrinks and encodes in
 * a loop until they fit or the picture is too small to go on.
 */
#include "ReencodedPicture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace brimwell {

namespace {

QByteArray encoded(const QImage& image, const QByteArray& format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg") {
        writer.setQuality(90);
    }
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

QSize fittedSize(QSize size, int maximumSide)
{
    if (size.width() <= maximumSide && size.height() <= maximumSide) {
        return size;
    }
    // 4000 x 3000 with a limit of 2048 gives 2048 x 1536. A 10000 x 1 strip would round to a
    // height of 0, so each side is raised to at least 1.
    return size.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

std::optional<QByteArray> reencodedPicture(QByteArrayView bytes, const PictureBudget& budget)
{
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    // The bytes are only read, never changed: no copy is made.
    const QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is asked for before any pixel is decoded, so an oversized picture costs little. The
    // cast makes the product 64-bit; two large int sides could overflow otherwise.
    if (!size.isValid() || size.isEmpty()
        || static_cast<qint64>(size.width()) * size.height() > budget.maximumSourcePixels) {
        return std::nullopt;
    }
    const QByteArray format = reader.format() == "jpeg" || reader.format() == "jpg" ? QByteArray("jpeg") : QByteArray("png");
    const QSize target = fittedSize(size, budget.maximumSide);
    if (target != size) {
        // Decoders that can scale while decoding (JPEG) do so.
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    if (image.size() != target) {
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Too many bytes even within the side limit (noise compresses badly):
    // smaller and smaller, down to a small picture.
    for (;;) {
        QByteArray out = encoded(image, format);
        if (out.isEmpty()) {
            return std::nullopt;
        }
        if (out.size() <= budget.maximumBytes) {
            return out;
        }
        const int side = std::max(image.width(), image.height());
        if (side <= 32) {
            return std::nullopt;
        }
        // Dividing the side by the square root of two about halves the pixels: 2048 becomes 1448,
        // then 1023.
        const QSize smaller = fittedSize(image.size(), static_cast<int>(side / std::sqrt(2.0)));
        image = image.scaled(smaller, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
}

} // namespace brimwell
