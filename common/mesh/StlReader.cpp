#include "common/mesh/StlReader.h"

#include "common/mesh/MeshBodies.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace brimwell {

namespace {

constexpr double minimumLength = 0.0001;

std::uint32_t loadLittleEndian32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
    }
    return v;
}

// Doubles beyond the float range become infinities instead of undefined
// conversions; not-a-number stays not-a-number.
float narrow(double v)
{
    if (v > double(FLT_MAX)) {
        return HUGE_VALF;
    }
    if (v < -double(FLT_MAX)) {
        return -HUGE_VALF;
    }
    return static_cast<float>(v);
}

Vec3f narrow(const Vec3d& v)
{
    return {narrow(v.x), narrow(v.y), narrow(v.z)};
}

Vec3d widen(const Vec3f& v)
{
    return {v.x, v.y, v.z};
}

// The stored or given normal scaled to unit length, or the normal computed
// from the corners when it has no direction (zero or not a number).
Vec3f storedFaceNormal(const Vec3d& stored, const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const double s = stored.x * stored.x + stored.y * stored.y + stored.z * stored.z;
    if (s > 0) {
        const double length = std::max(std::sqrt(s), minimumLength);
        return narrow(Vec3d {stored.x / length, stored.y / length, stored.z / length});
    }
    return narrow(stlFaceNormal(a, b, c));
}

// ---- text -------------------------------------------------------------------

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        // Plain ASCII eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            if (chunk & 0x8080808080808080ull) {
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

// Text is UTF-8. Files in the wild also carry a solid name in some 8-bit
// encoding; such bytes are read as they are, as long as the data holds no
// control character that text never has (which binary data nearly always
// does).
bool isText(const unsigned char* p, const unsigned char* end)
{
    if (isValidUtf8(p, end)) {
        return true;
    }
    for (; p < end; ++p) {
        const unsigned char c = *p;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') || c == 0x7F) {
            return false;
        }
    }
    return true;
}

enum CharClass : unsigned char {
    plainChar = 0,
    wordSeparator = 1, // space, tab
    maybeLineBreak = 2, // LF, VT, FF, CR, and the lead bytes of NEL, LS, PS
};

constexpr auto charClasses = [] {
    std::array<unsigned char, 256> table {};
    table[' '] = wordSeparator;
    table['\t'] = wordSeparator;
    for (unsigned char c : {'\n', '\v', '\f', '\r'}) {
        table[c] = maybeLineBreak;
    }
    table[0xC2] = maybeLineBreak;
    table[0xE2] = maybeLineBreak;
    return table;
}();

// The length of the line break at p (U+0085, U+2028 and U+2029 in UTF-8
// included), 0 when there is none. CR LF counts as two breaks around an empty
// line, which is dropped anyway.
int lineBreakLength(const unsigned char* p, const unsigned char* end)
{
    switch (*p) {
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return 1;
    case 0xC2:
        return (end - p >= 2 && p[1] == 0x85) ? 2 : 0;
    case 0xE2:
        return (end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) ? 3 : 0;
    default:
        return 0;
    }
}

struct Token {
    const unsigned char* begin;
    const unsigned char* end;
};

enum class LineKind { other, facet, vertex };

bool equalsLowerCase(const Token& token, const char* lower, std::size_t length)
{
    if (std::size_t(token.end - token.begin) != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if ((token.begin[i] | 0x20) != static_cast<unsigned char>(lower[i])) {
            return false;
        }
    }
    return true;
}

