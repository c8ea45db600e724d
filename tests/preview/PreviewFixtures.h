#pragma once

#include "../common/mesh/StlTestFiles.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTest>

namespace brimwell::test {

// The 12 triangles of a cube of side `side` with one corner at `origin`,
// wound counter-clockwise seen from outside, normals outward.
std::vector<StlTriangle> cubeTriangles(float side, Vec3f origin = {0, 0, 0});

// A binary STL of a cube, written to `path`.
QString writeCubeSTL(const QString& path, float side = 20);

// The bounding box of the pixels that differ from `background` by more than
// `tolerance` in any channel; empty when there is none.
QRect foregroundBox(const QImage& image, const QColor& background, int tolerance = 12);

// Whether a pixel is close to a colour (each channel within `tolerance`).
bool near(const QColor& pixel, const QColor& color, int tolerance = 12);

// Runs the event loop until `done` holds or `milliseconds` pass; whether it held.
template <typename Predicate>
bool waitUntil(Predicate done, int milliseconds = 5000)
{
    return QTest::qWaitFor(done, milliseconds);
}

} // namespace brimwell::test
