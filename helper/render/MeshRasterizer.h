#pragma once

#include "thumbnail/Mesh.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <span>

namespace brimwell::helper {

// Draws a mesh into a square picture of `size` pixels: a fixed three-quarter
// view from above the front right (Z up, as printers see models), flat shaded,
// on a transparent background, fitted with a small margin into the middle
// band of the square that every place showing a thumbnail keeps when it crops
// the square to a wide slot. A small software
// rasteriser with a depth buffer, so it needs no display or GPU. Gives a null
// image for a mesh with no visible triangles.
QImage rasterizeMesh(const Mesh& mesh, int size);

// Hands each slice of a triangle list to `take` in order (nine floats a
// triangle: x, y, z of each corner); stops and answers false when `take`
// does, or when the triangles cannot be read.
using TriangleSlices = std::function<bool(const std::function<bool(std::span<const float>)>& take)>;

// Draws a triangle list that is never held whole, as rasterizeMesh draws it
// (in the base colour): `forEachSlice` is walked twice, once for the
// model's extents and once to draw. For meshes of any size in the memory of
// one slice.
QImage rasterizeTriangleSlices(const TriangleSlices& forEachSlice, std::uint64_t triangleCount, int size);

} // namespace brimwell::helper
