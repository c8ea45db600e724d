#include "modelpreview/BinaryStlScene.h"

#include "HelperError.h"
#include "modelpreview/ModelSceneReaders.h"
#include "modelpreview/PreparedScene.h"
#include "modelpreview/SceneBuilder.h"

#include "common/mesh/StlReader.h"
#include "common/scene/PreviewSceneFile.h"
#include "platform/DetachedTask.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <cerrno>
#include <unistd.h>

namespace brimwell::helper {

namespace {

// Triangles per block: enough that the scene is written in large writes (a
// write's own cost is paid per call), few enough that the blocks in flight
// take little fresh memory (every fresh page costs a fault).
constexpr std::size_t kBlockTriangles = 8192;
// Triangles read and decoded at once: few enough that their records stay in
// the cache between being read and being decoded.
constexpr std::size_t kSceneSliceTriangles = 2048;
// Threads that decode blocks while this one writes them, and the blocks in
// flight between them. Two decoders keep up with the writer; a third made
// the whole slower, all of them contending for the memory they share.
constexpr std::size_t kDecoders = 2;
constexpr std::size_t kBuffers = 2 * kDecoders;

// A run of the file's triangles, and its box once decoded.
struct Block {
    std::size_t firstTriangle = 0;
    std::size_t triangleCount = 0;
    PreviewSceneVector boundsMin{};
    PreviewSceneVector boundsMax{};
};

// One block's corners and a normal per triangle. Left unfilled until used:
// filling fresh memory costs a fault per page.
struct BlockBuffers {
    std::unique_ptr<Vec3f[]> positions = std::make_unique_for_overwrite<Vec3f[]>(kBlockTriangles * 3);
    std::unique_ptr<Vec3f[]> normals = std::make_unique_for_overwrite<Vec3f[]>(kBlockTriangles);
};

std::span<const float> values(const std::unique_ptr<Vec3f[]>& points, std::size_t count)
{
    return {reinterpret_cast<const float*>(points.get()), count * 3};
}

// A block's box as the whole-scene computation gives those corners. Boxes
// merged in file order keep the first value on ties as that computation
// does, so the merged box is the whole-scene one exactly.
void computeBlockBounds(const PreviewSceneLayout& layout, Block& block, const BlockBuffers& buffers)
{
    PreviewSceneLayout part = layout;
    part.meshes.front().vertexCount = std::uint32_t(block.triangleCount * 3);
    computePreviewSceneBounds(part, PreviewSceneArrays{values(buffers.positions, block.triangleCount * 3), {}, {}, {}});
    block.boundsMin = part.boundsMin;
    block.boundsMax = part.boundsMax;
}

void mergeBounds(PreviewSceneLayout& layout, const std::vector<Block>& blocks)
{
    bool first = true;
    for (const Block& block : blocks) {
        for (std::size_t k = 0; k < 3; ++k) {
            layout.boundsMin[k] = first ? block.boundsMin[k] : std::min(layout.boundsMin[k], block.boundsMin[k]);
            layout.boundsMax[k] = first ? block.boundsMax[k] : std::max(layout.boundsMax[k], block.boundsMax[k]);
        }
        first = false;
    }
}

// The file's triangles in blocks, decoded as the STL reader decodes them and
// made usable as the scene builder makes them, by a few threads, while the
// calling thread writes each decoded block. One thread writes because the
// system lets one writer at a time into a file: writers on several threads
// spent their time waiting for each other. The records are read into a
// buffer rather than through a mapping of the file: the first touch of each
// mapped page cost more than copying it.
class StlBlocks {
public:
    StlBlocks(QString path, int descriptor, std::uint32_t triangleCount, const PreviewSceneLayout& layout)
        : m_path(std::move(path))
        , m_descriptor(descriptor)
        , m_layout(layout)
    {
        for (std::size_t first = 0; first < triangleCount; first += kBlockTriangles) {
            m_blocks.push_back(Block{first, std::min<std::size_t>(kBlockTriangles, triangleCount - first)});
        }
        for (std::size_t b = 0; b < kBuffers; ++b) {
            m_free.push_back(b);
        }
    }

    const std::vector<Block>& blocks() const { return m_blocks; }

