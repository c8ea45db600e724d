#pragma once

#include "common/ModelTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brimwell::helper {

// Edge length in pixels of rendered thumbnails for the quality names the
// application passes ("Fast", "Balanced", "Detailed", "Full"); none for any
// other name.
std::optional<int> thumbnailSizeForQuality(const QString& quality);

// Whether thumbnails can be drawn at all (the thumbnail module beside the
// program loads). Without it a scan indexes everything and draws nothing.
bool thumbnailRendererAvailable();

// A thumbnail for one model file as PNG bytes: the picture embedded in a 3MF or
// G-code file when there is one, else the mesh drawn from a fixed view (STL,
// OBJ and 3MF read here; AMF, PLY, glTF/GLB, DAE, FBX and STEP/STP by the
// preview's third-party readers in a process of their own). Empty when the
// file has neither. A file the model names (a material library) is opened
// only where it leads below the folder `readRoot` (the library's root, or
// the scratch folder an archive's entry was laid out in). Never throws; safe
// to call from several threads at once.
QByteArray renderThumbnailPng(const QString& absolutePath, const ModelFileType& type, int size, const QString& readRoot);

} // namespace brimwell::helper
