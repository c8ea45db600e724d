#include "preview/BinaryStlScene.h"

#include "HelperError.h"
#include "preview/ModelSceneReaders.h"
#include "preview/PreparedScene.h"
#include "preview/SceneBuilder.h"

#include "preview/StlReader.h"
#include "preview/scene/PreviewSceneFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include <sys/mman.h>

namespace brimwell::helper {

namespace {

constexpr std::uint64_t kHeaderBytes = 84;
constexpr std::uint64_t kRecordBytes = 50;
// Triangles per slice: small enough that a slice's corners and normals stay
// in the cache between being computed and being written, and that its
// buffers touch little fresh memory.
constexpr std::size_t kSliceTriangles = 2048;

// A run of the file's triangles.
struct Slice {
    std::size_t firstTriangle = 0;
    std::size_t triangleCount = 0;
    PreviewSceneVector boundsMin{};
    PreviewSceneVector boundsMax{};
};

// The corners and normals of one slice.
struct SliceBuffers {
    std::vector<Vec3f> positions = std::vector<Vec3f>(kSliceTriangles * 3);
    std::vector<Vec3f> normals = std::vector<Vec3f>(kSliceTriangles * 3);
};

std::span<const float> values(const std::vector<Vec3f>& points, std::size_t count)
{
    return {reinterpret_cast<const float*>(points.data()), count * 3};
}

// The file's triangles in slices, decoded as the STL reader decodes them and
// made usable as the scene builder makes them.
class StlSlices {
public:
    StlSlices(const char* records, std::uint32_t triangleCount)
        : m_records(records)
    {
        for (std::size_t first = 0; first < triangleCount; first += kSliceTriangles) {
            m_slices.push_back(Slice{first, std::min<std::size_t>(kSliceTriangles, triangleCount - first)});
        }
    }

    std::vector<Slice>& slices() { return m_slices; }

    // Runs `work` on each slice in file order with the slice's corners (and,
    // with `withNormals`, normals) in the buffers.
    template <typename Work>
    void forEach(bool withNormals, const Work& work)
    {
        for (Slice& slice : m_slices) {
            const std::size_t corners = slice.triangleCount * 3;
            readBinarySTLTriangles(m_records + slice.firstTriangle * kRecordBytes, slice.triangleCount,
                                   m_buffers.positions.data(), withNormals ? m_buffers.normals.data() : nullptr);
            sanitizeSceneCoordinates(std::span(m_buffers.positions.data(), corners));
            if (withNormals) {
                sanitizeSceneCoordinates(std::span(m_buffers.normals.data(), corners));
            }
            work(slice, m_buffers);
        }
    }

private:
    const char* m_records;
    std::vector<Slice> m_slices;
    SliceBuffers m_buffers;
};

// The scene's bounds. Each slice's box is the box the whole-scene
// computation gives those corners, and boxes merged in file order keep the
// first value on ties as that computation does, so the result is the
// whole-scene one exactly.
void computeBounds(PreviewSceneLayout& layout, StlSlices& slices)
{
    slices.forEach(false, [&layout](Slice& slice, const SliceBuffers& buffers) {
        PreviewSceneLayout part = layout;
        part.meshes.front().vertexCount = std::uint32_t(slice.triangleCount * 3);
        computePreviewSceneBounds(part, PreviewSceneArrays{values(buffers.positions, slice.triangleCount * 3), {}, {}, {}});
        slice.boundsMin = part.boundsMin;
        slice.boundsMax = part.boundsMax;
    });
    bool first = true;
    for (const Slice& slice : slices.slices()) {
        for (std::size_t k = 0; k < 3; ++k) {
            layout.boundsMin[k] = first ? slice.boundsMin[k] : std::min(layout.boundsMin[k], slice.boundsMin[k]);
            layout.boundsMax[k] = first ? slice.boundsMax[k] : std::max(layout.boundsMax[k], slice.boundsMax[k]);
        }
        first = false;
    }
}

} // namespace

std::optional<QJsonObject> writeBinaryStlScene(const QString& path, const SceneOptions& options, const QString& scenePath)
{
    if (options.randomBodyColors || sceneFormatForPath(path) != QLatin1String("STL")) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) {
        return std::nullopt;
    }
    const uchar* mapped = file.map(0, file.size());
    if (!mapped) {
        return std::nullopt;
    }
#ifdef MADV_POPULATE_READ
    // Every page is read, twice: mapping them all at once costs a fraction of
    // taking a page fault for each run of them. Only advice.
    ::madvise(const_cast<uchar*>(mapped), std::size_t(file.size()), MADV_POPULATE_READ);
#endif
    const QByteArrayView data(mapped, file.size());
    const std::uint32_t triangleCount = binarySTLTriangleCount(data);
    if (triangleCount == 0 || std::uint64_t(triangleCount) * 3 > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    const std::uint32_t vertexCount = triangleCount * 3;

    PreviewSceneLayout layout =
        singleFlatMeshLayout(QStringLiteral("STL"), QFileInfo(path).completeBaseName(), vertexCount, options);
    StlSlices slices(data.data() + kHeaderBytes, triangleCount);
    computeBounds(layout, slices);
    const QJsonObject facts = meshSceneFacts(layout, {});

    const auto produce = [&slices, vertexCount](PreviewSceneArraySink& sink) {
        slices.forEach(true, [&sink](const Slice& slice, const SliceBuffers& buffers) {
            const std::size_t corners = slice.triangleCount * 3;
            sink.positions(slice.firstTriangle * 9, values(buffers.positions, corners));
            sink.normals(slice.firstTriangle * 9, values(buffers.normals, corners));
        });
        std::vector<std::uint32_t> indices(kSliceTriangles * 3);
        for (std::uint64_t first = 0; first < vertexCount; first += indices.size()) {
            const std::size_t count = std::min<std::uint64_t>(indices.size(), vertexCount - first);
            std::iota(indices.begin(), indices.begin() + std::ptrdiff_t(count), std::uint32_t(first));
            sink.indices(first, std::span(indices.data(), count));
        }
    };
    try {
        writePreviewSceneFile(scenePath, layout, PreviewSceneCounts{vertexCount, vertexCount, 0}, produce);
    } catch (const PreviewSceneFileError& error) {
        throw HelperError(error.message());
    }
    return facts;
}

} // namespace brimwell::helper
