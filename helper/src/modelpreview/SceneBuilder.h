#pragma once

#include "common/scene/PreviewSceneFile.h"
#include "modelpreview/ImportedModel.h"
#include "modelpreview/SceneOptions.h"

#include <span>
#include <vector>

namespace brimwell::helper {

// A scene ready to be written: the layout and the arrays it describes.
struct BuiltScene {
    PreviewSceneLayout layout;
    Vec3fList positions;
    Vec3fList normals;
    std::vector<std::uint32_t> indices;
    std::vector<float> linePositions;

    PreviewSceneArrays arrays() const;
    // Triangles drawn: each instance counts its mesh's triangles.
    std::size_t drawnTriangleCount() const;
};

// Turns a model's meshes into one scene: millimetres, Z up (a Y-up model is
// turned upright: Y-up by its type, or by the setting where the type says
// nothing), flat normals where the file has none, triangles that name
// missing vertices dropped, and one colour per mesh, or per connected body
// when the options ask for it (runs of the same colour share one body entry).
BuiltScene buildMeshScene(ImportedModel&& model, const SceneOptions& options);

// The layout buildMeshScene gives a model of one mesh of `vertexCount`
// corners, flat triangles without indices or colours of their own, placed
// once in millimetres: for a writer that streams such a mesh's arrays (the
// corners as they are, indices 0 to vertexCount - 1) instead of building
// them. The bounds are left at zero.
PreviewSceneLayout singleFlatMeshLayout(const QString& sourceFormat, const QString& name, std::uint32_t vertexCount,
                                        const SceneOptions& options);

// Replaces points with a coordinate that is not a usable number (not finite,
// or too large for any model) by the origin, as buildMeshScene does.
void sanitizeSceneCoordinates(std::span<Vec3f> points);

// Triangles drawn: each instance counts its mesh's triangles.
std::size_t drawnTriangleCount(const PreviewSceneLayout& layout);

} // namespace brimwell::helper
