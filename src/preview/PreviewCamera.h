#pragma once

#include "common/mesh/MeshBounds.h"
#include "common/mesh/TriangleMesh.h"

#include <QString>

namespace brimwell {

// The orbit camera of the native preview as plain maths: a target point, yaw
// around the vertical axis, pitch above the target's horizontal plane and a
// distance. Pointer deltas are in view points with y growing upwards.
struct PreviewOrbit {
    Vec3d target {0, 0, 0};
    double yaw = 0;
    double pitch = 0;
    double distance = 0;

    friend bool operator==(const PreviewOrbit&, const PreviewOrbit&) = default;
};

inline constexpr double previewStartYaw = -13.048; // used unreduced
inline constexpr double previewStartPitch = 0.522;
inline constexpr double previewOrbitRate = 0.008;
inline constexpr double previewPitchLimit = 1.45;
inline constexpr double previewZoomRate = 0.01;

// The camera's axes in world space: right, up, and forward (the direction it
// looks in).
struct CameraBasis {
    Vec3d right {1, 0, 0};
    Vec3d up {0, 1, 0};
    Vec3d forward {0, 0, -1};
};

struct PreviewCameraSnapshot {
    double yawRadians = 0;
    double pitchRadians = 0;
    double distance = 0;
    Vec3d target {0, 0, 0};
    Vec3d camera {0, 0, 0};
    Vec3d right {1, 0, 0};
    Vec3d up {0, 1, 0};
    Vec3d forward {0, 0, -1};
};

// The clipping distances of a camera framing `radius`: far max(radius x 20,
// 5000); near 0.1, or radius x 0.01 where that is closer, so that a model
// smaller than a millimetre is not cut by the near plane when zoomed in.
double previewNearClip(double radius);
double previewFarClip(double radius);

// Target at the bounds' center, yaw -13.048, pitch 0.522, distance radius x 2.72.
PreviewOrbit previewStartView(const MeshBounds& bounds);

// (t.x + d cos(pitch) sin(yaw), t.y + d sin(pitch), t.z - d cos(pitch) cos(yaw)).
Vec3d previewCameraPosition(const PreviewOrbit& orbit);

// The axes of a camera at `eye` turned to look at `target` with the world up
// (0, 1, 0), each of length 1 (or the length floor 0.0001).
CameraBasis lookAtBasis(const Vec3d& eye, const Vec3d& target);

// An orbit drag: yaw grows with dx without limit, pitch falls with dy and is
// kept within -1.45 to 1.45.
PreviewOrbit orbitPreviewCamera(PreviewOrbit orbit, double dx, double dy);

// A scroll: distance times max(1 - delta x 0.01, 0.1), kept within
// radius x 0.45 to radius x 18.
PreviewOrbit zoomPreviewCamera(PreviewOrbit orbit, double delta, double radius);

// A pan drag: the target moves against the pointer across the screen plane by
// distance / max(view width, view height, 1) millimetres per point.
PreviewOrbit panPreviewCamera(PreviewOrbit orbit, double dx, double dy, const CameraBasis& basis, double viewWidth,
    double viewHeight);

PreviewCameraSnapshot capturePreviewCamera(const PreviewOrbit& orbit);

// Twelve lines describing the camera, numbers with four fraction digits, for
// pasting into a bug report or a settings file.
QString previewOrientationReport(const QString& fileName, const PreviewCameraSnapshot& snapshot);

} // namespace brimwell
