#pragma once

#include "modelpreview/ImportedModel.h"
#include "thumbnail/Mesh.h"

#include <QDeadlineTimer>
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
// `maxTriangles` the remaining placements are left out (counted before
// anything is placed, so the mesh is grown once). Gives an empty mesh when
// the work runs past `deadline`.
Mesh flattenImportedModel(const ImportedModel& model, bool yUp, std::size_t maxTriangles,
                          QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// The mesh of a model file read by its third-party reader in a process of its
// own, under the limits a preview read has; an empty mesh when the reader
// refuses the file, crashes or runs into a limit, or when placing its
// instances takes longer than the rasteriser may take to draw them.
Mesh readMeshThroughSceneReader(const QString& path, const QString& fileType);

} // namespace brimwell::helper
