/*
 * Builds STL files in memory for the tests, so that parsing can be checked without stored samples.
 * Numbers pass through small append and format helpers, and the declared count can differ from the
 * records written.
 */
#include "StlTestFiles.h"

#include <cstring>

namespace brimwell::test {

namespace {

void appendUint32(QByteArray& out, std::uint32_t v)
{
    // Writes the low byte first on any host: 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i) {
        out.append(char((v >> (8 * i)) & 0xFF));
    }
}

void appendFloat(QByteArray& out, float f)
{
    std::uint32_t bits;
    // Copies the bit pattern, so NaN and infinity reach the file unchanged.
    std::memcpy(&bits, &f, 4);
    appendUint32(out, bits);
}

void appendVector(QByteArray& out, const Vec3f& v)
{
    appendFloat(out, v.x);
    appendFloat(out, v.y);
    appendFloat(out, v.z);
}

QByteArray number(float v)
{
    // Nine significant digits are enough to get the same finite float back.
    return QByteArray::number(double(v), 'g', 9);
}

QByteArray vectorText(const Vec3f& v)
{
    return number(v.x) + ' ' + number(v.y) + ' ' + number(v.z);
}

} // namespace

QByteArray binarySTL(const std::vector<StlTriangle>& triangles, std::optional<std::uint32_t> declaredCount,
    const QByteArray& header)
{
    // A longer header is cut and a shorter one padded, keeping the count at offset 80.
    QByteArray out = header.left(80);
    out.append(80 - out.size(), '\0');
    appendUint32(out, declaredCount.value_or(std::uint32_t(triangles.size())));
    for (const StlTriangle& t : triangles) {
        appendVector(out, t.normal);
        appendVector(out, t.a);
        appendVector(out, t.b);
        appendVector(out, t.c);
        // Completes the record: 12 floats of 4 bytes plus 2 make 50.
        out.append(2, '\0');
    }
    return out;
}

QByteArray asciiSTL(const std::vector<StlTriangle>& triangles, const QByteArray& solidName)
{
    QByteArray out = "solid " + solidName + "\n";
    for (const StlTriangle& t : triangles) {
        out += "  facet normal " + vectorText(t.normal) + "\n    outer loop\n";
        for (const Vec3f& v : {t.a, t.b, t.c}) {
            out += "      vertex " + vectorText(v) + "\n";
        }
        out += "    endloop\n  endfacet\n";
    }
    out += "endsolid " + solidName + "\n";
    return out;
}

std::vector<char> exactCopy(const QByteArray& bytes)
{
    return std::vector<char>(bytes.begin(), bytes.end());
}

} // namespace brimwell::test
