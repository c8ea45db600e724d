#pragma once

#include <QByteArray>
#include <QString>

namespace brimwell::helper {

// The largest picture a G-code file carries: base64 blocks between
// "; thumbnail begin WxH N" and "; thumbnail end" comment lines (also the
// "thumbnail_JPG" form) near the top of a text file. Image bytes, or empty.
QByteArray readGcodeTextThumbnail(const QByteArray& head);

// The largest PNG or JPEG thumbnail block of a binary G-code (.bgcode) file;
// empty when a block before the moves fails its checksum.
QByteArray readBinaryGcodeThumbnail(const QByteArray& head);

// Reads the start of the file and picks the matching form by its content.
QByteArray readGcodeThumbnail(const QString& path);

} // namespace brimwell::helper
