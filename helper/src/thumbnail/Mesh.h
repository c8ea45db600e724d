#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brimwell::helper {

// A triangle mesh as the readers give it and the rasteriser draws it.
struct Mesh {
    std::vector<float> positions;       // x, y, z for each vertex
    std::vector<std::uint32_t> indices; // three vertex indices per triangle
    // One ARGB colour per triangle, 0 for "no colour of its own"; empty when
    // the file carries no colours at all.
    std::vector<std::uint32_t> colors;
    // Geometry without faces (point clouds, wire drawings): two vertex
    // indices per line segment, one per point, and optionally one ARGB
    // colour per vertex (0 for none).
    std::vector<std::uint32_t> lines;
    std::vector<std::uint32_t> points;
    std::vector<std::uint32_t> vertexColors;

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t triangleCount() const { return indices.size() / 3; }
    bool empty() const { return indices.empty() && lines.empty() && points.empty(); }
};

} // namespace brimwell::helper
