// Pictures from outside as they are stored: decoded, bounded and encoded again.

#include "services/library/ReencodedPicture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

QByteArray encodedPicture(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The same noise on each run: the seed is fixed and the unsigned arithmetic wraps at 32 bits. The
// shift drops the low 8 bits, which vary least in such a generator, and leaves 24 bits of colour
// under an opaque alpha byte. PNG can hardly compress the result.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xff000000u | (seed >> 8));
        }
    }
    return image;
}

// Detects the format from the content. The parameter is a copy because QBuffer wants a pointer to
// a byte array it may change.
QByteArray formatOf(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

} // namespace

TEST(ReencodedPicture, KeepsThePictureAndDropsWhateverCameWithIt)
{
    // Output that still carried this tail would have at least 262144 bytes and fail the size
    // check; the search for 64 'j' in a row catches a part of it.
    const QByteArray junk(256 * 1024, 'j');
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
        QByteArray format;
    };
    // JPEG stays JPEG and the other formats become PNG. The longer side is limited to 2048 with
    // the proportions kept: 3000x1500 becomes 2048x1024, and 600x4096 is halved to 300x2048.
    const Case cases[] = {
        {"png followed by junk", encodedPicture(filled({8, 8}, Qt::green), "PNG") + junk, {8, 8}, "png"},
        {"jpeg followed by junk", encodedPicture(filled({16, 8}, Qt::blue), "JPEG") + junk, {16, 8}, "jpeg"},
        // Qt writes no GIF: a 1x1 one made by hand.
        {"gif becomes png", QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==") + junk,
            {1, 1}, "png"},
        {"bmp becomes png", encodedPicture(filled({4, 2}, Qt::red), "BMP"), {4, 2}, "png"},
        {"wide picture scaled to the side limit", encodedPicture(filled({3000, 1500}, Qt::gray), "PNG"), {2048, 1024}, "png"},
        {"tall jpeg scaled to the side limit", encodedPicture(filled({600, 4096}, Qt::gray), "JPEG"), {300, 2048}, "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> stored = reencodedPicture(c.bytes);
        ASSERT_TRUE(stored.has_value());
        EXPECT_LT(stored->size(), 256 * 1024);
        EXPECT_FALSE(stored->contains(QByteArray(64, 'j')));
        const QImage image = QImage::fromData(*stored);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(formatOf(*stored), c.format);
    }
}

TEST(ReencodedPicture, RefusesWhatIsNoPictureOrCannotBeBroughtWithinTheBudget)
{
    const QByteArray png = encodedPicture(filled({20, 20}, Qt::green), "PNG");
    EXPECT_FALSE(reencodedPicture(QByteArray()));
    EXPECT_FALSE(reencodedPicture("just some text"));
    // Forty bytes hold the PNG signature and the header chunk, 33 bytes together, but no pixel
    // data. A size can be read, yet decoding must fail.
    EXPECT_FALSE(reencodedPicture(png.left(40))) << "a cut picture";
    EXPECT_FALSE(reencodedPicture(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x')));
    // The picture has 20 x 20 = 400 pixels, so 399 and 400 test both sides of the limit, which is
    // itself allowed.
    EXPECT_FALSE(reencodedPicture(png, PictureBudget{.maximumSourcePixels = 399})) << "more pixels than allowed are not decoded";
    EXPECT_TRUE(reencodedPicture(png, PictureBudget{.maximumSourcePixels = 400}));
    // Ten bytes cannot hold even a PNG header, so the attempts to shrink the picture have to end
    // in a refusal.
    EXPECT_FALSE(reencodedPicture(png, PictureBudget{.maximumBytes = 10})) << "not even a small version fits";
}

TEST(ReencodedPicture, PicturesThatCompressBadlyAreScaledUntilTheyFit)
{
    const QByteArray bytes = encodedPicture(noise({512, 512}), "PNG");
    // Makes sure the source is more than twice the budget below, so that it cannot pass without
    // being scaled.
    ASSERT_GT(bytes.size(), 400000);
    const std::optional<QByteArray> stored = reencodedPicture(bytes, PictureBudget{.maximumBytes = 200000});
    ASSERT_TRUE(stored.has_value());
    EXPECT_LE(stored->size(), 200000);
    const QImage image = QImage::fromData(*stored);
    EXPECT_LT(image.width(), 512);
    EXPECT_EQ(image.width(), image.height());
}
