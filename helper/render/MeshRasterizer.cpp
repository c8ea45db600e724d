#include "render/MeshRasterizer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <span>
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
// Every place that shows a thumbnail crops the square to fill its slot, and
// the widest slot (a compact tile, 106 by 64) keeps only this middle part of
// its height: the model is fitted into that band, so no slot cuts it.
constexpr double kShownHeight = 64.0 / 106.0;
// Pixels and rows visited per pixel of the canvas and per triangle, over the
// whole picture, and the time a picture may take, before it is given up.
constexpr std::uint64_t kFragmentBudgetPerPixel = 64;
constexpr std::uint64_t kFragmentBudgetPerTriangle = 8;
constexpr qint64 kTimeBudgetMs = 20000;

struct Projected {
    float x, y, depth; // pixels; depth grows towards the viewer
};

// The fixed view: from the front right, above.
struct Camera {
    Vec3 toCamera, right, up, light;

    Camera()
    {
        // Azimuth 45 degrees to the front right, elevation 30 degrees.
        const double azimuth = 45.0 * M_PI / 180.0;
        const double elevation = 30.0 * M_PI / 180.0;
        toCamera = {std::sin(azimuth) * std::cos(elevation), -std::cos(azimuth) * std::cos(elevation), std::sin(elevation)};
        right = normalized(cross(toCamera * -1.0, Vec3{0, 0, 1}));
        up = cross(right, toCamera * -1.0);
        light = normalized(toCamera + up * 0.8 - right * 0.2);
    }
};

// The model's extents on the view plane.
struct ViewExtents {
    double minX = std::numeric_limits<double>::max(), maxX = -std::numeric_limits<double>::max();
    double minY = std::numeric_limits<double>::max(), maxY = -std::numeric_limits<double>::max();

    void include(const Camera& camera, const Vec3& p)
    {
        const double sx = dot(p, camera.right), sy = dot(p, camera.up);
        if (std::isfinite(sx) && std::isfinite(sy)) {
            minX = std::min(minX, sx);
            maxX = std::max(maxX, sx);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
        }
    }
};

// The drawing surface with its depth buffer, the fit of the model's view
// extents into it, and the work done so far.
struct Canvas {
    int size = 0;
    int samples = 0; // size * kSupersample
    double scale = 0, offsetX = 0, offsetY = 0;
    std::vector<float>* depth = nullptr;
    std::vector<QRgb>* pixels = nullptr;
    std::uint64_t fragments = 0;
    std::uint64_t fragmentBudget = 0;
    QElapsedTimer timer;
    bool drawn = false;

    // `raw`: the model's extents on the view plane, of points taken as they
    // are; the model is drawn around `centre`. False when there is nothing of
    // a size to draw.
    bool fit(int pictureSize, const ViewExtents& raw, const Vec3& centre, const Camera& camera, std::uint64_t triangleCount)
    {
        // Extents are linear in the point: moving it by the centre moves them.
        const double shiftX = dot(centre, camera.right), shiftY = dot(centre, camera.up);
        const double minX = raw.minX - shiftX, maxX = raw.maxX - shiftX, minY = raw.minY - shiftY, maxY = raw.maxY - shiftY;
        const double width = maxX - minX, height = maxY - minY;
        if (!(std::max(width, height) > 0) || !std::isfinite(width) || !std::isfinite(height)) {
            return false;
        }
        size = pictureSize;
        samples = size * kSupersample;
        const double room = samples * (1.0 - 2 * kMargin);
        scale = std::min(width > 0 ? room / width : std::numeric_limits<double>::max(),
                         height > 0 ? room * kShownHeight / height : std::numeric_limits<double>::max());
        offsetX = samples * 0.5 - (minX + maxX) * 0.5 * scale;
        offsetY = samples * 0.5 + (minY + maxY) * 0.5 * scale;

        // Buffers stay with the thread between pictures: fresh ones would
        // cost a page fault per page on every thumbnail.
        thread_local std::vector<float> depthBuffer;
        thread_local std::vector<QRgb> pixelBuffer;
        const std::size_t pixelCount = static_cast<std::size_t>(samples) * samples;
        depthBuffer.assign(pixelCount, -std::numeric_limits<float>::infinity());
        pixelBuffer.assign(pixelCount, 0u);
        depth = &depthBuffer;
        pixels = &pixelBuffer;

        // The work is bounded: a file whose triangles would cover the picture
        // many times over (or take too long in all) gets no thumbnail rather
        // than stalling the scan.
        fragmentBudget = kFragmentBudgetPerPixel * pixelCount + kFragmentBudgetPerTriangle * triangleCount;
        timer.start();
        return true;
    }

