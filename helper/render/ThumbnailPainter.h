#pragma once

#include <QByteArray>
#include <QString>

namespace brimwell::helper {

// The thumbnail of one model file as PNG bytes (see renderThumbnailPng in
// thumbnail/ThumbnailRenderer.h, which reaches this through the thumbnail
// module). `fileType` is the stored type ("STL", "3MF", ...); no file the
// model names is opened outside the folder `readRoot`.
QByteArray paintThumbnailPng(const QString& absolutePath, const QString& fileType, int size, const QString& readRoot);

} // namespace brimwell::helper
