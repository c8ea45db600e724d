#pragma once

#include "preview/TriangleMesh.h"

#include <QString>

#include <span>

namespace brimwell {

// The axis-aligned bounds of a position list (in scene axes). Components that
// are not a number are skipped.
struct MeshBounds {
    Vec3d min;
    Vec3d max;
    Vec3d center;
    Vec3d size;
    double radius; // max(0.6 x length of size, 10)

    explicit MeshBounds(std::span<const Vec3f> positions);

    // "X <x> mm  Y <y> mm  Z <z> mm" in the file's own axes (scene Z is file
    // -Y), numbers in the user's locale with at most one fraction digit below
    // 100 and none from 100 up.
    QString dimensionsText() const;
};

} // namespace brimwell
