/*
 * Turns imported meshes into one scene: shared position, normal and index arrays, plus a layout
 * saying which range belongs to which mesh and colour. Each mesh is first mended (coordinates,
 * normals, triangles naming missing vertices), then its triangles are reordered so that each
 * colour is one run of indices, and then it is appended to the shared arrays. Instances are placed
 * after all meshes are in, because they are checked against the finished mesh list, and the bounds
 * come last, because they need both. The mending must come first: the grouping code indexes
 * vertices without checking.
 */
#include "modelpreview/SceneBuilder.h"

#include "services/library/LibraryRecords.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace brimwell::helper {

namespace {

// The unit cross product of the edges from a to b and a to c: (0,0,0), (1,0,0), (0,1,0) gives
// (0,0,1), so the winding decides the side. Doubles matter here: edges of 1e12 give products near
// 1e24 and squares near 1e48, beyond a float's range. A triangle without area gets a zero normal
// instead of a division by zero.
Vec3f faceNormal(const Vec3f& a, const Vec3f& b, const Vec3f& c)
{
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 0) || !std::isfinite(length)) {
        return {0, 0, 0};
    }
    return {float(nx / length), float(ny / length), float(nz / length)};
}

// Coordinates beyond this (in file units) are damage; keeping every product
// of a coordinate and a transform finite keeps the scene's bounds finite.
constexpr float kMaxSceneCoordinate = 1e12f;
// A coordinate of 1e12 times an element of 1e6 is 1e18, far below the float limit of about 3.4e38,
// so summing a few such products stays finite as well.
constexpr double kMaxTransformElement = 1e6;

bool usableCoordinate(float v)
{
    return std::abs(v) <= kMaxSceneCoordinate; // false for NaN too
}

bool finite(const Vec3f& v)
{
    return usableCoordinate(v.x) && usableCoordinate(v.y) && usableCoordinate(v.z);
}

// A mesh with its own flat normals: every triangle gets three corners of its
// own, so edges stay sharp (what a printed part looks like).
void makeFlat(ImportedMesh& mesh)
{
    const std::size_t vertexCount = mesh.positions.size();
    if (mesh.indices.empty()) {
        // Without indices every three vertices in a row are a triangle; leftovers are cut, so 11
        // vertices become 9.
        const std::size_t corners = vertexCount - vertexCount % 3;
        mesh.positions.resize(corners);
        mesh.normals.resize(corners);
        for (std::size_t i = 0; i < corners; i += 3) {
            const Vec3f n = faceNormal(mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]);
            mesh.normals[i] = mesh.normals[i + 1] = mesh.normals[i + 2] = n;
        }
        return;
    }
    Vec3fList positions;
    Vec3fList normals;
    std::vector<std::uint32_t> colors;
    // Colours are used only when there is exactly one for each triangle. Otherwise the list ends
    // up empty, and the mesh is drawn in a single colour.
    const bool colored = mesh.triangleColors.size() == mesh.indices.size() / 3;
    positions.reserve(mesh.indices.size());
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        // The colour is pushed only after this check, so a skipped triangle takes its colour with
        // it and the later ones stay matched.
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
            continue;
        }
        if (colored) {
            colors.push_back(mesh.triangleColors[t / 3]);
        }
        positions.push_back(mesh.positions[a]);
        positions.push_back(mesh.positions[b]);
        positions.push_back(mesh.positions[c]);
    }
    normals.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); i += 3) {
        normals[i] = normals[i + 1] = normals[i + 2] = faceNormal(positions[i], positions[i + 1], positions[i + 2]);
    }
    mesh.positions = std::move(positions);
    mesh.normals = std::move(normals);
    // The positions now stand in drawing order. Empty indices tell buildMeshScene to number them
    // 0, 1, 2 and so on; the old ones would point at the wrong corners.
    mesh.indices.clear();
    mesh.triangleColors = std::move(colors);
}

