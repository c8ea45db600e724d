#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace brimwell {

// How large a picture from outside may be once it is stored.
struct PictureBudget {
    // Pictures with more pixels than this are not decoded at all.
    qint64 maximumSourcePixels = 8192LL * 8192;
    // The stored picture's longer side, in pixels; larger ones are scaled down.
    int maximumSide = 2048;
    // The stored picture's encoded size; larger ones are scaled down further,
    // and refused when even a small one does not fit.
    qint64 maximumBytes = 4 * 1024 * 1024;
};

// A picture from outside (an upload, a download, a server) as it is stored:
// decoded, checked and encoded again within the budget, so that nothing the
// sender appended or hid in the file is kept. JPEG pictures stay JPEG; every
// other format becomes PNG. Gives nothing when the bytes are not a picture
// that decodes, or when it cannot be brought within the budget. Decodes the
// picture: call it off the main thread.
std::optional<QByteArray> reencodedPicture(QByteArrayView bytes, const PictureBudget& budget = {});

} // namespace brimwell
