#pragma once

#include <QByteArrayView>
#include <QString>

namespace brimwell {

// Whether the bytes begin like a PNG, JPEG, BMP, GIF or WebP picture: the
// kinds a thumbnail may be. Twelve bytes are enough to tell.
bool isRemotePictureData(QByteArrayView bytes);

// The same for a picture held as base64 text; only its beginning is decoded.
bool isRemotePictureBase64(const QString& base64);

} // namespace brimwell