    // Hands each decoded block to `write`, on this thread, in the order the
    // blocks are done. Throws HelperError when the file cannot be read, or
    // what `write` threw; either way every decoding thread has stopped.
    template <typename Write>
    void forEach(const Write& write)
    {
        std::vector<QFuture<void>> decoders;
        const std::size_t decoderCount = std::min(kDecoders, m_blocks.size());
        for (std::size_t d = 0; d < decoderCount; ++d) {
            decoders.push_back(runDetached(TaskPriority::userInitiated, [this] { decodeBlocks(); }));
        }
        std::exception_ptr failure;
        try {
            for (std::size_t written = 0; written < m_blocks.size(); ++written) {
                const Done done = nextDone();
                write(m_blocks[done.block], m_buffers[done.buffer]);
                std::lock_guard lock(m_mutex);
                m_free.push_back(done.buffer);
                m_changed.notify_all();
            }
        } catch (...) {
            failure = std::current_exception();
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_changed.notify_all();
        }
        for (QFuture<void>& decoder : decoders) {
            decoder.waitForFinished();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

private:
    struct Done {
        std::size_t block = 0;
        std::size_t buffer = 0;
    };

    // The next decoded block; rethrows what a decoding thread threw.
    Done nextDone()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_done.empty() || m_decodeFailure; });
        if (m_decodeFailure) {
            std::rethrow_exception(m_decodeFailure);
        }
        const Done done = m_done.front();
        m_done.pop_front();
        return done;
    }

    // A decoding thread: takes a free buffer and the next block until there
    // is no block left or the writer stops.
    void decodeBlocks()
    {
        const auto records = std::make_unique_for_overwrite<char[]>(kSceneSliceTriangles * binarySTLRecordBytes);
        for (;;) {
            Done claimed;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_free.empty() || m_stop; });
                if (m_stop || m_nextBlock == m_blocks.size()) {
                    return;
                }
                claimed = Done{m_nextBlock++, m_free.front()};
                m_free.pop_front();
            }
            try {
                decode(m_blocks[claimed.block], m_buffers[claimed.buffer], records.get());
            } catch (...) {
                std::lock_guard lock(m_mutex);
                m_decodeFailure = m_decodeFailure ? m_decodeFailure : std::current_exception();
                m_stop = true;
                m_changed.notify_all();
                return;
            }
            std::lock_guard lock(m_mutex);
            m_done.push_back(claimed);
            m_changed.notify_all();
        }
    }

    void decode(Block& block, BlockBuffers& buffers, char* records) const
    {
        for (std::size_t done = 0; done < block.triangleCount; done += kSceneSliceTriangles) {
            const std::size_t count = std::min(kSceneSliceTriangles, block.triangleCount - done);
            Vec3f* const positions = buffers.positions.get() + done * 3;
            Vec3f* const normals = buffers.normals.get() + done;
            read(binarySTLHeaderBytes + (block.firstTriangle + done) * binarySTLRecordBytes, records, count * binarySTLRecordBytes);
            readBinarySTLTriangles(records, count, positions, normals, true);
            sanitizeSceneCoordinates(std::span(positions, count * 3));
            sanitizeSceneCoordinates(std::span(normals, count));
        }
        computeBlockBounds(m_layout, block, buffers);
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
    const PreviewSceneLayout& m_layout;
    std::vector<Block> m_blocks;
    std::array<BlockBuffers, kBuffers> m_buffers;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::size_t> m_free;   // buffers no block is in
    std::deque<Done> m_done;          // decoded blocks waiting to be written
    std::size_t m_nextBlock = 0;
    bool m_stop = false;
    std::exception_ptr m_decodeFailure;
};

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

    // One pass over the file: each block's corners and normals go to the
    // scene file, and its box with the others into the header's bounds,
    // which are written into it once the arrays are whole. Every corner is
    // its own vertex, so the file keeps the short forms: a normal per
    // triangle, indices in order.
    const auto produce = [&path, &file, triangleCount, &layout](PreviewSceneArraySink& sink) {
        StlBlocks blocks(path, file.handle(), triangleCount, layout);
        blocks.forEach([&sink](const Block& block, const BlockBuffers& buffers) {
            sink.positions(block.firstTriangle * 9, values(buffers.positions, block.triangleCount * 3));
            sink.normals(block.firstTriangle * 3, values(buffers.normals, block.triangleCount));
        });
        mergeBounds(layout, blocks.blocks());
        sink.bounds(layout.boundsMin, layout.boundsMax);
    };
    PreviewSceneCounts counts{vertexCount, vertexCount, 0};
    counts.normalsPerTriangle = true;
    counts.indicesInOrder = true;
    try {
        writePreviewSceneFile(scenePath, layout, counts, produce);
    } catch (const PreviewSceneFileError& error) {
        throw HelperError(error.message());
    }
    const QJsonObject facts = meshSceneFacts(layout, {});
    return facts;
}

} // namespace brimwell::helper
