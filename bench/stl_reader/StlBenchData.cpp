/*
 * Generates a wavy height field and writes it as a binary or an ASCII STL file. Both writers ask
 * the same surface for triangle 0, 1, 2 and so on, so equal counts give the same geometry in both
 * formats, and nothing in it is random. Each file is built completely in memory and then written
 * in one go, which takes about 50 bytes per triangle for binary and 250 for ASCII.
 */
#include "StlBenchData.h"

#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace brimwell::bench {

namespace {

// Copied straight into the binary records, so it must remain three adjacent floats in the order x,
// y, z: 12 bytes a point, 36 for three corners.
struct Point {
    float x;
    float y;
    float z;
};

// Triangle k of a square grid of quads over z = f(x, y), two triangles per quad.
struct Surface {
    // Half the triangle count is the number of quads, and the rounded-up root makes the grid about
    // square: 1,000,000 triangles give sqrt(500,000) = 707.1, so 708 columns. A count of 0 gives 0
    // columns, so `triangle` must not be called then.
    std::uint32_t columns;

    explicit Surface(std::uint32_t triangleCount)
        : columns(std::uint32_t(std::ceil(std::sqrt(triangleCount / 2.0))))
    {
    }

    // Depends on the grid indices alone, so triangles that meet at a corner get identical
    // coordinates for it.
    static Point at(std::uint32_t i, std::uint32_t j)
    {
        const float x = float(i) * 0.25f;
        const float y = float(j) * 0.25f;
        return {x, y, 5.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f)};
    }

    // Quads are numbered row by row. With 708 columns, k = 1417 is the odd triangle of quad 708,
    // which is column 0 of row 1.
    void triangle(std::uint32_t k, Point corners[3], Point& normal) const
    {
        const std::uint32_t quad = k / 2;
        const std::uint32_t i = quad % columns;
        const std::uint32_t j = quad / columns;
        if (k % 2 == 0) {
            corners[0] = at(i, j);
            corners[1] = at(i + 1, j);
            corners[2] = at(i + 1, j + 1);
        } else {
            corners[0] = at(i, j);
            corners[1] = at(i + 1, j + 1);
            corners[2] = at(i, j + 1);
        }
        const Point u {corners[1].x - corners[0].x, corners[1].y - corners[0].y, corners[1].z - corners[0].z};
        const Point w {corners[2].x - corners[0].x, corners[2].y - corners[0].y, corners[2].z - corners[0].z};
        // The cross product of two edges. Both corner orders run counterclockwise seen from above,
        // so n.z is 0.25 * 0.25 = 0.0625 and the length can't be zero.
        Point n {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        normal = {n.x / length, n.y / length, n.z / length};
    }
};

bool writeAll(const QString& path, const std::vector<char>& bytes)
{
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace

bool writeBinaryBenchStl(const QString& path, std::uint32_t triangleCount)
{
    const Surface surface(triangleCount);
    // 80 header bytes and a 4-byte count, then 50 bytes a triangle: normal 12, corners 36, and 2
    // attribute bytes that stay zero from this fill.
    std::vector<char> bytes(84 + std::size_t(triangleCount) * 50, '\0');
    // The header must not begin with "solid", which readers take as a sign of ASCII STL.
    std::memcpy(bytes.data(), "binary STL benchmark surface", 28);
    std::memcpy(bytes.data() + 80, &triangleCount, 4); // little-endian hosts
    char* record = bytes.data() + 84;
    for (std::uint32_t k = 0; k < triangleCount; ++k, record += 50) {
        Point corners[3];
        Point normal;
        surface.triangle(k, corners, normal);
        std::memcpy(record, &normal, 12);
        std::memcpy(record + 12, corners, 36);
    }
    return writeAll(path, bytes);
}

bool writeAsciiBenchStl(const QString& path, std::uint32_t triangleCount)
{
    const Surface surface(triangleCount);
    std::vector<char> bytes;
    // A facet takes 248 characters plus one for each minus sign, so 260 leaves room without
    // reallocation.
    bytes.reserve(std::size_t(triangleCount) * 260);
    auto append = [&bytes](const char* text, int length) { bytes.insert(bytes.end(), text, text + length); };
    // snprintf returns the full length even when it truncates, and `append` copies that many
    // characters, so the buffer must hold the longest text formatted below, which is about 70
    // characters.
    char line[160];
    append("solid surface\n", 14);
    for (std::uint32_t k = 0; k < triangleCount; ++k) {
        Point corners[3];
        Point normal;
        surface.triangle(k, corners, normal);
        append(line, std::snprintf(line, sizeof line, "  facet normal %e %e %e\n    outer loop\n", double(normal.x),
                         double(normal.y), double(normal.z)));
        for (const Point& p : corners) {
            append(line,
                std::snprintf(line, sizeof line, "      vertex %e %e %e\n", double(p.x), double(p.y), double(p.z)));
        }
        append("    endloop\n  endfacet\n", 23);
    }
    append("endsolid surface\n", 17);
    return writeAll(path, bytes);
}

} // namespace brimwell::bench
