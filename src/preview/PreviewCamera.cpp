/*
 * Works out where an orbiting camera stands, which way its axes point and how pointer input
 * changes the orbit. The functions keep no state: a caller passes a PreviewOrbit in, gets a
 * changed one back, and then derives position and axes from it through previewCameraPosition and
 * lookAtBasis. capturePreviewCamera gathers both into one snapshot, which previewOrientationReport
 * turns into text.
 */
#include "preview/PreviewCamera.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimwell {

namespace {

constexpr double lengthFloor = 0.0001;

Vec3d normalized(const Vec3d& v)
{
    // The floor keeps a zero vector from dividing by zero: it comes back as zero, not as NaN.
    const double length = std::max(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), lengthFloor);
    return {v.x / length, v.y / length, v.z / length};
}

Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

QString number(double v)
{
    return QString::asprintf("%.4f", v);
}

QString vectorText(const Vec3d& v)
{
    return QStringLiteral("(x:%1, y:%2, z:%3)").arg(number(v.x), number(v.y), number(v.z));
}

} // namespace

double previewNearClip(double radius)
{
    // The two limits meet at radius 10; a radius of 5 gives 0.05.
    return std::min(0.1, radius * 0.01);
}

double previewFarClip(double radius)
{
    return std::max(radius * 20, 5000.0);
}

PreviewOrbit previewStartView(const MeshBounds& bounds)
{
    return {bounds.center, previewStartYaw, previewStartPitch, bounds.radius * 2.72};
}

Vec3d previewCameraPosition(const PreviewOrbit& o)
{
    const double d = o.distance;
    return {o.target.x + d * std::cos(o.pitch) * std::sin(o.yaw), o.target.y + d * std::sin(o.pitch),
        o.target.z - d * std::cos(o.pitch) * std::cos(o.yaw)};
}

CameraBasis lookAtBasis(const Vec3d& eye, const Vec3d& target)
{
    const Vec3d forward = normalized({target.x - eye.x, target.y - eye.y, target.z - eye.z});
    // Looking straight up or down would make this cross product zero and leave no right or up
    // axis. The pitch limit of 1.45, short of a quarter turn (about 1.571), keeps an orbit with a
    // positive distance clear of that.
    const Vec3d right = normalized(cross(forward, {0, 1, 0}));
    const Vec3d up = normalized(cross(right, forward));
    return {right, up, forward};
}

PreviewOrbit orbitPreviewCamera(PreviewOrbit orbit, double dx, double dy)
{
    orbit.yaw += dx * previewOrbitRate;
    orbit.pitch = std::clamp(orbit.pitch - dy * previewOrbitRate, -previewPitchLimit, previewPitchLimit);
    return orbit;
}

PreviewOrbit zoomPreviewCamera(PreviewOrbit orbit, double delta, double radius)
{
    // A delta of 10 gives 0.9 and moves closer, -10 gives 1.1 and moves away. From 90 upwards the
    // factor stays at 0.1, so a large scroll can't turn the distance zero or negative.
    const double factor = std::max(1 - delta * previewZoomRate, 0.1);
    orbit.distance = std::min(radius * 18, std::max(radius * 0.45, orbit.distance * factor));
    return orbit;
}

PreviewOrbit panPreviewCamera(PreviewOrbit orbit, double dx, double dy, const CameraBasis& basis, double viewWidth,
    double viewHeight)
{
    // At distance 200 in an 800 x 600 view a point is worth 0.25, so a drag of 40 to the right
    // shifts the target by 10 against the right axis. The 1.0 guards against a view without size.
    const double scale = orbit.distance / std::max({viewWidth, viewHeight, 1.0});
    const Vec3d r = normalized(basis.right);
    const Vec3d u = normalized(basis.up);
    orbit.target.x -= r.x * (dx * scale) + u.x * (dy * scale);
    orbit.target.y -= r.y * (dx * scale) + u.y * (dy * scale);
    orbit.target.z -= r.z * (dx * scale) + u.z * (dy * scale);
    return orbit;
}

PreviewCameraSnapshot capturePreviewCamera(const PreviewOrbit& orbit)
{
    const Vec3d camera = previewCameraPosition(orbit);
    const CameraBasis basis = lookAtBasis(camera, orbit.target);
    PreviewCameraSnapshot snapshot;
    snapshot.yawRadians = orbit.yaw;
    snapshot.pitchRadians = orbit.pitch;
    snapshot.distance = orbit.distance;
    snapshot.target = orbit.target;
    snapshot.camera = camera;
    snapshot.right = basis.right;
    snapshot.up = basis.up;
    snapshot.forward = basis.forward;
    return snapshot;
}

QString previewOrientationReport(const QString& fileName, const PreviewCameraSnapshot& s)
{
    const double degrees = 180 / std::numbers::pi;
    return QStringList {
        QStringLiteral("model=") + fileName,
        QStringLiteral("yawRadians=") + number(s.yawRadians),
        QStringLiteral("yawDegrees=") + number(s.yawRadians * degrees),
        QStringLiteral("pitchRadians=") + number(s.pitchRadians),
        QStringLiteral("pitchDegrees=") + number(s.pitchRadians * degrees),
        QStringLiteral("distance=") + number(s.distance),
        QStringLiteral("target=") + vectorText(s.target),
        QStringLiteral("camera=") + vectorText(s.camera),
        QStringLiteral("right=") + vectorText(s.right),
        QStringLiteral("up=") + vectorText(s.up),
        QStringLiteral("forward=") + vectorText(s.forward),
        QStringLiteral("transform=source X -> scene X, source Z -> scene Y, source Y -> scene -Z"),
    }.join(QLatin1Char('\n'));
}

} // namespace brimwell
