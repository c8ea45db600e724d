#pragma once

#include "services/library/ReencodedPicture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace brimwell {

// Whether the bytes begin like a PNG, JPEG, BMP, GIF or WebP picture: the
// kinds a thumbnail may be. Twelve bytes are enough to tell.
bool isRemotePictureData(QByteArrayView bytes);

// The same for a picture held as base64 text; only its beginning is decoded.
bool isRemotePictureBase64(const QString& base64);

// A picture from the server as it is kept: decoded, checked and encoded
// again within `budget` (reencodedPicture), never as sent. Gives nothing for
// bytes that are no picture or that do not decode. Decodes: call it off the
// main thread.
std::optional<QByteArray> storedRemotePicture(QByteArrayView bytes, const PictureBudget& budget);

} // namespace brimwell
