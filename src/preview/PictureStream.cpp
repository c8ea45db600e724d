/*
 * Packs a decoded picture into one flat byte array for a pipe and rebuilds it on the far side.
 * pictureStream writes the header and then the pixel rows; pictureFromStream takes them apart
 * again, checking tag, dimensions and total length before it allocates an image.
 * pictureStreamBytes gives the upper limit for a room, so the receiver can bound what it collects.
 */
#include "preview/PictureStream.h"

#include <cstdint>
#include <cstring>

namespace brimwell {

namespace {

constexpr char streamTag[8] = {'B', 'W', 'P', 'I', 'C', 'T', '0', '1'};

struct StreamHeader {
    char tag[8];
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(StreamHeader) == 16);

constexpr qint64 streamBytesPerPixel = 4;

} // namespace

qint64 pictureStreamBytes(QSize room)
{
    if (!room.isValid()) {
        return qint64(sizeof(StreamHeader));
    }
    // The product is formed in 64 bits, since the first factor is widened. A room of 100 x 50
    // gives 16 + 100 x 50 x 4 = 20016.
    return qint64(sizeof(StreamHeader)) + qint64(room.width()) * room.height() * streamBytesPerPixel;
}

QByteArray pictureStream(const QImage& picture)
{
    if (picture.isNull()) {
        return {};
    }
    // This format has exactly four bytes per pixel, so a row carries no padding.
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    StreamHeader header {};
    std::memcpy(header.tag, streamTag, sizeof(streamTag));
    header.width = std::uint32_t(pixels.width());
    header.height = std::uint32_t(pixels.height());
    const qsizetype row = qsizetype(pixels.width()) * streamBytesPerPixel;
    QByteArray stream;
    stream.reserve(qsizetype(sizeof(header)) + row * pixels.height());
    stream.append(reinterpret_cast<const char*>(&header), sizeof(header));
    for (int y = 0; y < pixels.height(); ++y) {
        stream.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), row);
    }
    return stream;
}

QImage pictureFromStream(QByteArrayView stream, QSize room)
{
    StreamHeader header {};
    if (!room.isValid() || stream.size() < qsizetype(sizeof(header))) {
        return {};
    }
    std::memcpy(&header, stream.data(), sizeof(header));
    if (std::memcmp(header.tag, streamTag, sizeof(streamTag)) != 0 || header.width == 0 || header.height == 0
        || header.width > std::uint32_t(room.width()) || header.height > std::uint32_t(room.height())) {
        return {};
    }
    const int width = int(header.width);
    const int height = int(header.height);
    const qsizetype row = qsizetype(width) * streamBytesPerPixel;
    // Shorter and longer streams are both refused: a 2 x 3 picture must come to exactly 16 + 8 x 3
    // = 40 bytes, which keeps the row copies below inside the stream.
    if (stream.size() != qsizetype(sizeof(header)) + row * height) {
        return {};
    }
    QImage picture(width, height, QImage::Format_ARGB32);
    if (picture.isNull()) {
        return {};
    }
    const char* pixels = stream.data() + sizeof(header);
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture.scanLine(y), pixels + row * y, size_t(row));
    }
    return picture;
}

} // namespace brimwell
