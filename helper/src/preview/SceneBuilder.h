#pragma once

#include "preview/ImportedModel.h"
#include "preview/SceneOptions.h"
#include "preview/scene/PreviewSceneFile.h"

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
// turned upright), flat normals where the file has none, triangles that name
// missing vertices dropped, and one colour per mesh, or per connected body
// when the options ask for it (runs of the same colour share one body entry).
BuiltScene buildMeshScene(ImportedModel&& model, const SceneOptions& options);

} // namespace brimwell::helper
