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

// Whether the bytes are a PNG or JPEG within `budget` as they are: at most
// its bytes, a header of at most its side, and a picture that decodes whole
// at the size its header gives. Decodes: call it off the main thread.
bool isPictureWithinBudget(QByteArrayView bytes, const PictureBudget& budget);

// Whether a picture within its budget may be kept as it came. Encoding again
// is most of the work of a library's thousands of small thumbnails, and
// gains nothing for a small PNG or JPEG that decodes whole; a gallery
// picture, whose budget leaves room for megabytes of whatever a sender
// appends, is always encoded again.
enum class RemotePictureKeeping {
    alwaysReencoded,
    asSentWithinBudget,
};

// A picture from the server as it is kept: decoded, checked and encoded
// again within `budget` (reencodedPicture), or, when `keeping` allows it and
// it is within the budget (isPictureWithinBudget), as it came. Gives nothing
// for bytes that are no picture or that do not decode. Decodes: call it off
// the main thread.
std::optional<QByteArray> storedRemotePicture(QByteArrayView bytes, const PictureBudget& budget,
                                              RemotePictureKeeping keeping);

} // namespace brimwell
