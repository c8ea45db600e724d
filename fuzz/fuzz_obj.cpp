// OBJ text and its material library come from anywhere: the reader must give
// a mesh whose every index names one of its vertices, whatever the bytes.
// A line "#mtl" splits the input into the OBJ text and the material library
// that any "mtllib" it names reads.

#include "FuzzCheck.h"
#include "thumbnail/ObjReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using brimwell::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace brimwell::helper;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf("\n#mtl\n");
    const QByteArray text = split < 0 ? input : input.left(split);
    const QByteArray library = split < 0 ? QByteArray() : input.mid(split + 6);
    const Mesh mesh = readObjMesh(text, [&library](const QString&) { return library; });
    const std::size_t vertices = mesh.vertexCount();
    check(mesh.positions.size() % 3 == 0 && mesh.indices.size() % 3 == 0 && mesh.lines.size() % 2 == 0);
    for (const std::uint32_t index : mesh.indices) {
        check(index < vertices);
    }
    for (const std::uint32_t index : mesh.lines) {
        check(index < vertices);
    }
    for (const std::uint32_t index : mesh.points) {
        check(index < vertices);
    }
    check(mesh.colors.empty() || mesh.colors.size() == mesh.triangleCount());
    check(mesh.vertexColors.empty() || mesh.vertexColors.size() == vertices);
    (void)readObjMaterialColours(library);
    return 0;
}
