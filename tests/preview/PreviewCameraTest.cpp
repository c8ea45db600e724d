/*
 * Checks the arithmetic of an orbit camera: its start view, zoom, orbit, pan, eye position and
 * text report. An orbit is a target, yaw, pitch and distance; zoom, orbit and pan take one and
 * return a new one, so steps can be chained from a known start. The eye is computed from the
 * orbit, then the axes from eye and target, in that order. Limits and rates are spelled out here
 * as literals, so changing one in the camera means changing it here too.
 */
#include "preview/PreviewCamera.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimwell {
namespace {

// The square lies in the y = 0 plane with z running negative. Radius 10 gives a side of about
// 11.785, a diagonal of 16.667 and 0.6 x 16.667 = 10.
MeshBounds boundsOfRadius(double radius)
{
    // A flat square whose diagonal makes the radius: 0.6 x side x sqrt(2).
    const float side = float(radius / 0.6 / std::sqrt(2.0));
    const std::vector<Vec3f> positions {{0, 0, 0}, {side, 0, 0}, {0, 0, -side}, {side, 0, -side}};
    return MeshBounds(positions);
}

TEST(PreviewCamera, StartViewAndZoomLimitsFollowTheRadius)
{
    for (const double radius : {10.0, 100.0}) {
        const MeshBounds bounds = boundsOfRadius(radius);
        // The side was rounded to float, so the radius is only near the requested one; checks that
        // depend on it allow 1e-3, while the zoom limits use the exact radius and allow 1e-9.
        ASSERT_NEAR(bounds.radius, radius, 1e-3);
        const PreviewOrbit start = previewStartView(bounds);
        EXPECT_NEAR(start.distance, radius * 2.72, 1e-3);
        EXPECT_DOUBLE_EQ(start.yaw, -13.048);
        EXPECT_DOUBLE_EQ(start.pitch, 0.522);
        EXPECT_EQ(start.target, bounds.center);
        // For radius 10 the start distance is 27.2. A delta of 1000 would bring it below the floor
        // of 4.5, and -100000 would take it past the ceiling of 180.
        EXPECT_NEAR(zoomPreviewCamera(start, 1000, radius).distance, radius * 0.45, 1e-9);
        EXPECT_NEAR(zoomPreviewCamera(start, -100000, radius).distance, radius * 18, 1e-9);
    }
}

// How much of the view's height a cube of side `side` takes in the start
// view: its eight corners seen through a 42 degree camera.
double startViewShare(float side)
{
    // Two opposite corners are enough for the bounds; z is negative to match the corners built in
    // the loop.
    const std::vector<Vec3f> corners {{0, 0, 0}, {side, side, -side}};
    const MeshBounds bounds(corners);
    const PreviewOrbit orbit = previewStartView(bounds);
    const Vec3d eye = previewCameraPosition(orbit);
    const CameraBasis basis = lookAtBasis(eye, orbit.target);
    const double halfHeight = std::tan(21 * std::numbers::pi / 180);
    double low = 1e300;
    double high = -1e300;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the x, y and z side, so 0 to 7 visits each corner once.
        const Vec3d p {i & 1 ? side : 0.0, i & 2 ? side : 0.0, i & 4 ? -side : 0.0};
        const Vec3d v {p.x - eye.x, p.y - eye.y, p.z - eye.z};
        const double depth = v.x * basis.forward.x + v.y * basis.forward.y + v.z * basis.forward.z;
        const double up = v.x * basis.up.x + v.y * basis.up.y + v.z * basis.up.z;
        EXPECT_GT(depth, previewNearClip(bounds.radius)) << side; // nothing cut by the near plane
        EXPECT_LT(depth, previewFarClip(bounds.radius)) << side;
        // Height over depth is the tangent of the vertical angle, the same measure as halfHeight,
        // so the final quotient is a fraction of the view.
        low = std::min(low, up / depth);
        high = std::max(high, up / depth);
    }
    return (high - low) / (2 * halfHeight);
}

// The start view (and Fit, which returns to it) frames a model by its own
// size: a cube takes the same share of the view whether it is 5 hundredths or
// 5000 units wide, the share a 20 mm cube has always had.
TEST(PreviewCamera, StartViewFramesModelsOfAnySizeAlike)
{
    const double share = startViewShare(20);
    // The loop below only compares sizes with each other; this range also rejects a share that is
    // equal for all sizes but far too small or too large.
    EXPECT_GT(share, 0.4);
    EXPECT_LT(share, 0.9);
    for (const float side : {0.05f, 1.f, 3.f, 9.f, 300.f, 5000.f}) {
        EXPECT_NEAR(startViewShare(side), share, 1e-4) << side;
    }
}

TEST(PreviewCamera, ScrollDeltasScaleTheDistance)
{
    const struct {
        double delta;
        // The factor is 1 - delta / 100, not below 0.1: 10 gives 0.9 and -50 gives 1.5. From
        // distance 1000, deltas 95 and 200 both end at the 450 floor, which is 0.45 x radius.
        double factor;
    } cases[] = {{10, 0.9}, {-50, 1.5}, {95, 0.1}, {200, 0.1}, {0, 1}};
    for (const auto& c : cases) {
        const PreviewOrbit orbit {{0, 0, 0}, 0, 0, 1000};
        EXPECT_NEAR(zoomPreviewCamera(orbit, c.delta, 1000).distance, std::max(1000 * c.factor, 450.0), 1e-9)
            << c.delta;
    }
    const PreviewOrbit mid {{0, 0, 0}, 0, 0, 200};
    EXPECT_NEAR(zoomPreviewCamera(mid, 10, 100).distance, 180, 1e-9);
}

