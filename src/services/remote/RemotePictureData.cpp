#include "services/remote/RemotePictureData.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace brimwell {

bool isRemotePictureData(QByteArrayView bytes)
{
    static const QByteArrayView png("\x89PNG\r\n\x1a\n", 8);
    const bool webp = bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == QByteArrayView("WEBP");
    return bytes.startsWith(png) || bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("BM")
        || bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a") || webp;
}

bool isPictureWithinBudget(QByteArrayView bytes, const PictureBudget& budget)
{
    if (bytes.size() > budget.maximumBytes) {
        return false;
    }
    // The bytes are only read, never changed: no copy is made.
    QBuffer source;
    source.setData(QByteArray::fromRawData(bytes.data(), bytes.size()));
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg") {
        return false;
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > budget.maximumSide || size.height() > budget.maximumSide) {
        return false;
    }
    // A header is only a claim: the whole picture must decode, at that size.
    const QImage image = reader.read();
    return !image.isNull() && image.size() == size;
}

std::optional<QByteArray> storedRemotePicture(QByteArrayView bytes, const PictureBudget& budget,
                                              RemotePictureKeeping keeping)
{
    // What does not even begin like a picture is never handed to a decoder.
    if (!isRemotePictureData(bytes)) {
        return std::nullopt;
    }
    if (keeping == RemotePictureKeeping::asSentWithinBudget && isPictureWithinBudget(bytes, budget)) {
        return bytes.toByteArray();
    }
    return reencodedPicture(bytes, budget);
}

} // namespace brimwell