LineKind lineKind(const Token& first)
{
    if (equalsLowerCase(first, "facet", 5)) {
        return LineKind::facet;
    }
    if (equalsLowerCase(first, "vertex", 6)) {
        return LineKind::vertex;
    }
    return LineKind::other;
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// strtod in the C locale on a copy of the token, for the rare results that
// std::from_chars leaves out (values that overflow or underflow).
double strtodWholeToken(const Token& token, bool& converted)
{
    const std::string text(reinterpret_cast<const char*>(token.begin), std::size_t(token.end - token.begin));
    char* stop = nullptr;
    const double value = strtod_l(text.c_str(), &stop, cLocale());
    converted = stop == text.c_str() + text.size();
    return value;
}

// A number token as strtod reads it in the C locale, when the conversion takes
// the whole token (decimal and hexadecimal forms, inf, infinity, nan, one
// optional sign); 0 otherwise.
double tokenNumber(const Token& token)
{
    const char* p = reinterpret_cast<const char*>(token.begin);
    const char* const end = reinterpret_cast<const char*>(token.end);
    if (p == end) {
        return 0;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        if (p == end || *p == '+' || *p == '-') {
            return 0;
        }
    }
    auto format = std::chars_format::general;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        format = std::chars_format::hex;
        p += 2;
        // strtod reads "0xinf" or "0x-1" only up to the "0".
        if (p == end || !(std::isxdigit(static_cast<unsigned char>(*p)) || *p == '.')) {
            return 0;
        }
    }
    double value = 0;
    const auto [stop, error] = std::from_chars(p, end, value, format);
    if (stop != end) {
        return 0;
    }
    if (error == std::errc::result_out_of_range) {
        bool converted = false;
        const double fallback = strtodWholeToken(token, converted);
        return converted ? fallback : 0;
    }
    if (error != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

Vec3d tokenVector(const Token* tokens)
{
    return {tokenNumber(tokens[0]), tokenNumber(tokens[1]), tokenNumber(tokens[2])};
}

} // namespace

Vec3d stlFaceNormal(const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const Vec3d u {b.x - a.x, b.y - a.y, b.z - a.z};
    const Vec3d w {c.x - a.x, c.y - a.y, c.z - a.z};
    const Vec3d n {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const double length = std::max(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), minimumLength);
    return {n.x / length, n.y / length, n.z / length};
}

std::uint32_t binarySTLTriangleCount(QByteArrayView data)
{
    const auto size = static_cast<std::uint64_t>(data.size());
    if (size < binarySTLHeaderBytes) {
        return 0;
    }
    const std::uint32_t count = loadLittleEndian32(data.data() + 80);
    if (size < binarySTLHeaderBytes + binarySTLRecordBytes * std::uint64_t(count)) {
        return 0;
    }
    return count;
}

void readBinarySTLTriangles(const char* records, std::size_t count, Vec3f* positions, Vec3f* normals,
                            bool normalPerTriangle)
{
    const char* record = records;
    for (std::size_t k = 0; k < count; ++k, record += binarySTLRecordBytes, positions += 3) {
        // Each value loaded from the record on its own: copying the record to
        // the stack first and reading it back across the copy's boundaries
        // stalled the loop on every triangle.
        const auto f = [record](int i) {
            const std::uint32_t bits = loadLittleEndian32(record + 4 * i);
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        };
        positions[0] = {f(3), f(4), f(5)};
        positions[1] = {f(6), f(7), f(8)};
        positions[2] = {f(9), f(10), f(11)};
        if (normals) {
            // The stored normal scaled here as faceNormal scales it, which is
            // called only for a normal with no direction: the call for every
            // triangle, its arguments passed through memory, cost a third
            // of the loop.
            const double x = f(0), y = f(1), z = f(2);
            const double s = x * x + y * y + z * z;
            Vec3f n;
            if (s > 0) {
                const double length = std::max(std::sqrt(s), minimumLength);
                n = narrow(Vec3d {x / length, y / length, z / length});
            } else {
                n = storedFaceNormal({x, y, z}, widen(positions[0]), widen(positions[1]), widen(positions[2]));
            }
            if (normalPerTriangle) {
                *normals++ = n;
            } else {
                normals[0] = n;
                normals[1] = n;
                normals[2] = n;
                normals += 3;
            }
        }
    }
}

TriangleMesh readBinarySTL(QByteArrayView data)
{
    const std::uint32_t count = binarySTLTriangleCount(data);
    if (count == 0) {
        throw MeshPreviewError(MeshPreviewError::Kind::invalidSTL);
    }

    TriangleMesh mesh;
    const std::size_t vertexCount = std::size_t(count) * 3;
    mesh.positions.resize(vertexCount);
    mesh.normals.resize(vertexCount);
    readBinarySTLTriangles(data.data() + binarySTLHeaderBytes, count, mesh.positions.data(), mesh.normals.data());
    return mesh;
}

TriangleMesh readAsciiSTL(QByteArrayView data)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const auto* const end = p + data.size();
    if (!isText(p, end)) {
        throw MeshPreviewError(MeshPreviewError::Kind::invalidSTL);
    }

    // Common exporters write about 250 bytes per triangle; reserving for one
    // corner per 64 bytes seldom grows and costs only address space.
    TriangleMesh mesh;
    mesh.positions.reserve(std::size_t(data.size()) / 64);
    mesh.normals.reserve(std::size_t(data.size()) / 64);
    Vec3d facetNormal {0, 0, 0};
    Vec3d pending[3];
    int pendingCount = 0;
    // Exact corners serve only the body search, which stops at this size.
    constexpr std::size_t maxExactCorners = maxMeshBodyTriangles * 3 + 2;
    bool keepExact = true;

    while (p < end) {
        // The words of one line, up to the last one the line's kind reads.
        Token tokens[5];
        int count = 0;
        int wanted = 5;
        LineKind kind = LineKind::other;
        bool atLineEnd = false;
        for (;;) {
            while (p < end && charClasses[*p] == wordSeparator) {
                ++p;
            }
            if (p == end) {
                atLineEnd = true;
                break;
            }
            if (charClasses[*p] == maybeLineBreak) {
                if (const int length = lineBreakLength(p, end)) {
                    p += length;
                    atLineEnd = true;
                    break;
                }
            }
            const unsigned char* begin = p++;
            while (p < end) {
                const unsigned char c = charClasses[*p];
                if (c == plainChar) {
                    ++p;
                } else if (c == wordSeparator || lineBreakLength(p, end) != 0) {
                    break;
                } else {
                    ++p;
                }
            }
            tokens[count++] = {begin, p};
            if (count == 1) {
                kind = lineKind(tokens[0]);
                wanted = kind == LineKind::facet ? 5 : kind == LineKind::vertex ? 4 : 1;
            }
            if (count == wanted) {
                break;
            }
        }
        if (!atLineEnd) {
            // Skip the rest of the line and its break.
            while (p < end) {
                if (charClasses[*p] == maybeLineBreak) {
                    if (const int length = lineBreakLength(p, end)) {
                        p += length;
                        break;
                    }
                }
                ++p;
            }
        }

        if (kind == LineKind::facet && count >= 5) {
            facetNormal = tokenVector(tokens + 2);
        } else if (kind == LineKind::vertex && count >= 4) {
            pending[pendingCount++] = tokenVector(tokens + 1);
            if (pendingCount == 3) {
                const Vec3f n = storedFaceNormal(facetNormal, pending[0], pending[1], pending[2]);
                for (const Vec3d& corner : pending) {
                    mesh.positions.push_back(narrow(corner));
                    mesh.normals.push_back(n);
                    if (keepExact) {
                        mesh.exactPositions.push_back(corner);
                    }
                }
                keepExact = keepExact && mesh.positions.size() <= maxExactCorners;
                if (!keepExact && !mesh.exactPositions.empty()) {
                    mesh.exactPositions = {};
                }
                pendingCount = 0;
            }
        }
    }
    return mesh;
}

