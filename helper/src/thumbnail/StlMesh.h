#pragma once

#include "thumbnail/Mesh.h"

#include <QString>

namespace brimwell::helper {

// The triangles of an STL file (binary or ASCII), read with the application's
// shared STL reader. Empty when the file cannot be read.
Mesh readStlMesh(const QString& path);

} // namespace brimwell::helper
