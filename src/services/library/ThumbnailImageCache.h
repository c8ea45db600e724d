#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace brimwell {

// The process-wide counters of the thumbnail cache, copied together.
struct ImageCacheMetrics {
    quint64 hits = 0;
    quint64 misses = 0;
    quint64 decodes = 0;
    quint64 fallbackDecodes = 0;
    quint64 failures = 0;
    quint64 decodedCostBytes = 0;
    quint64 clears = 0;

    bool operator==(const ImageCacheMetrics&) const = default;
};

// The limits of the process-wide cache.
inline constexpr qsizetype thumbnailImageCacheCountLimit = 240;
inline constexpr qint64 thumbnailImageCacheCostLimit = 32 * 1024 * 1024;

// A decoded image for base64 text (or a data URL), remembered under `key`.
// The caller's key must change whenever the image or the wanted size changes.
// Decodes synchronously on the calling thread at no more than `maxPixelSize`
// on the larger side; gives nothing for text that is not strict base64 of an
// image. Safe from any thread.
std::optional<QImage> cachedThumbnailImage(const QString& base64, const QString& key, double maxPixelSize);

// The image stored under `key`, without decoding anything on a miss (a hit
// counts as one; a miss counts nothing). For callers that decode elsewhere.
std::optional<QImage> findCachedThumbnailImage(const QString& key);

ImageCacheMetrics imageCacheMetricsSnapshot();
// Empties the cache and counts one clear.
void clearThumbnailImageCache();

// The steps of a cache miss, on their own.
// Decodes `data` with its larger side limited to `maxPixelSize` (smaller
// images keep their size), applying the image's orientation.
std::optional<QImage> decodeThumbnailImage(const QByteArray& data, double maxPixelSize);
// Bytes of the image's 32-bit pixels; at least 1.
qint64 thumbnailImageCost(const QImage& image);
// Strict base64: only the alphabet, "=" padding at the end, length a multiple of 4.
std::optional<QByteArray> decodeStrictBase64(QStringView text);

} // namespace brimwell
