#pragma once

#include "thumbnail/Mesh.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace brimwell::helper {

// The triangles of an STL file (binary or ASCII), read with the application's
// shared STL reader. Empty when the file cannot be read.
Mesh readStlMesh(const QString& path);

// A binary STL file read a slice of triangles at a time, so that a mesh of
// any size is drawn in the memory of one slice.
class BinaryStlSlices {
public:
    explicit BinaryStlSlices(const QString& path);

    // The file's triangles; 0 when it is not binary STL (the shared reader's
    // test: a count in the header that the file's size holds) or cannot be read.
    std::uint32_t triangleCount() const { return m_triangleCount; }

    // Hands each slice's corners to `take` (nine floats a triangle), in file
    // order. False when `take` stops, or the file cannot be read to the end.
    bool forEach(const std::function<bool(std::span<const float>)>& take);

private:
    QFile m_file;
    std::uint32_t m_triangleCount = 0;
    std::vector<char> m_records;
    std::vector<float> m_corners;
};

} // namespace brimwell::helper
