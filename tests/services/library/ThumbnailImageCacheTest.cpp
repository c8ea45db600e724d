/*
 * Exercises the in-memory cache of decoded thumbnails, which takes base64 text, a key and a limit
 * for the longer side and gives back an image or nothing. Pictures are painted and encoded in
 * memory, sent through the cache, and judged by their size and by the cache's counters. The tests
 * share the cache and its counters, so they work with new keys and compare two snapshots instead
 * of reading totals. The eviction tests clear the cache first, since they depend on how full it
 * is.
 */
#include "services/library/ThumbnailImageCache.h"

#include <QBuffer>
#include <QImageWriter>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

QByteArray encodedImage(int width, int height, const char* format = "PNG", QImageIOHandler::Transformations transform = {})
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transform);
    writer.write(image);
    return bytes;
}

QString base64Image(int width, int height)
{
    return QString::fromLatin1(encodedImage(width, height).toBase64());
}

// A key used by an earlier test could still be cached and turn an expected miss into a hit.
QString uniqueKey()
{
    return QUuid::createUuid().toString();
}

// The fields are filled by position, and the expected literals below rely on the same order: {0,
// 2, 0, 0, 2, 0, 0} reads as two misses and two failures.
ImageCacheMetrics delta(const ImageCacheMetrics& before, const ImageCacheMetrics& after)
{
    return {after.hits - before.hits,
            after.misses - before.misses,
            after.decodes - before.decodes,
            after.fallbackDecodes - before.fallbackDecodes,
            after.failures - before.failures,
            after.decodedCostBytes - before.decodedCostBytes,
            after.clears - before.clears};
}

} // namespace

TEST(ThumbnailImageCache, DecodesOnceAtTheRequestedSizeAndThenHits)
{
    const ImageCacheMetrics before = imageCacheMetricsSnapshot();
    const QString key = uniqueKey();
    const auto first = cachedThumbnailImage(base64Image(400, 200), key, 100);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(100, 50));
    // This text cannot be decoded, so an image here can only come from the entry stored under the
    // key.
    const auto second = cachedThumbnailImage(QString("not even base64"), key, 999);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->cacheKey(), first->cacheKey()) << "the same image, the size not consulted";

    // The first call gives the miss and the decode, the second the hit. The cost is that of the
    // scaled image, 20000 bytes, not the 320000 of the full 400 x 200.
    EXPECT_EQ(delta(before, imageCacheMetricsSnapshot()), (ImageCacheMetrics{1, 1, 1, 0, 0, 100 * 50 * 4, 0}));
}

TEST(ThumbnailImageCache, KeepsSmallImagesAtTheirOwnSize)
{
    const auto image = cachedThumbnailImage(base64Image(40, 20), uniqueKey(), 100);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(40, 20));
}

TEST(ThumbnailImageCache, ReadsTheBase64PartOfADataUrl)
{
    const QString data = base64Image(30, 10);
    const auto image = cachedThumbnailImage("data:image/png;base64," + data, uniqueKey(), 64);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(30, 10));
    // With the comma behind the data, taking whatever follows it would leave nothing to decode.
    EXPECT_TRUE(cachedThumbnailImage(data + ",", uniqueKey(), 64).has_value()) << "empty pieces are dropped";
}

TEST(ThumbnailImageCache, CountsEveryFailureAndRemembersNone)
{
    const QString valid = base64Image(30, 10);
    // Eight characters are two whole base64 groups, so the line break is the only thing wrong; a
    // decoder that skips unknown characters would still find the picture.
    const QString broken = valid.left(8) + "\n" + valid.mid(8);
    const QString notAnImage = QString::fromLatin1(QByteArray("just some text, not pixels").toBase64());
    for (const QString& text : {broken, notAnImage, QString(), QString(",")}) {
        const QString key = uniqueKey();
        const ImageCacheMetrics before = imageCacheMetricsSnapshot();
        EXPECT_FALSE(cachedThumbnailImage(text, key, 64).has_value());
        // Asking again with the same key must miss and fail afresh, hence two of each below.
        EXPECT_FALSE(cachedThumbnailImage(text, key, 64).has_value());
        EXPECT_EQ(delta(before, imageCacheMetricsSnapshot()), (ImageCacheMetrics{0, 2, 0, 0, 2, 0, 0})) << text.left(20).toStdString();
    }
}

