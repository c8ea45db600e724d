/*
 * Builds cube meshes and STL files as test input and measures rendered images by colour. The
 * cube's triangles feed the file writer, while the per-channel colour comparison decides which
 * pixels count as foreground for the bounding box.
 */
#include "PreviewFixtures.h"

#include "support/TestEnvironment.h"

#include <cstdlib>

namespace brimwell::test {

std::vector<StlTriangle> cubeTriangles(float s, Vec3f o)
{
    std::vector<StlTriangle> triangles;
    auto corner = [&](int x, int y, int z) { return Vec3f {o.x + float(x) * s, o.y + float(y) * s, o.z + float(z) * s}; };
    // Splits a face along its a-c diagonal; both halves keep the order of the corners, so their
    // winding agrees with the normal.
    auto quad = [&](Vec3f normal, Vec3f a, Vec3f b, Vec3f c, Vec3f d) {
        // a, b, c, d counter-clockwise seen from outside.
        triangles.push_back({normal, a, b, c});
        triangles.push_back({normal, a, c, d});
    };
    quad({0, 0, -1}, corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0));
    quad({0, 0, 1}, corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1));
    quad({0, -1, 0}, corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1));
    quad({0, 1, 0}, corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0));
    quad({-1, 0, 0}, corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0));
    quad({1, 0, 0}, corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1));
    return triangles;
}

QString writeCubeSTL(const QString& path, float side)
{
    writeFile(path, binarySTL(cubeTriangles(side)));
    return path;
}

bool near(const QColor& pixel, const QColor& color, int tolerance)
{
    // The tolerance is inclusive and alpha is ignored: at 12, channel values 100 and 112 match,
    // 100 and 113 do not.
    return std::abs(pixel.red() - color.red()) <= tolerance && std::abs(pixel.green() - color.green()) <= tolerance
        && std::abs(pixel.blue() - color.blue()) <= tolerance;
}

QRect foregroundBox(const QImage& image, const QColor& background, int tolerance)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!near(image.pixelColor(x, y), background, tolerance)) {
                // Uniting with the initial null rectangle yields the pixel itself. Pixels (3, 4)
                // and (10, 6) give a box 8 wide and 3 high; a single stray pixel widens it too.
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

} // namespace brimwell::test
