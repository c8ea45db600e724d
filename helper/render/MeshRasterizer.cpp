#include "render/MeshRasterizer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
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
// Pixels and rows visited per pixel of the canvas and per triangle, over the
// whole picture, and the time a picture may take, before it is given up.
constexpr std::uint64_t kFragmentBudgetPerPixel = 64;
constexpr std::uint64_t kFragmentBudgetPerTriangle = 8;
constexpr qint64 kTimeBudgetMs = 20000;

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

    // Corners snapped to a grid of 1/256 pixel: the edge tests below are then
    // exact, so two triangles sharing an edge leave no pixel between them
    // (where the far side of the model would show through as a speckle).
    constexpr double kSubpixels = 256.0;
    const auto fixed = [](float value) { return static_cast<std::int64_t>(std::llround(static_cast<double>(value) * kSubpixels)); };

    // The work is bounded: a file whose triangles would cover the picture
    // many times over (or take too long in all) gets no thumbnail rather
    // than stalling the scan.
    const std::uint64_t fragmentBudget = kFragmentBudgetPerPixel * pixelCount + kFragmentBudgetPerTriangle * mesh.triangleCount();
    std::uint64_t fragments = 0;
    QElapsedTimer timer;
    timer.start();

    const Vec3 base{0.47, 0.63, 0.80}; // a soft blue-grey
    const std::size_t triangleCount = mesh.triangleCount();
    const bool coloured = mesh.colors.size() == triangleCount;
    bool drawn = false;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        if ((t & 0xffff) == 0xffff && timer.elapsed() > kTimeBudgetMs) {
            return {};
        }
        const std::uint32_t ia = mesh.indices[t * 3], ib = mesh.indices[t * 3 + 1], ic = mesh.indices[t * 3 + 2];
        if (ia >= vertexCount || ib >= vertexCount || ic >= vertexCount) {
            continue;
        }
        const Projected* a = &projected[ia];
        const Projected* b = &projected[ib];
        const Projected* c = &projected[ic];
        if (!std::isfinite(a->x + a->y + a->depth + b->x + b->y + b->depth + c->x + c->y + c->depth)) {
            continue; // a corner at infinity or not a number
        }
        std::int64_t ax = fixed(a->x), ay = fixed(a->y), bx = fixed(b->x), by = fixed(b->y), cx = fixed(c->x), cy = fixed(c->y);
        std::int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        if (area == 0) {
            continue; // degenerate at this size
        }
        if (area < 0) {
            std::swap(b, c);
            std::swap(bx, cx);
            std::swap(by, cy);
            area = -area;
        }
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a->x, b->x, c->x}))));
        const int x1 = std::min(canvas - 1, static_cast<int>(std::ceil(std::max({a->x, b->x, c->x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a->y, b->y, c->y}))));
        const int y1 = std::min(canvas - 1, static_cast<int>(std::ceil(std::max({a->y, b->y, c->y}))));
        if (x0 > x1 || y0 > y1) {
            continue;
        }
        // Every row of the box costs a little even where the triangle is thin.
        fragments += static_cast<std::uint64_t>(y1 - y0 + 1);

        // Shade by the face normal; both sides lit, since windings in the wild disagree.
        const Vec3 pa{mesh.positions[ia * 3], mesh.positions[ia * 3 + 1], mesh.positions[ia * 3 + 2]};
        const Vec3 pb{mesh.positions[ib * 3], mesh.positions[ib * 3 + 1], mesh.positions[ib * 3 + 2]};
        const Vec3 pc{mesh.positions[ic * 3], mesh.positions[ic * 3 + 1], mesh.positions[ic * 3 + 2]};
        const Vec3 normal = normalized(cross(pb - pa, pc - pa));
        const double intensity = 0.35 + 0.65 * std::fabs(dot(normal, light));
        Vec3 surface = base;
        if (coloured && mesh.colors[t] != 0) {
            const std::uint32_t argb = mesh.colors[t];
            surface = {((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0};
        }
        const auto channel = [intensity](double value) { return std::clamp(static_cast<int>(value * intensity * 255.0 + 0.5), 0, 255); };
        const QRgb colour = qRgba(channel(surface.x), channel(surface.y), channel(surface.z), 255);

        // Edge functions on the snapped corners: e_bc(p) >= 0, e_ca(p) >= 0
        // and e_ab(p) >= 0 inside; each is linear along a row. The run of a
        // row that can be covered is found from them first, so long thin
        // triangles cost their pixels, not their bounding box.
        const std::int64_t stepA = by - cy; // d e_bc / dx, per subpixel
        const std::int64_t stepB = cy - ay; // d e_ca / dx
        const std::int64_t stepC = ay - by; // d e_ab / dx
        const double inverseArea = 1.0 / static_cast<double>(area);
        for (int y = y0; y <= y1; ++y) {
            const std::int64_t py = static_cast<std::int64_t>(y) * 256 + 128;
            // Each edge's value at px = 0 on this row.
            const std::int64_t rowA = (cx - bx) * (py - by) - (cy - by) * (0 - bx);
            const std::int64_t rowB = (ax - cx) * (py - cy) - (ay - cy) * (0 - cx);
            const std::int64_t rowC = (bx - ax) * (py - ay) - (by - ay) * (0 - ax);
            // e(px) = row + step * px >= 0 bounds px from one side.
            double low = x0 * 256.0 + 128.0, high = x1 * 256.0 + 128.0;
            bool empty = false;
            for (const auto& [row, step] : {std::pair{rowA, stepA}, std::pair{rowB, stepB}, std::pair{rowC, stepC}}) {
                if (step > 0) {
                    low = std::max(low, -static_cast<double>(row) / static_cast<double>(step));
                } else if (step < 0) {
                    high = std::min(high, -static_cast<double>(row) / static_cast<double>(step));
                } else if (row < 0) {
                    empty = true;
                }
            }
            if (empty || !(low <= high)) {
                continue;
            }
            // One pixel of slack each side; the exact test below decides.
            const int start = std::max(x0, static_cast<int>(std::floor((low - 128.0) / 256.0)) - 1);
            const int end = std::min(x1, static_cast<int>(std::ceil((high - 128.0) / 256.0)) + 1);
            if (start > end) {
                continue;
            }
            fragments += static_cast<std::uint64_t>(end - start + 1);
            if (fragments > fragmentBudget) {
                return {};
            }
            const std::int64_t px0 = static_cast<std::int64_t>(start) * 256 + 128;
            std::int64_t eA = rowA + stepA * px0, eB = rowB + stepB * px0, eC = rowC + stepC * px0;
            for (int x = start; x <= end; ++x, eA += stepA * 256, eB += stepB * 256, eC += stepC * 256) {
                if ((eA | eB | eC) < 0) {
                    continue;
                }
                const float z = static_cast<float>((eA * static_cast<double>(a->depth) + eB * static_cast<double>(b->depth)
                                                    + eC * static_cast<double>(c->depth))
                                                   * inverseArea);
                const std::size_t at = static_cast<std::size_t>(y) * canvas + x;
                if (z > depth[at]) {
                    depth[at] = z;
                    pixels[at] = colour;
                    drawn = true;
                }
            }
        }
    }
    if (triangleCount == 0) {
        // Points and lines of a file without faces: dots and strokes a few
        // samples wide, depth-tested, nearer parts brighter (there is no
        // surface to light).
        float nearest = -std::numeric_limits<float>::max(), farthest = std::numeric_limits<float>::max();
        for (const Projected& p : projected) {
            if (std::isfinite(p.depth)) {
                nearest = std::max(nearest, p.depth);
                farthest = std::min(farthest, p.depth);
            }
        }
        const float depthRange = nearest > farthest ? nearest - farthest : 1.0f;
        const bool vertexColoured = mesh.vertexColors.size() == vertexCount;
        const int radius = std::max(1, canvas / 320);
        const auto colourAt = [&](std::uint32_t index, float z) {
            Vec3 surface = base;
            if (vertexColoured && mesh.vertexColors[index] != 0) {
                const std::uint32_t argb = mesh.vertexColors[index];
                surface = {((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0};
            }
            const double intensity = 0.55 + 0.45 * std::clamp((z - farthest) / depthRange, 0.0f, 1.0f);
            const auto channel = [intensity](double value) { return std::clamp(static_cast<int>(value * intensity * 255.0 + 0.5), 0, 255); };
            return qRgba(channel(surface.x), channel(surface.y), channel(surface.z), 255);
        };
        const auto stamp = [&](float fx, float fy, float z, QRgb colour, int r) {
            const int cx = static_cast<int>(std::lround(fx)), cy = static_cast<int>(std::lround(fy));
            for (int y = std::max(0, cy - r); y <= std::min(canvas - 1, cy + r); ++y) {
                for (int x = std::max(0, cx - r); x <= std::min(canvas - 1, cx + r); ++x) {
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r + r) {
                        continue;
                    }
                    const std::size_t at = static_cast<std::size_t>(y) * canvas + x;
                    if (z > depth[at]) {
                        depth[at] = z;
                        pixels[at] = colour;
                        drawn = true;
                    }
                }
            }
        };
        const auto usable = [&](std::uint32_t index) {
            return index < vertexCount && std::isfinite(projected[index].x + projected[index].y + projected[index].depth);
        };
        const std::uint64_t stampCost = static_cast<std::uint64_t>((2 * radius + 1) * (2 * radius + 1));
        for (std::size_t i = 0; i + 1 < mesh.lines.size(); i += 2) {
            if ((i & 0xffff) == 0 && timer.elapsed() > kTimeBudgetMs) {
                return {};
            }
            const std::uint32_t ia = mesh.lines[i], ib = mesh.lines[i + 1];
            if (!usable(ia) || !usable(ib)) {
                continue;
            }
            const Projected& a = projected[ia];
            const Projected& b = projected[ib];
            const float length = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
            const int steps = std::max(1, static_cast<int>(std::ceil(std::min(length, static_cast<float>(4 * canvas)))));
            fragments += stampCost * static_cast<std::uint64_t>(steps + 1);
            if (fragments > fragmentBudget) {
                return {};
            }
            for (int step = 0; step <= steps; ++step) {
                const float t = static_cast<float>(step) / static_cast<float>(steps);
                const float z = a.depth + (b.depth - a.depth) * t;
                stamp(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, z, colourAt(t < 0.5f ? ia : ib, z), radius);
            }
        }
        for (std::size_t i = 0; i < mesh.points.size(); ++i) {
            const std::uint32_t index = mesh.points[i];
            if (!usable(index)) {
                continue;
            }
            fragments += stampCost * 4;
            if (fragments > fragmentBudget) {
                return {};
            }
            const Projected& p = projected[index];
            stamp(p.x, p.y, p.depth, colourAt(index, p.depth), radius + 1);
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