TEST(PreviewCamera, OrbitClampsPitchButNotYaw)
{
    PreviewOrbit orbit {{0, 0, 0}, 0, 0, 100};
    for (int i = 0; i < 100; ++i) {
        orbit = orbitPreviewCamera(orbit, 10, -10); // pointer right and down
    }
    // The limit stays short of a quarter turn (about 1.571), where the view direction would be
    // parallel to the vertical axis.
    EXPECT_DOUBLE_EQ(orbit.pitch, 1.45);
    EXPECT_NEAR(orbit.yaw, 100 * 10 * 0.008, 1e-9); // 8 radians, not wrapped
    for (int i = 0; i < 100; ++i) {
        orbit = orbitPreviewCamera(orbit, 0, 10);
    }
    EXPECT_DOUBLE_EQ(orbit.pitch, -1.45);
}

TEST(PreviewCamera, PanMovesTheTargetAgainstThePointer)
{
    const PreviewOrbit start {{0, 0, 0}, 0, 0.3, 200};
    const Vec3d eye = previewCameraPosition(start);
    const CameraBasis basis = lookAtBasis(eye, start.target);
    // 1000 by 500 points at distance 200: a point is 0.2 mm.
    const PreviewOrbit right = panPreviewCamera(start, 10, 0, basis, 1000, 500);
    const Vec3d moved {right.target.x, right.target.y, right.target.z};
    EXPECT_NEAR(std::hypot(moved.x, moved.y, moved.z), 2, 1e-9);
    // Dragging right moves the target to the camera's left.
    EXPECT_NEAR(moved.x * basis.right.x + moved.y * basis.right.y + moved.z * basis.right.z, -2, 1e-9);
    // A positive dy is an upward drag and moves the target down the camera's up axis: 10 points x
    // 0.2 = 2.
    const PreviewOrbit up = panPreviewCamera(start, 0, 10, basis, 1000, 500);
    EXPECT_NEAR(up.target.x * basis.up.x + up.target.y * basis.up.y + up.target.z * basis.up.z, -2, 1e-9);
    EXPECT_DOUBLE_EQ(right.distance, 200);
}

TEST(PreviewCamera, PositionAndBasisFollowTheOrbit)
{
    const PreviewOrbit orbit {{1, 2, 3}, 0, 0, 10};
    const Vec3d p = previewCameraPosition(orbit);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    // With yaw and pitch zero the eye sits on the target's -z side: 3 - 10 = -7.
    EXPECT_NEAR(p.z, -7, 1e-12);
    const CameraBasis basis = lookAtBasis(p, orbit.target);
    EXPECT_NEAR(basis.forward.z, 1, 1e-12); // looking along +z at the target
    EXPECT_NEAR(basis.up.y, 1, 1e-12);
    EXPECT_NEAR(basis.right.x, -1, 1e-12);

    const PreviewOrbit high {{0, 0, 0}, 0.7, 1.2, 50};
    const Vec3d q = previewCameraPosition(high);
    EXPECT_NEAR(std::hypot(q.x, q.y, q.z), 50, 1e-9);
    EXPECT_NEAR(q.y, 50 * std::sin(1.2), 1e-9);
}

TEST(PreviewCamera, OrientationReportOfTheStartView)
{
    const MeshBounds bounds(std::vector<Vec3f> {{0, 0, 0}, {1, 0, 0}});
    const QString report = previewOrientationReport(QStringLiteral("part.stl"), capturePreviewCamera(previewStartView(bounds)));
    const QStringList lines = report.split(QLatin1Char('\n'));
    // An assertion, because the indexing up to lines[11] needs all twelve lines.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("model=part.stl"));
    EXPECT_EQ(lines[1], QStringLiteral("yawRadians=-13.0480"));
    EXPECT_EQ(lines[2], QStringLiteral("yawDegrees=-747.5953"));
    EXPECT_EQ(lines[3], QStringLiteral("pitchRadians=0.5220"));
    EXPECT_EQ(lines[4], QStringLiteral("pitchDegrees=29.9084"));
    EXPECT_EQ(lines[5], QStringLiteral("distance=1.6320")); // 0.6 x 1 x 2.72
    EXPECT_EQ(lines[6], QStringLiteral("target=(x:0.5000, y:0.0000, z:0.0000)"));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("camera=(x:")));
    EXPECT_EQ(lines[11], QStringLiteral("transform=source X -> scene X, source Z -> scene Y, source Y -> scene -Z"));
    EXPECT_FALSE(report.endsWith(QLatin1Char('\n')));

    // A default capture has fixed axes, looking along -z, instead of ones derived from an orbit.
    const QStringList empty = previewOrientationReport(QStringLiteral("a.stl"), {}).split(QLatin1Char('\n'));
    EXPECT_EQ(empty[8], QStringLiteral("right=(x:1.0000, y:0.0000, z:0.0000)"));
    EXPECT_EQ(empty[10], QStringLiteral("forward=(x:0.0000, y:0.0000, z:-1.0000)"));
}

} // namespace
} // namespace brimwell