TriangleMesh readSTL(QByteArrayView data)
{
    try {
        TriangleMesh mesh = readBinarySTL(data);
        if (!mesh.empty()) {
            return mesh;
        }
    } catch (const MeshPreviewError&) {
        // Not binary STL: try the text form.
    }
    TriangleMesh mesh = readAsciiSTL(data);
    if (mesh.empty()) {
        throw MeshPreviewError(MeshPreviewError::Kind::noTriangles);
    }
    return mesh;
}

TriangleMesh readSTLFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MeshFileError(file.errorString());
    }
    const qint64 size = file.size();
    if (size > 0) {
        if (const uchar* mapped = file.map(0, size)) {
            return readSTL(QByteArrayView(mapped, size));
        }
    }
    // Files that cannot be mapped (and empty ones) are read the plain way.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw MeshFileError(file.errorString());
    }
    return readSTL(bytes);
}

void convertToSceneAxes(TriangleMesh& mesh)
{
    for (Vec3d& p : mesh.exactPositions) {
        p = {p.x, p.z, -p.y};
    }
    for (Vec3f& p : mesh.positions) {
        p = {p.x, p.z, -p.y};
    }
    for (Vec3f& n : mesh.normals) {
        const double x = n.x;
        const double y = n.z;
        const double z = -double(n.y);
        const double length = std::max(std::sqrt(x * x + y * y + z * z), minimumLength);
        n = narrow(Vec3d {x / length, y / length, z / length});
    }
}

} // namespace brimwell