// Drops triangles that name missing vertices.
void dropBadTriangles(ImportedMesh& mesh)
{
    const std::size_t vertexCount = mesh.positions.size();
    const bool colored = mesh.triangleColors.size() == mesh.indices.size() / 3;
    std::size_t kept = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        if (a < vertexCount && b < vertexCount && c < vertexCount) {
            if (colored) {
                // Compacts in place: kept never passes t, so nothing is overwritten before it is
                // read. If triangle 1 of 3 is bad, triangle 2 moves into its slot with its colour.
                mesh.triangleColors[kept / 3] = mesh.triangleColors[t / 3];
            }
            mesh.indices[kept++] = a;
            mesh.indices[kept++] = b;
            mesh.indices[kept++] = c;
        }
    }
    mesh.indices.resize(kept);
    if (colored) {
        mesh.triangleColors.resize(kept / 3);
    }
}

// Connected bodies: triangles that share a corner (same coordinates) belong
// together. Gives each triangle's body, bodies numbered largest first.
std::vector<std::uint32_t> bodyOfTriangle(const Vec3fList& positions, const std::vector<std::uint32_t>& indices)
{
    // A union-find over vertices: each starts as its own set, sets are joined by equal position
    // and then by triangle, and a triangle's body is the set of its first corner. Every index must
    // be below positions.size(), which makeFlat or dropBadTriangles has seen to by now.
    const std::size_t triangleCount = indices.size() / 3;
    std::vector<std::uint32_t> parent(positions.size());
    std::iota(parent.begin(), parent.end(), 0u);
    const auto find = [&parent](std::uint32_t x) {
        while (parent[x] != x) {
            // Pointing each visited vertex at its grandparent shortens the chain as it is walked,
            // which keeps later lookups quick on large meshes.
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    const auto unite = [&](std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a != b) {
            // The smaller root always wins, so parents only ever point to lower numbers and no
            // cycle can form.
            parent[std::max(a, b)] = std::min(a, b);
        }
    };
    // Corners at the same place are the same corner, whatever the file's indices say.
    struct Key {
        // Holds the raw bits of the three floats, so corners match only when exactly equal. There
        // is no tolerance: two that differ in the last bit stay separate unless a triangle joins
        // them.
        std::uint32_t x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            return std::size_t(k.x) * 0x9E3779B97F4A7C15ull ^ std::size_t(k.y) * 0xC2B2AE3D27D4EB4Full
                   ^ std::size_t(k.z) * 0x165667B19E3779F9ull;
        }
    };
    std::unordered_map<Key, std::uint32_t, KeyHash> firstAt;
    firstAt.reserve(positions.size());
    for (std::uint32_t v = 0; v < positions.size(); ++v) {
        Key key{};
        std::memcpy(&key.x, &positions[v].x, 4);
        std::memcpy(&key.y, &positions[v].y, 4);
        std::memcpy(&key.z, &positions[v].z, 4);
        const auto [it, inserted] = firstAt.emplace(key, v);
        if (!inserted) {
            // This step is what connects flat meshes, where makeFlat has given every triangle
            // corners of its own and the indices share nothing.
            unite(v, it->second);
        }
    }
    for (std::size_t t = 0; t < triangleCount; ++t) {
        unite(indices[3 * t], indices[3 * t + 1]);
        unite(indices[3 * t], indices[3 * t + 2]);
    }
    std::unordered_map<std::uint32_t, std::uint32_t> bodyOfRoot;
    std::vector<std::uint32_t> body(triangleCount);
    std::vector<std::size_t> size;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t root = find(indices[3 * t]);
        // Bodies are numbered at first by their first triangle in the file; the number is the size
        // list's length before the new body is added.
        const auto [it, inserted] = bodyOfRoot.emplace(root, std::uint32_t(size.size()));
        if (inserted) {
            size.push_back(0);
        }
        body[t] = it->second;
        ++size[it->second];
    }
    // Rank bodies by size, largest first (ties keep file order).
    std::vector<std::uint32_t> order(size.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&size](std::uint32_t a, std::uint32_t b) { return size[a] > size[b]; });
    std::vector<std::uint32_t> rank(size.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) {
        // Inverts the order: sizes 5, 20, 10 give order 1, 2, 0, so rank is 2, 0, 1 and the body
        // of 20 triangles becomes number 0.
        rank[order[r]] = r;
    }
    for (std::uint32_t& b : body) {
        b = rank[b];
    }
    return body;
}

// A 4x4 column-major product a * b.
std::array<double, 16> multiply(const std::array<double, 16>& a, const std::array<double, 16>& b)
{
    std::array<double, 16> r{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Column-major storage puts row r of column c at c * 4 + r. In the product b acts
                // on a point first and a second.
                sum += a[std::size_t(k * 4 + row)] * b[std::size_t(column * 4 + k)];
            }
            r[std::size_t(column * 4 + row)] = sum;
        }
    }
    return r;
}