    Projected project(const Camera& camera, const Vec3& p) const
    {
        return {static_cast<float>(offsetX + dot(p, camera.right) * scale), static_cast<float>(offsetY - dot(p, camera.up) * scale),
                static_cast<float>(dot(p, camera.toCamera))};
    }

    bool outOfTime() const { return timer.elapsed() > kTimeBudgetMs; }

    // Fills one triangle, shaded by its face normal (from its corners in
    // model space). False when the work budget is spent.
    bool fillTriangle(const Camera& camera, const Projected* a, const Projected* b, const Projected* c, const Vec3& pa,
                      const Vec3& pb, const Vec3& pc, const Vec3& surface);

    QImage image() const;
};

bool Canvas::fillTriangle(const Camera& camera, const Projected* a, const Projected* b, const Projected* c, const Vec3& pa,
                          const Vec3& pb, const Vec3& pc, const Vec3& surface)
{
    if (!std::isfinite(a->x + a->y + a->depth + b->x + b->y + b->depth + c->x + c->y + c->depth)) {
        return true; // a corner at infinity or not a number
    }
    // Corners snapped to a grid of 1/256 pixel: the edge tests below are then
    // exact, so two triangles sharing an edge leave no pixel between them
    // (where the far side of the model would show through as a speckle).
    constexpr double kSubpixels = 256.0;
    const auto fixed = [](float value) { return static_cast<std::int64_t>(std::llround(static_cast<double>(value) * kSubpixels)); };
    std::int64_t ax = fixed(a->x), ay = fixed(a->y), bx = fixed(b->x), by = fixed(b->y), cx = fixed(c->x), cy = fixed(c->y);
    std::int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0) {
        return true; // degenerate at this size
    }
    if (area < 0) {
        std::swap(b, c);
        std::swap(bx, cx);
        std::swap(by, cy);
        area = -area;
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a->x, b->x, c->x}))));
    const int x1 = std::min(samples - 1, static_cast<int>(std::ceil(std::max({a->x, b->x, c->x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a->y, b->y, c->y}))));
    const int y1 = std::min(samples - 1, static_cast<int>(std::ceil(std::max({a->y, b->y, c->y}))));
    if (x0 > x1 || y0 > y1) {
        return true;
    }
    // Every row of the box costs a little even where the triangle is thin.
    fragments += static_cast<std::uint64_t>(y1 - y0 + 1);

    // Shade by the face normal; both sides lit, since windings in the wild disagree.
    const Vec3 normal = normalized(cross(pb - pa, pc - pa));
    const double intensity = 0.35 + 0.65 * std::fabs(dot(normal, camera.light));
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
            const std::size_t at = static_cast<std::size_t>(y) * samples + x;
            if (z > (*depth)[at]) {
                (*depth)[at] = z;
                (*pixels)[at] = colour;
                drawn = true;
            }
        }
    }
    return true;
}

QImage Canvas::image() const
{
    // Down to the asked size, each output pixel the mean of its samples
    // (premultiplied, so edges fade into the transparent background).
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < kSupersample; ++sy) {
                const QRgb* row = pixels->data() + static_cast<std::size_t>(y * kSupersample + sy) * samples + x * kSupersample;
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
    return picture;
}

const Vec3 kBaseColour{0.47, 0.63, 0.80}; // a soft blue-grey

