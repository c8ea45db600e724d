#pragma once

#include "common/mesh/TriangleMesh.h"

#include <QString>

#include <span>

namespace brimwell {

// The radius the preview camera frames: 0.6 x the diagonal of `size`, so every
// model fills the view alike whatever its units (a part drawn in metres is as
// large on screen as the same part in millimetres). It never falls below
// 0.001, which keeps the camera maths well away from their length floors; a
// model without extent (one point, or nothing) is framed as a radius of 10.
double previewFramingRadius(const Vec3d& size);

// The axis-aligned bounds of a position list (in scene axes). Components that
// are not a number are skipped.
struct MeshBounds {
    Vec3d min;
    Vec3d max;
    Vec3d center;
    Vec3d size;
    double radius; // previewFramingRadius(size)

    explicit MeshBounds(std::span<const Vec3f> positions);

    // "X <x> mm  Y <y> mm  Z <z> mm" in the file's own axes (scene Z is file
    // -Y), numbers in the user's locale with at most one fraction digit below
    // 100 and none from 100 up.
    QString dimensionsText() const;
};

} // namespace brimwell
