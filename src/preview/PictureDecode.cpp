#include "preview/PictureDecode.h"

#include <QFileInfo>
#include <QImageReader>

#include <utility>

namespace brimwell {

namespace {

// Asks `reader` for the picture at the size that fits `room`, where its
// format draws at any size and the picture is larger than the room.
void fitDecodeIntoRoom(QImageReader& reader, QSize room)
{
    if (!reader.supportsOption(QImageIOHandler::ScaledSize)) {
        return;
    }
    // Both sizes are the picture's as shown, turned as its file says.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return;
    }
    if (size.width() > room.width() || size.height() > room.height()) {
        reader.setScaledSize(size.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
}

} // namespace

QImage decodePictureForRoom(const QString& path, QSize room)
{
    // Only a file is read: a pipe or a device would never end.
    if (!room.isValid() || room.isEmpty() || !QFileInfo(path).isFile()) {
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return {};
    }
    fitDecodeIntoRoom(reader, room);
    QImage decoded = reader.read();
    if (decoded.isNull() || decoded.size().boundedTo(room) == decoded.size()) {
        return decoded;
    }
    // A format that decodes only at its own size is fitted here.
    const QSize fitted = decoded.size().scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return decoded.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace brimwell
