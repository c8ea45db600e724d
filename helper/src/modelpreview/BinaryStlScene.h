#pragma once

#include "modelpreview/SceneOptions.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brimwell::helper {

// Writes the scene of a binary STL file to `scenePath` straight from the
// file, its records read a slice of triangles at a time: the same file, byte
// for byte, as reading the whole mesh and building its scene, without holding
// the mesh (a million triangles are some 80 MB in memory, and filling fresh
// memory costs more than the file's own work). Answers what prepareScene's
// facts say, or nothing when this way does not apply (the file is not binary
// STL, or each body gets its own colour, which needs the whole mesh) and the
// caller takes the general one. Throws HelperError when the model file cannot
// be read or the scene file cannot be written.
std::optional<QJsonObject> writeBinaryStlScene(const QString& path, const SceneOptions& options, const QString& scenePath);

} // namespace brimwell::helper
