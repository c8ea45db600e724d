#include "services/remote/RemotePictureData.h"

#include <QByteArray>

namespace brimwell {

bool isRemotePictureData(QByteArrayView bytes)
{
    static const QByteArrayView png("\x89PNG\r\n\x1a\n", 8);
    const bool webp = bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == QByteArrayView("WEBP");
    return bytes.startsWith(png) || bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("BM")
        || bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a") || webp;
}

bool isRemotePictureBase64(const QString& base64)
{
    // 16 characters of base64 are 12 bytes.
    return isRemotePictureData(QByteArray::fromBase64(base64.left(16).toLatin1()));
}

std::optional<QByteArray> storedRemotePicture(QByteArrayView bytes, const PictureBudget& budget)
{
    // What does not even begin like a picture is never handed to a decoder.
    if (!isRemotePictureData(bytes)) {
        return std::nullopt;
    }
    return reencodedPicture(bytes, budget);
}

} // namespace brimwell
