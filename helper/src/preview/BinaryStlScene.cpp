#include "preview/BinaryStlScene.h"

#include "HelperError.h"
#include "preview/ModelSceneReaders.h"
#include "preview/PreparedScene.h"
#include "preview/SceneBuilder.h"

#include "platform/DetachedTask.h"
#include "preview/StlReader.h"
#include "preview/scene/PreviewSceneFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <numeric>
#include <vector>

#include <cerrno>
#include <unistd.h>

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

// One slice's records as read, and its corners and normals.
struct SliceBuffers {
    std::vector<char> records = std::vector<char>(kSliceTriangles * kRecordBytes);
    std::vector<Vec3f> positions = std::vector<Vec3f>(kSliceTriangles * 3);
    std::vector<Vec3f> normals = std::vector<Vec3f>(kSliceTriangles * 3);
};

std::span<const float> values(const std::vector<Vec3f>& points, std::size_t count)
{
    return {reinterpret_cast<const float*>(points.data()), count * 3};
}

// The file's triangles in slices, decoded as the STL reader decodes them and
// made usable as the scene builder makes them. The records are read into a
// small buffer rather than through a mapping of the file: the first touch of
// each mapped page cost more than copying it.
class StlSlices {
public:
    StlSlices(QString path, int descriptor, std::uint32_t triangleCount)
        : m_path(std::move(path))
        , m_descriptor(descriptor)
    {
        for (std::size_t first = 0; first < triangleCount; first += kSliceTriangles) {
            m_slices.push_back(Slice{first, std::min<std::size_t>(kSliceTriangles, triangleCount - first)});
        }
    }

    std::vector<Slice>& slices() { return m_slices; }

    // Runs `work` on each slice with the slice's corners (and, with
    // `withNormals`, normals) in buffers of its own. The slices are cut into
    // a few runs, each on a thread of its own: one hand-over per run, so a
    // busy machine that is slow to wake a worker costs little. The pass that
    // writes takes two runs, since writers to one file wait for each other.
    // `work` must therefore only touch its own slice. Throws HelperError when
    // the file cannot be read, or what `work` threw.
    template <typename Work>
    void forEach(bool withNormals, const Work& work)
    {
        const std::size_t parts = std::clamp<std::size_t>(m_slices.size(), 1, withNormals ? 2 : 4);
        const auto run = [this, withNormals, &work, parts](std::size_t part) -> std::exception_ptr {
            try {
                const std::size_t begin = m_slices.size() * part / parts, end = m_slices.size() * (part + 1) / parts;
                for (std::size_t s = begin; s < end; ++s) {
                    decode(m_slices[s], m_buffers[part], withNormals);
                    work(m_slices[s], m_buffers[part]);
                }
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        };
        std::vector<QFuture<std::exception_ptr>> others;
        for (std::size_t part = 1; part < parts; ++part) {
            others.push_back(runDetached(TaskPriority::userInitiated, [&run, part] { return run(part); }));
        }
        std::exception_ptr failure = run(0);
        for (QFuture<std::exception_ptr>& other : others) {
            const std::exception_ptr otherFailure = other.result();
            failure = failure ? failure : otherFailure;
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

private:
    void decode(const Slice& slice, SliceBuffers& buffers, bool withNormals) const
    {
        const std::size_t corners = slice.triangleCount * 3;
        read(kHeaderBytes + slice.firstTriangle * kRecordBytes, buffers.records.data(), slice.triangleCount * kRecordBytes);
        readBinarySTLTriangles(buffers.records.data(), slice.triangleCount, buffers.positions.data(),
                               withNormals ? buffers.normals.data() : nullptr);
        sanitizeSceneCoordinates(std::span(buffers.positions.data(), corners));
        if (withNormals) {
            sanitizeSceneCoordinates(std::span(buffers.normals.data(), corners));
        }
    }

    void read(std::uint64_t offset, char* into, std::size_t bytes) const
    {
        while (bytes > 0) {
            const ssize_t done = ::pread(m_descriptor, into, bytes, off_t(offset));
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done < 0) {
                throw HelperError(QStringLiteral("Could not read the model file %1: %2").arg(m_path, qt_error_string(errno)));
            }
            if (done == 0) {
                throw HelperError(QStringLiteral("The model file %1 changed while it was read.").arg(m_path));
            }
            into += done;
            offset += std::uint64_t(done);
            bytes -= std::size_t(done);
        }
    }

    QString m_path;
    int m_descriptor;
    std::vector<Slice> m_slices;
    std::array<SliceBuffers, 4> m_buffers;
};

// A slice's box as the whole-scene computation gives those corners. Boxes
// merged in file order keep the first value on ties as that computation
// does, so the merged box is the whole-scene one exactly.
void computeSliceBounds(const PreviewSceneLayout& layout, Slice& slice, const SliceBuffers& buffers)
{
    PreviewSceneLayout part = layout;
    part.meshes.front().vertexCount = std::uint32_t(slice.triangleCount * 3);
    computePreviewSceneBounds(part, PreviewSceneArrays{values(buffers.positions, slice.triangleCount * 3), {}, {}, {}});
    slice.boundsMin = part.boundsMin;
    slice.boundsMax = part.boundsMax;
}

void mergeBounds(PreviewSceneLayout& layout, const std::vector<Slice>& slices)
{
    bool first = true;
    for (const Slice& slice : slices) {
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
    // Mapped only to look at the header and the size as the STL reader does;
    // the records are read in slices.
    const uchar* mapped = file.map(0, file.size());
    if (!mapped) {
        return std::nullopt;
    }
    const std::uint32_t triangleCount = binarySTLTriangleCount(QByteArrayView(mapped, file.size()));
    file.unmap(const_cast<uchar*>(mapped));
    if (triangleCount == 0 || std::uint64_t(triangleCount) * 3 > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    const std::uint32_t vertexCount = triangleCount * 3;

    PreviewSceneLayout layout =
        singleFlatMeshLayout(QStringLiteral("STL"), QFileInfo(path).completeBaseName(), vertexCount, options);
    StlSlices slices(path, file.handle(), triangleCount);

    // One pass over the file: each slice's corners go to the scene file and
    // into the slice's box; the boxes make the header's bounds, which are
    // written into it once the arrays are whole.
    const auto produce = [&slices, &layout, vertexCount](PreviewSceneArraySink& sink) {
        slices.forEach(true, [&sink, &layout](Slice& slice, const SliceBuffers& buffers) {
            const std::size_t corners = slice.triangleCount * 3;
            computeSliceBounds(layout, slice, buffers);
            sink.positions(slice.firstTriangle * 9, values(buffers.positions, corners));
            sink.normals(slice.firstTriangle * 9, values(buffers.normals, corners));
        });
        std::vector<std::uint32_t> indices(kSliceTriangles * 3);
        for (std::uint64_t first = 0; first < vertexCount; first += indices.size()) {
            const std::size_t count = std::min<std::uint64_t>(indices.size(), vertexCount - first);
            std::iota(indices.begin(), indices.begin() + std::ptrdiff_t(count), std::uint32_t(first));
            sink.indices(first, std::span(indices.data(), count));
        }
        mergeBounds(layout, slices.slices());
        sink.bounds(layout.boundsMin, layout.boundsMax);
    };
    try {
        writePreviewSceneFile(scenePath, layout, PreviewSceneCounts{vertexCount, vertexCount, 0}, produce);
    } catch (const PreviewSceneFileError& error) {
        throw HelperError(error.message());
    }
    const QJsonObject facts = meshSceneFacts(layout, {});
    return facts;
}

} // namespace brimwell::helper
