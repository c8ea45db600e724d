#pragma once

#include "thumbnail/Mesh.h"

#include <QByteArray>

namespace brimwell::helper {

// Reads the geometry of a Wavefront OBJ text: "v" positions and "f" faces
// (any vertex/texture/normal index form, negative indices counted from the
// end, polygons split into fans). Everything else is ignored; faces that name
// missing vertices are dropped.
Mesh readObjMesh(const QByteArray& text);

} // namespace brimwell::helper
