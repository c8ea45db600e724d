#pragma once

#include "modelpreview/ImportedModel.h"
#include "thumbnail/Mesh.h"

#include <QString>

#include <cstddef>

namespace brimwell::helper {

// Whether thumbnails of this stored type ("PLY", "GLTF", ...) are drawn from
// what the third-party readers give: the scene formats the preview reads with
// assimp and OpenCASCADE, in a process of their own.
bool drawsThumbnailThroughSceneReader(const QString& fileType);

// The model's instances placed as the preview places them, in one mesh for
// the thumbnail rasteriser: each placement applied, a Y-up model turned
// upright when `yUp`, the file's colours kept (0 where it gives none).
// Corners that are not usable numbers drop their triangles; past
// `maxTriangles` the remaining placements are left out.
Mesh flattenImportedModel(const ImportedModel& model, bool yUp, std::size_t maxTriangles);

// The mesh of a model file read by its third-party reader in a process of its
// own, under the limits a preview read has; an empty mesh when the reader
// refuses the file, crashes or runs into a limit.
Mesh readMeshThroughSceneReader(const QString& path, const QString& fileType);

} // namespace brimwell::helper
