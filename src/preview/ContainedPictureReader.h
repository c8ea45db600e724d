#pragma once

#include "platform/CancellationToken.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace brimwell {

// The name of the picture reader program in the helpers folder.
inline constexpr char pictureReaderProgramName[] = "brimwell-picture-reader";

// The picture in the file at `path`, fitted into `room` as decodePictureForRoom
// fits it, decoded by the picture reader program in a child process with
// limits on its memory and processor time; a null image when the file holds
// no picture, or when the reader crashed, ran out of its limits or answered
// anything but a picture that fits the room. Blocks the calling thread (never
// the window's) until then, or until `unwanted` or detachedWorkEnding() is
// cancelled: the reader is then killed at once, and this gives a null image
// within a fraction of a second.
QImage readPictureInChildProcess(const QString& path, QSize room, const CancellationToken& unwanted);

} // namespace brimwell
