#include "render/MeshRasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimwell::helper {

namespace {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalized(const Vec3& v)
{
    const double length = std::sqrt(dot(v, v));
    return length > 0 ? v * (1.0 / length) : v;
}

// Drawn twice as large and scaled down, which smooths the edges.
constexpr int kSupersample = 2;
constexpr double kMargin = 0.06;

struct Projected {
    float x, y, depth; // pixels; depth grows towards the viewer
};

} // namespace

QImage rasterizeMesh(const Mesh& mesh, int size)
{
    const std::size_t vertexCount = mesh.vertexCount();
    if (size <= 0 || mesh.empty() || vertexCount == 0) {
        return {};
    }

    // Bounds of the vertices that triangles use, ignoring non-finite values.
    Vec3 low{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    Vec3 high{-low.x, -low.y, -low.z};
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const double x = mesh.positions[i * 3], y = mesh.positions[i * 3 + 1], z = mesh.positions[i * 3 + 2];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            continue;
        }
        low = {std::min(low.x, x), std::min(low.y, y), std::min(low.z, z)};
        high = {std::max(high.x, x), std::max(high.y, y), std::max(high.z, z)};
    }
    if (low.x > high.x) {
        return {};
    }
    const Vec3 centre = (low + high) * 0.5;

    // Camera: azimuth 45 degrees to the front right, elevation 30 degrees.
    const double azimuth = 45.0 * M_PI / 180.0;
    const double elevation = 30.0 * M_PI / 180.0;
    const Vec3 toCamera{std::sin(azimuth) * std::cos(elevation), -std::cos(azimuth) * std::cos(elevation), std::sin(elevation)};
    const Vec3 right = normalized(cross(toCamera * -1.0, Vec3{0, 0, 1}));
    const Vec3 up = cross(right, toCamera * -1.0);
    const Vec3 light = normalized(toCamera + up * 0.8 - right * 0.2);

    std::vector<Projected> projected(vertexCount);
    double minX = std::numeric_limits<double>::max(), maxX = -minX, minY = minX, maxY = -minX;
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const Vec3 p = Vec3{mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2]} - centre;
        const double sx = dot(p, right), sy = dot(p, up);
        projected[i] = {static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(dot(p, toCamera))};
        if (std::isfinite(sx) && std::isfinite(sy)) {
            minX = std::min(minX, sx);
            maxX = std::max(maxX, sx);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
        }
    }
    const double extent = std::max(maxX - minX, maxY - minY);
    if (!(extent > 0) || !std::isfinite(extent)) {
        return {};
    }

    const int canvas = size * kSupersample;
    const double scale = canvas * (1.0 - 2 * kMargin) / extent;
    const double offsetX = canvas * 0.5 - (minX + maxX) * 0.5 * scale;
    const double offsetY = canvas * 0.5 + (minY + maxY) * 0.5 * scale;
    for (Projected& p : projected) {
        p.x = static_cast<float>(offsetX + p.x * scale);
        p.y = static_cast<float>(offsetY - p.y * scale); // picture rows grow downwards
    }

    QImage image(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    std::vector<float> depth(static_cast<std::size_t>(canvas) * canvas, -std::numeric_limits<float>::infinity());
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;

    const Vec3 base{0.47, 0.63, 0.80}; // a soft blue-grey
    const std::size_t triangleCount = mesh.triangleCount();
    bool drawn = false;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t ia = mesh.indices[t * 3], ib = mesh.indices[t * 3 + 1], ic = mesh.indices[t * 3 + 2];
        if (ia >= vertexCount || ib >= vertexCount || ic >= vertexCount) {
            continue;
        }
        const Projected& a = projected[ia];
        const Projected& b = projected[ib];
        const Projected& c = projected[ic];
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (!(std::fabs(area) > 1e-12f)) {
            continue; // degenerate or not finite
        }

        // Shade by the face normal; both sides lit, since windings in the wild disagree.
        const Vec3 pa{mesh.positions[ia * 3], mesh.positions[ia * 3 + 1], mesh.positions[ia * 3 + 2]};
        const Vec3 pb{mesh.positions[ib * 3], mesh.positions[ib * 3 + 1], mesh.positions[ib * 3 + 2]};
        const Vec3 pc{mesh.positions[ic * 3], mesh.positions[ic * 3 + 1], mesh.positions[ic * 3 + 2]};
        const Vec3 normal = normalized(cross(pb - pa, pc - pa));
        const double intensity = 0.35 + 0.65 * std::fabs(dot(normal, light));
        const auto channel = [intensity](double value) { return std::clamp(static_cast<int>(value * intensity * 255.0 + 0.5), 0, 255); };
        const QRgb colour = qRgba(channel(base.x), channel(base.y), channel(base.z), 255);

        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(canvas - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(canvas - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        if (x0 > x1 || y0 > y1) {
            continue;
        }
        const float inverseArea = 1.0f / area;
        for (int y = y0; y <= y1; ++y) {
            const float py = static_cast<float>(y) + 0.5f;
            for (int x = x0; x <= x1; ++x) {
                const float px = static_cast<float>(x) + 0.5f;
                // Barycentric weights from edge functions; a pixel is inside when all agree in sign with the area.
                const float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) * inverseArea;
                const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) * inverseArea;
                const float w2 = 1.0f - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) {
                    continue;
                }
                const float z = w0 * a.depth + w1 * b.depth + w2 * c.depth;
                float& stored = depth[static_cast<std::size_t>(y) * canvas + x];
                if (z > stored) {
                    stored = z;
                    pixels[y * stride + x] = colour;
                    drawn = true;
                }
            }
        }
    }

    if (!drawn) {
        return {};
    }
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace brimwell::helper