Vec3 colourOf(std::uint32_t argb)
{
    return {((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0};
}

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
    const Camera camera;
    const auto position = [&mesh, &centre](std::size_t i) {
        return Vec3{mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2]} - centre;
    };

    ViewExtents raw;
    for (std::size_t i = 0; i < vertexCount; ++i) {
        raw.include(camera, Vec3{mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2]});
    }
    Canvas c;
    if (!c.fit(size, raw, centre, camera, mesh.triangleCount())) {
        return {};
    }
    std::vector<Projected> projected(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        projected[i] = c.project(camera, position(i));
    }

    const Vec3& base = kBaseColour;
    const std::size_t triangleCount = mesh.triangleCount();
    const bool coloured = mesh.colors.size() == triangleCount;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        if ((t & 0xffff) == 0xffff && c.outOfTime()) {
            return {};
        }
        const std::uint32_t ia = mesh.indices[t * 3], ib = mesh.indices[t * 3 + 1], ic = mesh.indices[t * 3 + 2];
        if (ia >= vertexCount || ib >= vertexCount || ic >= vertexCount) {
            continue;
        }
        const Vec3 surface = coloured && mesh.colors[t] != 0 ? colourOf(mesh.colors[t]) : base;
        if (!c.fillTriangle(camera, &projected[ia], &projected[ib], &projected[ic], position(ia), position(ib), position(ic),
                            surface)) {
            return {};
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
        const int radius = std::max(1, c.samples / 320);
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
            for (int y = std::max(0, cy - r); y <= std::min(c.samples - 1, cy + r); ++y) {
                for (int x = std::max(0, cx - r); x <= std::min(c.samples - 1, cx + r); ++x) {
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r + r) {
                        continue;
                    }
                    const std::size_t at = static_cast<std::size_t>(y) * c.samples + x;
                    if (z > (*c.depth)[at]) {
                        (*c.depth)[at] = z;
                        (*c.pixels)[at] = colour;
                        c.drawn = true;
                    }
                }
            }
        };
        const auto usable = [&](std::uint32_t index) {
            return index < vertexCount && std::isfinite(projected[index].x + projected[index].y + projected[index].depth);
        };
        const std::uint64_t stampCost = static_cast<std::uint64_t>((2 * radius + 1) * (2 * radius + 1));
        for (std::size_t i = 0; i + 1 < mesh.lines.size(); i += 2) {
            if ((i & 0xffff) == 0 && c.outOfTime()) {
                return {};
            }
            const std::uint32_t ia = mesh.lines[i], ib = mesh.lines[i + 1];
            if (!usable(ia) || !usable(ib)) {
                continue;
            }
            const Projected& a = projected[ia];
            const Projected& b = projected[ib];
            const float length = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
            const int steps = std::max(1, static_cast<int>(std::ceil(std::min(length, static_cast<float>(4 * c.samples)))));
            c.fragments += stampCost * static_cast<std::uint64_t>(steps + 1);
            if (c.fragments > c.fragmentBudget) {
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
            c.fragments += stampCost * 4;
            if (c.fragments > c.fragmentBudget) {
                return {};
            }
            const Projected& p = projected[index];
            stamp(p.x, p.y, p.depth, colourAt(index, p.depth), radius + 1);
        }
    }
    if (!c.drawn) {
        return {};
    }
    return c.image();
}

QImage rasterizeTriangleSlices(const TriangleSlices& forEachSlice, std::uint64_t triangleCount, int size)
{
    if (size <= 0 || triangleCount == 0) {
        return {};
    }
    // First pass: the box of the usable corners, then their extents on the view plane.
    Vec3 low{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    Vec3 high{-low.x, -low.y, -low.z};
    const Camera camera;
    ViewExtents raw;
    const bool read = forEachSlice([&](std::span<const float> corners) {
        for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
            const double x = corners[i], y = corners[i + 1], z = corners[i + 2];
            raw.include(camera, Vec3{x, y, z});
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                continue;
            }
            low = {std::min(low.x, x), std::min(low.y, y), std::min(low.z, z)};
            high = {std::max(high.x, x), std::max(high.y, y), std::max(high.z, z)};
        }
        return true;
    });
    if (!read || low.x > high.x) {
        return {};
    }
    const Vec3 centre = (low + high) * 0.5;
    Canvas c;
    if (!c.fit(size, raw, centre, camera, triangleCount)) {
        return {};
    }
    // Second pass: every triangle of every slice.
    const bool complete = forEachSlice([&](std::span<const float> corners) {
        if (c.outOfTime()) {
            return false;
        }
        for (std::size_t i = 0; i + 8 < corners.size(); i += 9) {
            const Vec3 pa = Vec3{corners[i], corners[i + 1], corners[i + 2]} - centre;
            const Vec3 pb = Vec3{corners[i + 3], corners[i + 4], corners[i + 5]} - centre;
            const Vec3 pc = Vec3{corners[i + 6], corners[i + 7], corners[i + 8]} - centre;
            const Projected a = c.project(camera, pa), b = c.project(camera, pb), cc = c.project(camera, pc);
            if (!c.fillTriangle(camera, &a, &b, &cc, pa, pb, pc, kBaseColour)) {
                return false;
            }
        }
        return true;
    });
    if (!complete || !c.drawn) {
        return {};
    }
    return c.image();
}

} // namespace brimwell::helper
