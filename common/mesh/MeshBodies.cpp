/*
 * Splits a triangle list into connected bodies, where one shared corner is enough to connect two
 * triangles. Each corner becomes an integer key, a hash map remembers the first triangle seen
 * under that key, and a union-find forest joins later triangles to it. Once all the joins are
 * made, a second pass gathers the triangles by their root and sorts the bodies by size. The public
 * functions differ in which positions they weld by and in whether they cut the list.
 */
#include "common/mesh/MeshBodies.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace brimwell {

namespace {

// Snaps to a grid and does not measure distance: -0.0004 and 0.0004 both give 0 and meet, while
// 0.0004 and 0.0006 give 0 and 1 and stay apart. `out` is written only on success.
bool weldComponent(double v, std::int64_t& out)
{
    const double scaled = std::round(v * 1000.0);
    // Not-a-number fails both comparisons; infinities and values past the
    // 64-bit range never reach the integer conversion.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) {
        return false;
    }
    out = static_cast<std::int64_t>(scaled);
    return true;
}

// Each axis gets its own offset and multiplier, so equal coordinates do not cancel in the XOR and
// swapped ones tend to hash apart. A collision costs only time, as the map still compares the
// whole key.
struct WeldKeyHash {
    std::size_t operator()(const VertexWeldKey& k) const noexcept
    {
        auto mix = [](std::uint64_t h) {
            h ^= h >> 33;
            h *= 0xff51afd7ed558ccdull;
            h ^= h >> 33;
            h *= 0xc4ceb9fe1a85ec53ull;
            h ^= h >> 33;
            return h;
        };
        const std::uint64_t h = mix(std::uint64_t(k.x)) ^ (mix(std::uint64_t(k.y) + 0x9e3779b97f4a7c15ull) * 3)
            ^ (mix(std::uint64_t(k.z) + 0x7f4a7c159e3779b9ull) * 5);
        return std::size_t(h);
    }
};

// Union-find without path compression: the lower tree goes under the higher,
// which keeps every tree at most log2(t) high.
struct BodyForest {
    std::vector<std::uint32_t> parent;
    // Only a root's height is read. A byte is ample: 80,000 triangles keep it below 17.
    std::vector<std::uint8_t> height;

    explicit BodyForest(std::uint32_t count)
        : parent(count)
        , height(count, 0)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            parent[i] = i;
        }
    }

    std::uint32_t root(std::uint32_t i) const
    {
        while (parent[i] != i) {
            i = parent[i];
        }
        return i;
    }

    // `added` is the triangle being added, `stored` the one found under the key.
    void joinMeshBodies(std::uint32_t added, std::uint32_t stored)
    {
        const std::uint32_t a = root(added);
        const std::uint32_t b = root(stored);
        if (a == b) {
            return;
        }
        if (height[a] < height[b]) {
            parent[a] = b;
        } else if (height[b] < height[a]) {
            parent[b] = a;
        } else {
            // Equal heights are the only case in which a tree grows: two trees of height 1 make
            // one of height 2.
            parent[b] = a;
            ++height[a];
        }
    }
};

} // namespace

QString VertexWeldKey::toString() const
{
    return QStringLiteral("%1:%2:%3").arg(x).arg(y).arg(z);
}

std::optional<VertexWeldKey> vertexWeldKey(double x, double y, double z)
{
    VertexWeldKey key;
    if (weldComponent(x, key.x) && weldComponent(y, key.y) && weldComponent(z, key.z)) {
        return key;
    }
    return std::nullopt;
}

namespace {

template <typename Vec>
std::vector<MeshBody> allBodies(std::span<const Vec> positions)
{
    const std::size_t vertexCount = positions.size();
    // The 2 lets through a list of exactly 80,000 triangles with one or two stray corners at its
    // end, 240,002 at most; the division below drops them.
    if (vertexCount < 6 || vertexCount > maxMeshBodyTriangles * 3 + 2) {
        return {};
    }
    const auto triangleCount = static_cast<std::uint32_t>(vertexCount / 3);

    BodyForest forest(triangleCount);
    std::unordered_map<VertexWeldKey, std::uint32_t, WeldKeyHash> firstTriangle;
    firstTriangle.reserve(std::size_t(triangleCount) * 3);
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        for (std::uint32_t corner = 0; corner < 3; ++corner) {
            const Vec& p = positions[std::size_t(t) * 3 + corner];
            const auto key = vertexWeldKey(p.x, p.y, p.z);
            if (!key) {
                // The triangle's other corners can still join it. With no usable corner at all it
                // stays a body of its own.
                continue;
            }
            // The first triangle is enough to join to, since every earlier one under this key is
            // already in its tree. A triangle with two equal corners meets itself here, which the
            // join ignores.
            const auto [it, inserted] = firstTriangle.try_emplace(*key, t);
            if (!inserted) {
                forest.joinMeshBodies(t, it->second);
            }
        }
    }

    std::vector<MeshBody> bodies;
    // UINT32_MAX marks a root with no body yet; real indices stay below 80,000.
    std::vector<std::uint32_t> bodyOfRoot(triangleCount, UINT32_MAX);
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t r = forest.root(t);
        if (bodyOfRoot[r] == UINT32_MAX) {
            bodyOfRoot[r] = static_cast<std::uint32_t>(bodies.size());
            bodies.emplace_back();
        }
        // Going through `t` in ascending order is what keeps each body's indices ascending.
        bodies[bodyOfRoot[r]].push_back(t);
    }
    // Stable, so bodies of equal size stay in the order of their lowest triangle, whichever
    // triangle became the root.
    std::stable_sort(bodies.begin(), bodies.end(),
        [](const MeshBody& a, const MeshBody& b) { return a.size() > b.size(); });
    return bodies;
}

// Relies on the bodies being sorted already, so that the smallest are the ones cut.
std::vector<MeshBody> limited(std::vector<MeshBody> bodies)
{
    if (bodies.size() > maxMeshBodies) {
        bodies.resize(maxMeshBodies);
    }
    return bodies;
}

} // namespace

std::vector<MeshBody> findMeshBodies(std::span<const Vec3f> positions)
{
    return limited(allBodies(positions));
}

std::vector<MeshBody> findMeshBodies(std::span<const Vec3d> positions)
{
    return limited(allBodies(positions));
}

std::vector<MeshBody> findAllMeshBodies(const TriangleMesh& mesh)
{
    // Exact corners count only when there is one for each position; otherwise the single precision
    // ones are used, so indices always fit `positions`.
    if (!mesh.exactPositions.empty() && mesh.exactPositions.size() == mesh.positions.size()) {
        return allBodies(std::span<const Vec3d>(mesh.exactPositions));
    }
    return allBodies(std::span<const Vec3f>(mesh.positions));
}

std::vector<MeshBody> findMeshBodies(const TriangleMesh& mesh)
{
    return limited(findAllMeshBodies(mesh));
}

} // namespace brimwell
