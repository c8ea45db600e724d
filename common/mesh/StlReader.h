#pragma once

#include "common/mesh/MeshPreviewError.h"
#include "common/mesh/TriangleMesh.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace brimwell {

// Reading STL files into flat-shaded triangle lists (file axes: Z up,
// millimetres). Every function is a pure computation over its arguments and
// safe to call from any thread.

// The layout of binary STL: the header (80 bytes and the triangle count) and
// each triangle's record.
inline constexpr std::uint64_t binarySTLHeaderBytes = 84;
inline constexpr std::uint64_t binarySTLRecordBytes = 50;

// Binary STL: an 80-byte header, a little-endian 32-bit triangle count n and n
// records of 50 bytes. Throws MeshPreviewError(invalidSTL) when the data is
// shorter than 84 bytes, n is 0, or the data is shorter than 84 + 50n bytes;
// bytes after the last record are ignored. The header is not examined.
TriangleMesh readBinarySTL(QByteArrayView data);

// The triangle count n of binary STL data, 0 when the data is not binary STL
// by the rules above (shorter than 84 bytes, n is 0, or shorter than 84 + 50n).
std::uint32_t binarySTLTriangleCount(QByteArrayView data);

// The records of `count` triangles starting at `records` (the data after the
// 84-byte header) decoded as readBinarySTL does: three corners each into
// `positions` and, unless `normals` is null, the face normal three times into
// `normals` (once, with `normalPerTriangle`). Lets a caller read a large file
// a piece at a time.
void readBinarySTLTriangles(const char* records, std::size_t count, Vec3f* positions, Vec3f* normals,
                            bool normalPerTriangle = false);

// ASCII STL: only lines whose first word is "facet" (with at least five
// words) or "vertex" (with at least four) carry data; every three vertices
// make a triangle. Words are separated by spaces or tabs. The result may be
// empty. Throws MeshPreviewError(invalidSTL) when the data is not text.
TriangleMesh readAsciiSTL(QByteArrayView data);

// The reading order of the native previewer: binary when that gives at least
// one triangle, else ASCII. Throws MeshPreviewError (invalidSTL when the data
// is neither, noTriangles when the text holds no triangle).
TriangleMesh readSTL(QByteArrayView data);

// readSTL over a memory-mapped file. Throws MeshFileError with the system's
// text when the file cannot be opened or mapped, else as readSTL.
TriangleMesh readSTLFile(const QString& path);

// The unit normal of the triangle a, b, c by the right-hand rule; the zero
// vector for a degenerate triangle.
Vec3d stlFaceNormal(const Vec3d& a, const Vec3d& b, const Vec3d& c);

// File axes (Z up) to the preview's scene axes (Y up): every position and
// normal (x, y, z) becomes (x, z, -y); normals are renormalised.
void convertToSceneAxes(TriangleMesh& mesh);

} // namespace brimwell
