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

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t triangleCount() const { return indices.size() / 3; }
    bool empty() const { return indices.empty(); }
};

} // namespace brimwell::helper
