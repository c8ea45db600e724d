#include "render/MeshRasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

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

    // Buffers stay with the thread between pictures: fresh ones would cost a
    // page fault per page on every thumbnail.
    thread_local std::vector<float> depth;
    thread_local std::vector<QRgb> pixels;
    const std::size_t pixelCount = static_cast<std::size_t>(canvas) * canvas;
    depth.assign(pixelCount, -std::numeric_limits<float>::infinity());
    pixels.assign(pixelCount, 0u);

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
        if (!std::isfinite(a.x + a.y + a.depth + b.x + b.y + b.depth + c.x + c.y + c.depth)) {
            continue; // a corner at infinity or not a number
        }
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (!(std::fabs(area) > 1e-12f) || !std::isfinite(area)) {
            continue; // degenerate
        }
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(canvas - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(canvas - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        if (x0 > x1 || y0 > y1) {
            continue;
        }

        // Shade by the face normal; both sides lit, since windings in the wild disagree.
        const Vec3 pa{mesh.positions[ia * 3], mesh.positions[ia * 3 + 1], mesh.positions[ia * 3 + 2]};
        const Vec3 pb{mesh.positions[ib * 3], mesh.positions[ib * 3 + 1], mesh.positions[ib * 3 + 2]};
        const Vec3 pc{mesh.positions[ic * 3], mesh.positions[ic * 3 + 1], mesh.positions[ic * 3 + 2]};
        const Vec3 normal = normalized(cross(pb - pa, pc - pa));
        const double intensity = 0.35 + 0.65 * std::fabs(dot(normal, light));
        const auto channel = [intensity](double value) { return std::clamp(static_cast<int>(value * intensity * 255.0 + 0.5), 0, 255); };
        const QRgb colour = qRgba(channel(base.x), channel(base.y), channel(base.z), 255);

        // Barycentric weights are linear along a row: w = slope * px + offset(py).
        // Each row's run of covered pixels is solved from them, so long thin
        // triangles cost their pixels, not their bounding box.
        const float inverseArea = 1.0f / area;
        const float slope0 = (b.y - c.y) * inverseArea;
        const float slope1 = (c.y - a.y) * inverseArea;
        for (int y = y0; y <= y1; ++y) {
            const float py = static_cast<float>(y) + 0.5f;
            const float offset0 = (b.x * c.y - b.y * c.x + py * (c.x - b.x)) * inverseArea;
            const float offset1 = (c.x * a.y - c.y * a.x + py * (a.x - c.x)) * inverseArea;
            const float slope2 = -slope0 - slope1;
            const float offset2 = 1.0f - offset0 - offset1;
            float low = static_cast<float>(x0), high = static_cast<float>(x1) + 1.0f;
            bool empty = false;
            for (const auto& [slope, offset] : {std::pair{slope0, offset0}, std::pair{slope1, offset1}, std::pair{slope2, offset2}}) {
                if (slope > 0) {
                    low = std::max(low, -offset / slope);
                } else if (slope < 0) {
                    high = std::min(high, -offset / slope);
                } else if (offset < 0) {
                    empty = true;
                }
            }
            if (empty || !(low <= high)) {
                continue;
            }
            // One pixel of slack each side; the exact test below decides.
            const int start = std::max(x0, static_cast<int>(low - 0.5f) - 1);
            const int end = std::min(x1, static_cast<int>(high - 0.5f) + 1);
            for (int x = start; x <= end; ++x) {
                const float px = static_cast<float>(x) + 0.5f;
                const float w0 = slope0 * px + offset0;
                const float w1 = slope1 * px + offset1;
                const float w2 = 1.0f - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) {
                    continue;
                }
                const float z = w0 * a.depth + w1 * b.depth + w2 * c.depth;
                const std::size_t at = static_cast<std::size_t>(y) * canvas + x;
                if (z > depth[at]) {
                    depth[at] = z;
                    pixels[at] = colour;
                    drawn = true;
                }
            }
        }
    }
    if (!drawn) {
        return {};
    }

    // Down to the asked size, each output pixel the mean of its samples
    // (premultiplied, so edges fade into the transparent background).
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < kSupersample; ++sy) {
                const QRgb* row = pixels.data() + static_cast<std::size_t>(y * kSupersample + sy) * canvas + x * kSupersample;
                for (int sx = 0; sx < kSupersample; ++sx) {
                    sum[0] += qAlpha(row[sx]);
                    sum[1] += qRed(row[sx]);
                    sum[2] += qGreen(row[sx]);
                    sum[3] += qBlue(row[sx]);
                }
            }
            constexpr int samples = kSupersample * kSupersample;
            line[x] = qRgba(sum[1] / samples, sum[2] / samples, sum[3] / samples, sum[0] / samples);
        }
    }
    return image;
}

} // namespace brimwell::helper
