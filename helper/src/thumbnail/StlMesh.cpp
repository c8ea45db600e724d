#include "thumbnail/StlMesh.h"

namespace brimwell::helper {

Mesh readStlMesh(const QString&)
{
    // Wired to the shared STL reader once it is part of the build.
    return {};
}

} // namespace brimwell::helper
