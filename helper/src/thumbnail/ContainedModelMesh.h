#pragma once

#include "modelpreview/ImportedModel.h"
#include "thumbnail/Mesh.h"

#include <QDeadlineTimer>
#include <QString>

#include <cstddef>

namespace brimwell::helper {

class SceneReaderPlace;

// A picture of more triangles or corners shows no more; the rest would only
// cost time and memory while a scan draws.
inline constexpr std::size_t kMaxThumbnailTriangles = 8'000'000;
inline constexpr std::size_t kMaxThumbnailVertices = 8'000'000;

// Whether thumbnails of this stored type ("PLY", "GLTF", ...) are drawn from
// what the third-party readers give: the scene formats the preview reads with
// assimp and OpenCASCADE, in a process of their own.
bool drawsThumbnailThroughSceneReader(const QString& fileType);

// The model's instances placed as the preview places them, in one mesh for
// the thumbnail rasteriser: each placement applied, a Y-up model turned
// upright when `yUp`, the file's colours kept (0 where it gives none).
// Corners that are not usable numbers drop their triangles; past
// `maxTriangles` triangles or `maxVertices` corners the remaining placements
// are left out (counted before anything is placed, so the mesh is grown once
// and never past either). Gives an empty mesh when the work runs past
// `deadline`.
Mesh flattenImportedModel(const ImportedModel& model, bool yUp, std::size_t maxTriangles, std::size_t maxVertices,
                          QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// The mesh of a model file read by its third-party reader in a process of its
// own, under the limits a preview read has, in the place among the readers
// that the caller holds while it draws the mesh: the mesh takes no more than
// half the place's bytes. An empty mesh when the reader refuses the file,
// crashes or runs into a limit, or when placing its instances takes longer
// than the rasteriser may take to draw them. The files the model names are
// read only below `readRoot`.
Mesh readMeshThroughSceneReader(const SceneReaderPlace& place, const QString& path, const QString& fileType,
                                const QString& readRoot);

} // namespace brimwell::helper
