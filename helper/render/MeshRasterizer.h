#pragma once

#include "thumbnail/Mesh.h"

#include <QImage>

namespace brimwell::helper {

// Draws a mesh into a square picture of `size` pixels: a fixed three-quarter
// view from above the front right (Z up, as printers see models), flat shaded,
// on a transparent background, fitted with a small margin. A small software
// rasteriser with a depth buffer, so it needs no display or GPU. Gives a null
// image for a mesh with no visible triangles.
QImage rasterizeMesh(const Mesh& mesh, int size);

} // namespace brimwell::helper
