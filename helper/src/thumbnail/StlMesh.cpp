#include "thumbnail/StlMesh.h"

#include "preview/StlReader.h"

#include <cstring>
#include <exception>
#include <numeric>

namespace brimwell::helper {

Mesh readStlMesh(const QString& path)
{
    TriangleMesh triangles;
    try {
        triangles = readSTLFile(path);
    } catch (const std::exception&) {
        return {}; // not an STL the reader accepts: no picture
    }
    Mesh mesh;
    mesh.positions.resize(triangles.positions.size() * 3);
    std::memcpy(mesh.positions.data(), triangles.positions.data(), mesh.positions.size() * sizeof(float));
    mesh.indices.resize(triangles.positions.size());
    std::iota(mesh.indices.begin(), mesh.indices.end(), 0u);
    return mesh;
}

} // namespace brimwell::helper
