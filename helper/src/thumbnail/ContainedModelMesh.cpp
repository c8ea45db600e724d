#include "thumbnail/ContainedModelMesh.h"

#include "modelpreview/ContainedSceneReader.h"
#include "modelpreview/ModelSceneReaders.h"
#include "modelpreview/SceneOptions.h"
#include "modelpreview/SceneReaderBudget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace brimwell::helper {

namespace {

// Placing a scene's instances may take as long as the rasteriser may take
// to draw them; a scene that needs longer gets no thumbnail.
constexpr int kMaxInstancingMs = 20000;
// Coordinates beyond this are damage, as the scene builder takes them.
constexpr double kMaxCoordinate = 1e12;

std::uint32_t argbOf(const PreviewSceneColor& color)
{
    const auto channel = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return 0xff000000u | channel(color[0]) << 16 | channel(color[1]) << 8 | channel(color[2]);
}

} // namespace

bool drawsThumbnailThroughSceneReader(const QString& fileType)
{
    // STL, 3MF and OBJ have readers of their own in the thumbnail module.
    return isSceneMeshFormat(fileType) && fileType != QLatin1String("STL") && fileType != QLatin1String("3MF")
        && fileType != QLatin1String("OBJ");
}

Mesh flattenImportedModel(const ImportedModel& model, bool yUp, std::size_t maxTriangles, std::size_t maxVertices,
                          QDeadlineTimer deadline)
{
    const auto cornersOf = [](const ImportedMesh& source) {
        return source.indices.empty() ? source.positions.size() - source.positions.size() % 3
                                      : source.indices.size() - source.indices.size() % 3;
    };
    // The placements that fit under the cap, and what they come to, before
    // anything is placed: a scene of thousands of instances grows the mesh
    // once, not once an instance.
    std::size_t placedCount = 0;
    std::size_t vertexTotal = 0;
    std::size_t triangleTotal = 0;
    bool anySourceColour = false;
    for (; placedCount < model.instances.size(); ++placedCount) {
        const ImportedInstance& instance = model.instances[placedCount];
        if (instance.mesh >= model.meshes.size()) {
            continue;
        }
        const ImportedMesh& source = model.meshes[instance.mesh];
        const std::size_t triangles = cornersOf(source) / 3;
        if (triangles == 0) {
            continue;
        }
        // Every corner of a placed mesh is placed, used or not.
        if (triangleTotal + triangles > maxTriangles || vertexTotal + source.positions.size() > maxVertices) {
            break;
        }
        triangleTotal += triangles;
        vertexTotal += source.positions.size();
        anySourceColour = anySourceColour || source.color || !source.triangleColors.empty();
    }

    Mesh mesh;
    mesh.positions.reserve(vertexTotal * 3);
    mesh.indices.reserve(triangleTotal * 3);
    if (anySourceColour) {
        mesh.colors.reserve(triangleTotal);
    }
    bool anyColour = false;
    std::vector<bool> usable;
    for (std::size_t placement = 0; placement < placedCount; ++placement) {
        if (deadline.hasExpired()) {
            return {};
        }
        const ImportedInstance& instance = model.instances[placement];
        if (instance.mesh >= model.meshes.size()) {
            continue;
        }
        const ImportedMesh& source = model.meshes[instance.mesh];
        const std::size_t cornerCount = cornersOf(source);
        if (cornerCount == 0) {
            continue;
        }
        // Column-major placement; a Y-up model turned so its Y becomes Z: (x, y, z) -> (x, -z, y).
        const std::array<double, 16>& m = instance.transform;
        const std::uint32_t base = std::uint32_t(mesh.vertexCount());
        usable.assign(source.positions.size(), false);
        for (std::size_t v = 0; v < source.positions.size(); ++v) {
            const Vec3f& p = source.positions[v];
            const double x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
            const double y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
            const double z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
            usable[v] = std::abs(x) <= kMaxCoordinate && std::abs(y) <= kMaxCoordinate && std::abs(z) <= kMaxCoordinate;
            const std::array<double, 3> placed = yUp ? std::array<double, 3>{x, -z, y} : std::array<double, 3>{x, y, z};
            for (const double c : placed) {
                mesh.positions.push_back(usable[v] ? float(c) : 0.0f);
            }
        }
        const std::uint32_t ownColour = source.color ? argbOf(*source.color) : 0;
        const bool perTriangle = source.triangleColors.size() == cornerCount / 3;
        for (std::size_t corner = 0; corner < cornerCount; corner += 3) {
            std::array<std::uint32_t, 3> triangle{};
            bool keep = true;
            for (std::size_t k = 0; k < 3 && keep; ++k) {
                const std::size_t index = source.indices.empty() ? corner + k : source.indices[corner + k];
                keep = index < source.positions.size() && usable[index];
                triangle[k] = keep ? base + std::uint32_t(index) : 0;
            }
            if (!keep) {
                continue;
            }
            mesh.indices.insert(mesh.indices.end(), triangle.begin(), triangle.end());
            if (!anySourceColour) {
                continue;
            }
            const std::uint32_t own = perTriangle && source.triangleColors[corner / 3] != 0 ? source.triangleColors[corner / 3] : ownColour;
            anyColour = anyColour || own != 0;
            mesh.colors.push_back(own);
        }
    }
    if (!anyColour) {
        mesh.colors.clear();
        mesh.colors.shrink_to_fit();
    }
    return mesh;
}

Mesh readMeshThroughSceneReader(const SceneReaderPlace& place, const QString& path, const QString& fileType,
                                const QString& readRoot)
{
    if (!drawsThumbnailThroughSceneReader(fileType)) {
        return {};
    }
    try {
        // The quickest tessellation of a STEP solid is plenty for a picture.
        const ImportedModel model = readModelInChildProcess(place, path, fileType, QStringLiteral("Balanced"), readRoot);
        const bool yUp = declaredUpAxis(fileType) == QLatin1String("Y");
        // Once the reader is done its place holds the model it gave and the
        // mesh made of it: corners (three floats) and triangles (three
        // indices and a colour) within a quarter of the place each.
        const std::size_t quarter = std::size_t(place.bytes() / 4);
        const std::size_t maxVertices = std::min(kMaxThumbnailVertices, quarter / (3 * sizeof(float)));
        const std::size_t maxTriangles = std::min(kMaxThumbnailTriangles, quarter / (4 * sizeof(std::uint32_t)));
        return flattenImportedModel(model, yUp, maxTriangles, maxVertices, QDeadlineTimer(kMaxInstancingMs));
    } catch (const std::exception&) {
        return {}; // refused, crashed or over a limit: the file keeps the placeholder
    }
}

} // namespace brimwell::helper
