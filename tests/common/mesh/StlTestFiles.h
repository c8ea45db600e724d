#pragma once

#include "common/mesh/TriangleMesh.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace brimwell::test {

struct StlTriangle {
    Vec3f normal;
    Vec3f a;
    Vec3f b;
    Vec3f c;
};

// A binary STL file of the given triangles; the declared count defaults to
// their number.
QByteArray binarySTL(const std::vector<StlTriangle>& triangles, std::optional<std::uint32_t> declaredCount = {},
    const QByteArray& header = {});

// An ASCII STL file of the given triangles with the usual solid, facet and
// loop lines.
QByteArray asciiSTL(const std::vector<StlTriangle>& triangles, const QByteArray& solidName = "part");

// A copy in an allocation of exactly the data's size, so a read past the end
// is caught under AddressSanitizer (QByteArray keeps a terminator beyond it).
std::vector<char> exactCopy(const QByteArray& bytes);

} // namespace brimwell::test
