#pragma once

#include "common/mesh/TriangleMesh.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brimwell {

// The key under which coincident corners meet: each coordinate times 1000,
// rounded half away from zero. Two corners weld exactly when their keys are
// equal.
struct VertexWeldKey {
    std::int64_t x;
    std::int64_t y;
    std::int64_t z;

    friend bool operator==(const VertexWeldKey&, const VertexWeldKey&) = default;

    // The key as text, "1000:0:-2500".
    QString toString() const;
};

// No key when a coordinate is not a number, infinite, or too large for a
// 64-bit integer after scaling; such a corner welds with nothing.
std::optional<VertexWeldKey> vertexWeldKey(double x, double y, double z);

// The indices of the triangles of one connected body, ascending.
using MeshBody = std::vector<std::uint32_t>;

// The connected bodies of a triangle list (triangles joined through welded
// corners), largest first, at most 64. Empty when the list holds fewer than 2
// or more than 80,000 triangles.
std::vector<MeshBody> findMeshBodies(std::span<const Vec3f> positions);
std::vector<MeshBody> findMeshBodies(std::span<const Vec3d> positions);
// The bodies of a mesh, welded by its exact corners when it carries them.
std::vector<MeshBody> findMeshBodies(const TriangleMesh& mesh);

// Every body, largest first, without the limit of 64 (for drawing: bodies past
// the colour table reuse its colours). Empty under the same size rule.
std::vector<MeshBody> findAllMeshBodies(const TriangleMesh& mesh);

inline constexpr std::size_t maxMeshBodies = 64;
inline constexpr std::size_t maxMeshBodyTriangles = 80000;

} // namespace brimwell