TEST(ThumbnailImageCache, AcceptsOnlyStrictBase64)
{
    struct Case {
        const char* text;
        std::optional<QByteArray> expected;
    };
    // Empty text is valid and gives empty bytes. The refused ones lack padding, hold white space,
    // have padding in the middle or too much of it, or use '-' from the URL-safe alphabet.
    const Case cases[] = {
        {"aGVsbG8=", QByteArray("hello")},
        {"aGk=", QByteArray("hi")},
        {"", QByteArray()},
        {"aGVsbG8", std::nullopt},
        {"aGVs bG8=", std::nullopt},
        {"aGVs\nbG8=", std::nullopt},
        {"aG=sbG8=", std::nullopt},
        {"aGVsbG8===", std::nullopt},
        {"aGVsbG8-", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeStrictBase64(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

TEST(ThumbnailImageCache, ClearingEmptiesTheCacheAndCountsOnlyTheClear)
{
    const QString key = uniqueKey();
    const QString image = base64Image(20, 20);
    ASSERT_TRUE(cachedThumbnailImage(image, key, 64).has_value());
    // Taken after the first load, so that its miss stays out of both comparisons below.
    const ImageCacheMetrics before = imageCacheMetricsSnapshot();
    clearThumbnailImageCache();
    EXPECT_EQ(delta(before, imageCacheMetricsSnapshot()), (ImageCacheMetrics{0, 0, 0, 0, 0, 0, 1}));
    ASSERT_TRUE(cachedThumbnailImage(image, key, 64).has_value());
    EXPECT_EQ(delta(before, imageCacheMetricsSnapshot()).misses, 1u);
}

TEST(ThumbnailImageCache, CostIsFourBytesPerPixel)
{
    EXPECT_EQ(thumbnailImageCost(QImage(200, 100, QImage::Format_RGB32)), 80000);
    // Grayscale8 needs one byte per pixel but is charged four like the rest; a null image still
    // costs 1.
    EXPECT_EQ(thumbnailImageCost(QImage(200, 100, QImage::Format_Grayscale8)), 80000);
    EXPECT_EQ(thumbnailImageCost(QImage()), 1);
}

TEST(ThumbnailImageCache, EvictsTheLeastRecentlyUsedPastTheCountLimit)
{
    clearThumbnailImageCache();
    const QString image = base64Image(2, 2);
    const QString first = uniqueKey();
    const QString second = uniqueKey();
    cachedThumbnailImage(image, first, 8);
    cachedThumbnailImage(image, second, 8);
    // With the two above this fills the cache exactly to its limit, so nothing has been evicted
    // yet.
    for (int i = 0; i < thumbnailImageCacheCountLimit - 2; ++i) {
        cachedThumbnailImage(image, uniqueKey(), 8);
    }
    cachedThumbnailImage(image, first, 8); // used again: now the newest
    cachedThumbnailImage(image, uniqueKey(), 8);

    const ImageCacheMetrics before = imageCacheMetricsSnapshot();
    // Has to be read before the second key: that one misses and is stored again, which pushes out
    // another entry.
    cachedThumbnailImage(image, first, 8);
    EXPECT_EQ(delta(before, imageCacheMetricsSnapshot()).hits, 1u);
    cachedThumbnailImage(image, second, 8);
    EXPECT_EQ(delta(before, imageCacheMetricsSnapshot()).misses, 1u) << "the oldest entry went";
}

TEST(ThumbnailImageCache, EvictsPastTheCostLimit)
{
    clearThumbnailImageCache();
    const QString big = base64Image(1024, 1024); // 4 MiB decoded
    const QString first = uniqueKey();
    // The limit of 4096 is above 1024, so the picture is not scaled down and keeps its full cost.
    // This entry is the oldest of the nine.
    cachedThumbnailImage(big, first, 4096);
    for (int i = 0; i < 8; ++i) {
        cachedThumbnailImage(big, uniqueKey(), 4096);
    }
    const ImageCacheMetrics before = imageCacheMetricsSnapshot();
    cachedThumbnailImage(big, first, 4096);
    EXPECT_EQ(delta(before, imageCacheMetricsSnapshot()).misses, 1u) << "nine entries of 4 MiB pass 32 MiB";
}

TEST(ThumbnailImageCache, AppliesTheStoredOrientation)
{
    QBuffer sink;
    QImageWriter probe(&sink, "jpeg");
    if (!probe.supportsOption(QImageIOHandler::ImageTransformation)) {
        GTEST_SKIP() << "this JPEG writer stores no orientation";
    }
    // The pixels are stored as 400 x 200 with a quarter turn noted beside them. Upright that is
    // 200 x 400, which fits into 100 as 50 x 100; with the turn ignored it would be 100 x 50.
    const QByteArray rotated = encodedImage(400, 200, "jpeg", QImageIOHandler::TransformationRotate90);
    const auto image = cachedThumbnailImage(QString::fromLatin1(rotated.toBase64()), uniqueKey(), 100);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(50, 100));
}
