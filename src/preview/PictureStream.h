#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

namespace brimwell {

// How the picture reader program hands a decoded picture over on its
// standard output: a fixed header (a tag, then width and height as 32-bit
// numbers in the machine's order) and the rows of 32-bit ARGB pixels, four
// bytes per pixel, with nothing between rows. A picture is never larger than
// the room it was read for, so its reader knows the most it may take.

// The most bytes the stream of a picture fitted into `room` takes.
qint64 pictureStreamBytes(QSize room);

// The stream of `picture` (null gives an empty stream).
QByteArray pictureStream(const QImage& picture);

// The picture in `stream`, or a null image when the stream is not exactly a
// whole picture of at least one pixel that fits `room`.
QImage pictureFromStream(QByteArrayView stream, QSize room);

} // namespace brimwell