// The plates, and each instance with its transform from model units and axes
// to the scene's; an instance whose transform is beyond use is left out.
void placeInstances(PreviewSceneLayout& layout, const std::vector<ImportedInstance>& instances,
                    const std::vector<PreviewScenePlate>& plates, const QString& declaredUnit, const SceneOptions& options)
{
    // The reader's units to millimetres, then a Y-up model turned so that its
    // Y becomes the scene's Z: (x, y, z) -> (x, -z, y). A type that says its
    // up axis is shown by it, as its thumbnail is; the setting is for the rest.
    const double s = readerUnitInMillimetres(layout.sourceFormat, declaredUnit);
    // A plain scale by s; the last element stays 1 so that translations pass through unchanged.
    std::array<double, 16> toScene{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
    const QString upAxis = declaredUpAxis(layout.sourceFormat).value_or(normalizedPreviewUpAxis(options.upAxis));
    if (upAxis == QLatin1String("Y")) {
        // Written column by column: Y goes to +Z and Z to -Y, so (1, 2, 3) becomes (1, -3, 2). It
        // is a pure rotation, so triangle winding is kept.
        const std::array<double, 16> upright{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
        toScene = multiply(upright, toScene);
    }

    layout.plates = plates;
    if (layout.plates.empty()) {
        // Instances refer to plates by position in this list, so it must hold at least one for the
        // fallback to plate 0 below.
        layout.plates.push_back(PreviewScenePlate{1, QString()});
    }
    for (const ImportedInstance& instance : instances) {
        // Also catches instances of meshes that buildMeshScene left out when the scene was full.
        if (instance.mesh >= layout.meshes.size()) {
            continue;
        }
        PreviewSceneInstance entry;
        entry.mesh = instance.mesh;
        entry.name = instance.name;
        entry.plate = instance.plate < layout.plates.size() ? instance.plate : 0;
        // The instance's own transform applies first, in model units and axes; scaling and turning
        // follow, so its translation is converted too.
        const std::array<double, 16> transform = multiply(toScene, instance.transform);
        bool usable = true;
        for (std::size_t i = 0; i < 16 && usable; ++i) {
            usable = std::abs(transform[i]) <= kMaxTransformElement; // false for NaN too
            entry.transform[i] = usable ? float(transform[i]) : 0.0f;
        }
        // One bad element drops the whole instance, since a partly zeroed matrix would draw the
        // mesh distorted or in the wrong place.
        if (usable) {
            layout.instances.push_back(entry);
        }
    }
}

} // namespace

// Moves every point with a NaN, infinite or oversized coordinate to the origin. Points are never
// removed, so indices and the matching normals stay valid.
void sanitizeSceneCoordinates(std::span<Vec3f> points)
{
    // Nearly every mesh is clean: one branch-free pass over the plain numbers
    // (which vectorises) finds out, and only a mesh with damage is mended
    // point by point.
    const float* values = reinterpret_cast<const float*>(points.data());
    const std::size_t count = points.size() * 3;
    unsigned damaged = 0;
    std::size_t i = 0;
    // Whole blocks of 16 numbers go here and the rest in the loop below: 10 points are 30 numbers,
    // one block and 14 left over.
    for (; i + 16 <= count; i += 16) {
        // A fixed inner count lets the compiler vectorise at -O2.
        unsigned block = 0;
        for (std::size_t k = 0; k < 16; ++k) {
            block |= unsigned(!usableCoordinate(values[i + k]));
        }
        damaged |= block;
    }
    for (; i < count; ++i) {
        damaged |= unsigned(!usableCoordinate(values[i]));
    }
    if (!damaged) {
        return;
    }
    for (Vec3f& p : points) {
        if (!finite(p)) {
            p = {0, 0, 0};
        }
    }
}

// Counts what is drawn, not what is stored: a mesh of 100 triangles placed three times counts 300,
// and one that no instance uses counts nothing.
std::size_t drawnTriangleCount(const PreviewSceneLayout& layout)
{
    std::size_t count = 0;
    for (const PreviewSceneInstance& instance : layout.instances) {
        if (instance.mesh < layout.meshes.size()) {
            count += layout.meshes[instance.mesh].indexCount / 3;
        }
    }
    return count;
}

// The spans look into this scene's own vectors without copying, so they hold only while the scene
// lives and its arrays are not resized.
PreviewSceneArrays BuiltScene::arrays() const
{
    return {std::span<const float>(reinterpret_cast<const float*>(positions.data()), positions.size() * 3),
            std::span<const float>(reinterpret_cast<const float*>(normals.data()), normals.size() * 3), indices,
            linePositions};
}

std::size_t BuiltScene::drawnTriangleCount() const
{
    return brimwell::helper::drawnTriangleCount(layout);
}

// Consumes the model: mesh arrays are moved out or freed as they are appended, so a large model is
// not held twice for longer than needed.
BuiltScene buildMeshScene(ImportedModel&& model, const SceneOptions& options)
{
    BuiltScene scene;
    PreviewSceneLayout& layout = scene.layout;
    layout.sourceFormat = model.sourceFormat;
    const PreviewSceneColor modelColor = modelColorForName(options.modelColorName);

    for (ImportedMesh& mesh : model.meshes) {
        sanitizeSceneCoordinates(mesh.positions);
        // Normals are kept only when there is one for each vertex; a missing or partial set is
        // replaced with flat ones.
        if (mesh.normals.size() != mesh.positions.size()) {
            makeFlat(mesh);
        } else {
            sanitizeSceneCoordinates(mesh.normals);
            dropBadTriangles(mesh);
        }
        if (mesh.indices.empty()) {
            mesh.indices.resize(mesh.positions.size() - mesh.positions.size() % 3);
            std::iota(mesh.indices.begin(), mesh.indices.end(), 0u);
        }
        // First vertex, first index and counts are stored in 32 bits, so the totals must fit.
        // Building stops here instead of skipping one mesh, because instances name meshes by
        // position and a gap would shift all later ones.
        if (scene.positions.size() + mesh.positions.size() > std::numeric_limits<std::uint32_t>::max()
            || scene.indices.size() + mesh.indices.size() > std::numeric_limits<std::uint32_t>::max()) {
            break;
        }

        PreviewSceneMesh entry;
        entry.name = mesh.name;
        entry.firstVertex = std::uint32_t(scene.positions.size());
        entry.vertexCount = std::uint32_t(mesh.positions.size());
        entry.firstIndex = std::uint32_t(scene.indices.size());
        entry.indexCount = std::uint32_t(mesh.indices.size());

        // Triangles in drawing order, grouped by colour.
        const PreviewSceneColor ownColor = mesh.color.value_or(modelColor);
        if (options.randomBodyColors && !mesh.indices.empty()) {
            const std::vector<std::uint32_t> body = bodyOfTriangle(mesh.positions, mesh.indices);
            const std::size_t triangleCount = body.size();
            std::array<std::vector<std::uint32_t>, 8> byColor;
            for (std::size_t t = 0; t < triangleCount; ++t) {
                // Bodies come numbered largest first, so the eight largest get different colours;
                // body 8 shares the slot of body 0. A colour's run may therefore hold several
                // bodies.
                byColor[body[t] % 8].push_back(std::uint32_t(t));
            }
            std::vector<std::uint32_t> ordered;
            ordered.reserve(mesh.indices.size());
            for (std::size_t c = 0; c < 8; ++c) {
                if (byColor[c].empty()) {
                    continue;
                }
                // The run's start counts from the beginning of the scene's index array, not the
                // mesh's: with 300 indices already stored and 60 ordered, it is 360.
                entry.bodies.push_back({std::uint32_t(scene.indices.size() + ordered.size()),
                                        std::uint32_t(byColor[c].size() * 3), bodyColor(c, ownColor)});
                for (const std::uint32_t t : byColor[c]) {
                    ordered.insert(ordered.end(), {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]});
                }
            }
            mesh.indices = std::move(ordered);
        } else if (!mesh.indices.empty() && mesh.triangleColors.size() == mesh.indices.size() / 3) {
            // The file's own triangle colours: one run per colour, in order of
            // first use; colours past the first few hundred join the mesh colour.
            std::vector<std::uint32_t> runColors;
            std::vector<std::vector<std::uint32_t>> runs;
            std::unordered_map<std::uint32_t, std::size_t> runOf;
            for (std::size_t t = 0; t < mesh.triangleColors.size(); ++t) {
                std::uint32_t argb = mesh.triangleColors[t];
                auto found = runOf.find(argb);
                // Once 256 colours have runs, each new colour is folded into key 0, which is drawn
                // in the mesh colour. With 300 distinct non-zero colours the last 44 share that
                // one run, making 257.
                if (found == runOf.end() && runColors.size() >= 256) {
                    argb = 0;
                    found = runOf.find(argb);
                }
                if (found == runOf.end()) {
                    found = runOf.emplace(argb, runs.size()).first;
                    runColors.push_back(argb);
                    runs.emplace_back();
                }
                runs[found->second].push_back(std::uint32_t(t));
            }
            std::vector<std::uint32_t> ordered;
            ordered.reserve(mesh.indices.size());
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const std::uint32_t argb = runColors[r];
                // A stored 0 means the triangle has no colour of its own. Otherwise the alpha byte
                // is ignored: 0xFFFF8000 gives red 1, green about 0.5 and blue 0.
                const PreviewSceneColor color = argb == 0 ? ownColor
                                                          : PreviewSceneColor{float((argb >> 16) & 0xff) / 255.0f,
                                                                              float((argb >> 8) & 0xff) / 255.0f,
                                                                              float(argb & 0xff) / 255.0f};
                entry.bodies.push_back({std::uint32_t(scene.indices.size() + ordered.size()), std::uint32_t(runs[r].size() * 3), color});
                for (const std::uint32_t t : runs[r]) {
                    ordered.insert(ordered.end(), {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]});
                }
            }
            mesh.indices = std::move(ordered);
        } else if (!mesh.indices.empty()) {
            entry.bodies.push_back({entry.firstIndex, entry.indexCount, ownColor});
        }

        const std::uint32_t base = entry.firstVertex;
        if (scene.positions.empty() && base == 0) {
            // The first mesh moves in whole: a large single mesh is never copied.
            scene.positions = std::move(mesh.positions);
            scene.normals = std::move(mesh.normals);
        } else {
            scene.positions.insert(scene.positions.end(), mesh.positions.begin(), mesh.positions.end());
            scene.normals.insert(scene.normals.end(), mesh.normals.begin(), mesh.normals.end());
            // Swapping with an empty list gives the memory back at once, which clear() would not
            // do.
            Vec3fList().swap(mesh.positions);
            Vec3fList().swap(mesh.normals);
        }
        // Base must be 0 as well: if earlier meshes brought vertices but no triangles, the indices
        // are still empty, yet these need shifting.
        if (scene.indices.empty() && base == 0) {
            scene.indices = std::move(mesh.indices);
        } else {
            scene.indices.reserve(scene.indices.size() + mesh.indices.size());
            for (const std::uint32_t index : mesh.indices) {
                // Mesh indices count from the mesh's own first vertex; with 500 vertices stored
                // before it, index 2 becomes 502.
                scene.indices.push_back(index + base);
            }
        }
        layout.meshes.push_back(std::move(entry));
    }

    placeInstances(layout, model.instances, model.plates, model.declaredUnit, options);
    computePreviewSceneBounds(layout, scene.arrays());
    return scene;
}

// Describes a mesh whose vertices are stored in triangle order, without needing the vertices
// themselves. It uses the same placing step as buildMeshScene, so units and up axis come out
// alike. The bounds are not computed here, since that takes the coordinates.
PreviewSceneLayout singleFlatMeshLayout(const QString& sourceFormat, const QString& name, std::uint32_t vertexCount,
                                        const SceneOptions& options)
{
    PreviewSceneLayout layout;
    layout.sourceFormat = sourceFormat;
    // Only whole triangles are drawn: 10 vertices give 9 indices, though vertexCount still says
    // 10.
    const std::uint32_t indexCount = vertexCount - vertexCount % 3;
    PreviewSceneMesh entry;
    entry.name = name;
    entry.vertexCount = vertexCount;
    entry.indexCount = indexCount;
    if (indexCount > 0) {
        entry.bodies.push_back({0, indexCount, modelColorForName(options.modelColorName)});
    }
    layout.meshes.push_back(std::move(entry));
    placeInstances(layout, {ImportedInstance{0, name}}, {}, QString(), options);
    return layout;
}

} // namespace brimwell::helper
