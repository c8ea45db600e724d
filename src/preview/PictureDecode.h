#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace brimwell {

// The picture in the file at `path`, fitted into `room` (never enlarged), or
// a null image when the file holds none. A reader that claims the file is no
// proof it holds a picture (the SVG reader claims every XML document): only
// what decodes is one. The picture is turned as its file says. Where the
// format draws at any size (an SVG, a JPEG) it is decoded at the size that
// fits the room, so that what the decode costs is the room's, not the size
// the file declares; other formats are decoded whole, within Qt's allocation
// limit, and then shrunk.
//
// A decode cannot be stopped once it runs: the application calls this only
// in the picture reader program (see ContainedPictureReader.h).
QImage decodePictureForRoom(const QString& path, QSize room);

} // namespace brimwell
