#pragma once

#include "common/mesh/TriangleMesh.h"
#include "common/scene/PreviewSceneFile.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace brimwell::helper {

// One mesh as a model reader gives it, in the reader's units (see
// readerUnitInMillimetres) and the file's own axes.
struct ImportedMesh {
    QString name;
    Vec3fList positions;
    // One per position; empty when the file has none (flat normals are made).
    Vec3fList normals;
    // Three per triangle; empty for a flat triangle list (positions 3k..3k+2
    // are triangle k).
    std::vector<std::uint32_t> indices;
    // The colour the file gives the mesh, when it gives one.
    std::optional<PreviewSceneColor> color;
    // One ARGB colour per triangle where the file colours triangles one by
    // one (0: the mesh's own colour); empty otherwise.
    std::vector<std::uint32_t> triangleColors;
};

// One placement of a mesh: a 4x4 matrix, column-major, mesh to model coordinates.
struct ImportedInstance {
    std::uint32_t mesh = 0;
    QString name;
    std::uint32_t plate = 0; // position in ImportedModel::plates
    std::array<double, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A model file's geometry, ready to become a scene.
struct ImportedModel {
    QString sourceFormat; // "STL", "OBJ", ...
    // The unit the file declares, as written ("centimeter", "inch"; for FBX
    // its centimetres per unit, "2.54"), where its format declares one;
    // empty otherwise.
    QString declaredUnit;
    std::vector<ImportedMesh> meshes;
    std::vector<ImportedInstance> instances;
    std::vector<PreviewScenePlate> plates; // at least one when there are instances
    // Instances per plate as a project file declares them, where the geometry
    // does not carry them one by one; empty otherwise.
    std::vector<int> declaredPlateInstanceCounts;
};

} // namespace brimwell::helper
