/*
 * Turns base64 thumbnail text into images and keeps the results in one process-wide cache that
 * drops the least recently used entries. A request looks its key up first; on a miss the text is
 * cut to its payload, checked as strict base64, decoded near the wanted size and stored under its
 * cost. The cache and the counters each have their own mutex, and no code path holds both.
 * Decoding runs outside both locks, so two threads that miss on the same key may each decode it,
 * and the later insert replaces the earlier.
 */
#include "ThumbnailImageCache.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QMutex>

#include <cmath>
#include <list>

namespace brimwell {

namespace {

// A least-recently-used cache bounded by count and by total cost.
class ImageCache {
public:
    std::optional<QImage> find(const QString& key)
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_index.find(key);
        if (found == m_index.end()) {
            return std::nullopt;
        }
        // Splicing moves the node itself, so the iterator held in m_index stays valid and needs no
        // update.
        m_order.splice(m_order.begin(), m_order, found.value());
        return found.value()->image;
    }

    void insert(const QString& key, const QImage& image, qint64 cost)
    {
        QMutexLocker lock(&m_mutex);
        // Drops an earlier image of the same key first, or its cost would be counted twice. An
        // image too large to keep therefore still removes the one it replaces.
        removeLocked(key);
        if (cost > thumbnailImageCacheCostLimit) {
            return; // would push out everything and still not fit
        }
        m_order.push_front(Entry{key, image, cost});
        m_index.insert(key, m_order.begin());
        m_totalCost += cost;
        // The new entry is at the front and fits the cost limit alone, so the loop ends before
        // reaching it. With 240 entries held, a 241st pushes out one from the back, or more if the
        // cost is still too high.
        while (m_order.size() > static_cast<size_t>(thumbnailImageCacheCountLimit) || m_totalCost > thumbnailImageCacheCostLimit) {
            removeLocked(m_order.back().key);
        }
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_index.clear();
        m_order.clear();
        m_totalCost = 0;
    }

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost;
    };

    // The caller must hold m_mutex. `key` may refer into the very entry being erased, as it does
    // during eviction, so it must not be read after the list erase; the index entry goes by
    // iterator for that reason.
    void removeLocked(const QString& key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end()) {
            return;
        }
        m_totalCost -= found.value()->cost;
        m_order.erase(found.value());
        m_index.erase(found);
    }

    QMutex m_mutex;
    std::list<Entry> m_order; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_totalCost = 0;
};

// The cache and its counters are never destroyed: a decode still running as
// the program ends uses them.
ImageCache& imageCache()
{
    static auto* cache = new ImageCache();
    return *cache;
}

struct Metrics {
    QMutex mutex;
    ImageCacheMetrics counters;
};

Metrics& metrics()
{
    static auto* value = new Metrics();
    return *value;
}

// `change` runs with the mutex held and must not call updateMetrics or take a snapshot itself: the
// mutex is not recursive and would deadlock.
template <typename Change>
void updateMetrics(Change change)
{
    Metrics& m = metrics();
    QMutexLocker lock(&m.mutex);
    change(m.counters);
}

bool isBase64Character(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// The base64 part of a data URL ("data:image/png;base64,<data>") or the whole text.
QStringView base64Payload(const QString& text)
{
    // The head of a data URL is not checked. With nothing after the comma the head is returned
    // instead, and its colon then fails the strict check. The view points into `text`, which must
    // outlive it.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0) {
        return QStringView(text);
    }
    const QStringView head = QStringView(text).left(comma);
    const QStringView tail = QStringView(text).mid(comma + 1);
    if (!tail.isEmpty()) {
        return tail;
    }
    return head;
}

} // namespace

std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    qsizetype padding = 0;
    while (padding < 2 && padding < text.size() && text.at(text.size() - 1 - padding) == u'=') {
        ++padding;
    }
    // fromBase64 skips foreign characters by default, so they are refused here first. "QQ==" has
    // padding 2 and two characters to check; in "A===" the third "=" is left among the checked
    // ones and fails. Empty text passes and gives empty bytes.
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Character(text.at(i).unicode())) {
            return std::nullopt;
        }
    }
    return QByteArray::fromBase64(text.toLatin1());
}

qint64 thumbnailImageCost(const QImage& image)
{
    if (image.isNull()) {
        return 1;
    }
    // Widened before multiplying so that large sides cannot overflow int. A 512 x 512 image costs
    // 1,048,576, so 32 of them fill the cost limit.
    return std::max<qint64>(1, qint64(image.width()) * image.height() * 4);
}

std::optional<QImage> decodeThumbnailImage(const QByteArray& data, double maxPixelSize)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    const QSize size = reader.size();
    // A limit that is NaN, infinite or below 1 means full size.
    const bool limited = std::isfinite(maxPixelSize) && maxPixelSize >= 1.0;
    // With a limit of 512, 4000 x 3000 becomes 512 x 384. A 4000 x 1 strip at limit 100 would
    // round to a height of 0, which expandedTo raises to 1. The bound is square, so a later
    // quarter turn for orientation still fits it.
    if (limited && size.isValid() && std::max(size.width(), size.height()) > maxPixelSize) {
        // Let the decoder scale while it reads (JPEG decodes at a fraction directly).
        reader.setScaledSize(size.scaled(QSize(int(maxPixelSize), int(maxPixelSize)), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    if (limited && std::max(image.width(), image.height()) > maxPixelSize) {
        // The decoder could not tell the size up front.
        image = image.scaled(QSize(int(maxPixelSize), int(maxPixelSize)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

std::optional<QImage> cachedThumbnailImage(const QString& base64, const QString& key, double maxPixelSize)
{
    if (std::optional<QImage> cached = imageCache().find(key)) {
        updateMetrics([](ImageCacheMetrics& m) { ++m.hits; });
        return cached;
    }
    updateMetrics([](ImageCacheMetrics& m) { ++m.misses; });

    const std::optional<QByteArray> data = decodeStrictBase64(base64Payload(base64));
    if (!data) {
        updateMetrics([](ImageCacheMetrics& m) { ++m.failures; });
        return std::nullopt;
    }
    bool fallback = false;
    std::optional<QImage> image = decodeThumbnailImage(*data, maxPixelSize);
    // Only when Qt's plain loader refuses the bytes too does this count as a failure. Failures are
    // not remembered, so the same text is tried again at the next call.
    if (!image) {
        QImage direct = QImage::fromData(*data);
        if (direct.isNull()) {
            updateMetrics([](ImageCacheMetrics& m) { ++m.failures; });
            return std::nullopt;
        }
        image = std::move(direct);
        fallback = true;
    }
    const qint64 cost = thumbnailImageCost(*image);
    imageCache().insert(key, *image, cost);
    updateMetrics([cost, fallback](ImageCacheMetrics& m) {
        ++m.decodes;
        m.decodedCostBytes += static_cast<quint64>(cost);
        if (fallback) {
            ++m.fallbackDecodes;
        }
    });
    return image;
}

std::optional<QImage> findCachedThumbnailImage(const QString& key)
{
    std::optional<QImage> cached = imageCache().find(key);
    if (cached) {
        updateMetrics([](ImageCacheMetrics& m) { ++m.hits; });
    }
    return cached;
}

ImageCacheMetrics imageCacheMetricsSnapshot()
{
    Metrics& m = metrics();
    QMutexLocker lock(&m.mutex);
    return m.counters;
}

void clearThumbnailImageCache()
{
    // A decode under way during the clear still inserts its image afterwards. The counters are
    // kept, not reset.
    imageCache().clear();
    updateMetrics([](ImageCacheMetrics& m) { ++m.clears; });
}

} // namespace brimwell
