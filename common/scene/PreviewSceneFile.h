#pragma once

// Preview scene files: what the Core helper's "preview scene" command writes
// and the preview runtime draws. One file holds one model (or one G-code
// toolpath) ready for drawing; the writer has done every conversion, so a
// reader only checks and uploads.
//
// Layout (all numbers little-endian):
//
//   offset  size  content
//   0       8     magic "BWSCENE1"
//   8       4     uint32 H, the byte length of the header
//   12      H     the header: one UTF-8 JSON object (below)
//                 (padded with spaces to a length that does not depend on
//                 the bounds' numbers)
//   ...           0 to 3 zero bytes, so the arrays start at a multiple of 4
//   then, packed, in this order:
//                 positions      float32 x, y, z   for each of vertexCount vertices
//                 normals        float32 x, y, z   for each of vertexCount vertices (unit length),
//                                                  or, when "normals" is "perTriangle", one for each
//                                                  run of three vertices, standing for all three
//                 indices        uint32            indexCount of them, three per triangle; left out
//                                                  when "indices" is "inOrder"
//                 linePositions  float32 x, y, z   for each of lineVertexCount line ends
//   the file ends exactly after the last array.
//
// The two short forms keep a mesh of unshared corners (a binary STL's, a
// million triangles) at 48 bytes a triangle instead of 84: written and read
// back, they give the same arrays as the long form. A writer takes them
// whenever the arrays allow.
//
// Header members (unknown members are ignored, so later writers may add some):
//   "version": 2                   (version 1 files, which have only the long
//                                  forms, are read too)
//   "normals": "perVertex" or "perTriangle" (the latter only when vertexCount
//                                  is a multiple of three); absent: "perVertex"
//   "indices": "stored" or "inOrder": index i is i, and indexCount equals
//                                  vertexCount; absent: "stored"
//   "units": "mm"                  every coordinate is in millimetres
//   "upAxis": "Z"                  scene axes: Z up, the print bed in the XY plane;
//                                  the writer has already turned Y-up models upright
//   "sourceFormat": "STL", "3MF", "GCODE", ...
//   "vertexCount", "indexCount", "lineVertexCount": the array lengths above
//   "bounds": {"min": [x,y,z], "max": [x,y,z]}   of everything drawn, in scene axes
//   "meshes": [{"name", "firstVertex", "vertexCount", "firstIndex", "indexCount",
//               "bodies": [{"firstIndex", "indexCount", "color": [r,g,b]}]}]
//       A mesh owns a run of vertices and a run of indices. Indices are positions
//       in the whole vertex array (not relative to the mesh) and every index of a
//       mesh lies within the mesh's own vertices. The bodies of a mesh split its
//       index run, in order and without gaps, into parts of one colour each
//       (sRGB, 0 to 1); every part holds whole triangles.
//   "instances": [{"mesh", "name", "plate", "transform": [16 numbers]}]
//       One placement of a mesh: a 4x4 matrix, column-major, from mesh
//       coordinates to scene coordinates; "plate" is a position in "plates".
//   "plates": [{"number", "name"}]  the build plates, at least one when there
//       are instances
//   "layers": [{"number", "z", "firstLineVertex", "lineVertexCount"}]
//       G-code toolpaths: each layer owns a run of line ends, two per segment
//       (GL_LINES), in print order; the layers split the line ends in order and
//       without gaps.
//   "lineColor": [r,g,b]          colour of the toolpath lines
//
// The reader trusts nothing in the file: every count, offset and index is
// checked against the data before anything is handed out.

#include <QByteArrayView>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace brimwell {

using PreviewSceneColor = std::array<float, 3>;
using PreviewSceneVector = std::array<float, 3>;
using PreviewSceneMatrix = std::array<float, 16>; // column-major

struct PreviewSceneBody {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    PreviewSceneColor color{};

    friend bool operator==(const PreviewSceneBody&, const PreviewSceneBody&) = default;
};

struct PreviewSceneMesh {
    QString name;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::vector<PreviewSceneBody> bodies;

    friend bool operator==(const PreviewSceneMesh&, const PreviewSceneMesh&) = default;
};

struct PreviewSceneInstance {
    std::uint32_t mesh = 0;
    QString name;
    std::uint32_t plate = 0;
    PreviewSceneMatrix transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    friend bool operator==(const PreviewSceneInstance&, const PreviewSceneInstance&) = default;
};

struct PreviewScenePlate {
    int number = 1;
    QString name;

    friend bool operator==(const PreviewScenePlate&, const PreviewScenePlate&) = default;
};

struct PreviewSceneLayer {
    int number = 1;
    double z = 0;
    std::uint32_t firstLineVertex = 0;
    std::uint32_t lineVertexCount = 0;

    friend bool operator==(const PreviewSceneLayer&, const PreviewSceneLayer&) = default;
};

// Everything but the arrays: what the header says.
struct PreviewSceneLayout {
    QString sourceFormat;
    PreviewSceneVector boundsMin{};
    PreviewSceneVector boundsMax{};
    std::vector<PreviewSceneMesh> meshes;
    std::vector<PreviewSceneInstance> instances;
    std::vector<PreviewScenePlate> plates;
    std::vector<PreviewSceneLayer> layers;
    PreviewSceneColor lineColor{0.94f, 0.48f, 0.18f};

    friend bool operator==(const PreviewSceneLayout&, const PreviewSceneLayout&) = default;
};

// The arrays as the writer takes them: views over the caller's buffers, so a
// large mesh is written without a copy.
struct PreviewSceneArrays {
    std::span<const float> positions;     // 3 per vertex
    std::span<const float> normals;       // 3 per vertex
    std::span<const std::uint32_t> indices;
    std::span<const float> linePositions; // 3 per line end
};

// The array lengths a header announces, and which short forms it uses.
struct PreviewSceneCounts {
    std::uint64_t vertexCount = 0;
    std::uint64_t indexCount = 0;
    std::uint64_t lineVertexCount = 0;
    bool normalsPerTriangle = false;
    bool indicesInOrder = false;

    std::uint64_t storedNormalCount() const { return normalsPerTriangle ? vertexCount / 3 : vertexCount; }
    std::uint64_t storedIndexCount() const { return indicesInOrder ? 0 : indexCount; }
};

// A scene as read back: its layout and its own arrays.
struct PreviewScene {
    PreviewSceneLayout layout;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
    std::vector<float> linePositions;

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t triangleCount() const { return indices.size() / 3; }
    std::size_t lineVertexCount() const { return linePositions.size() / 3; }
    PreviewSceneArrays arrays() const { return {positions, normals, indices, linePositions}; }
};

// A scene file that cannot be read or written, or a layout that does not fit
// its arrays; the text says what is wrong, for people.
class PreviewSceneFileError : public std::runtime_error {
public:
    explicit PreviewSceneFileError(const QString& message);
    QString message() const;
};

// Checks that the layout fits the arrays (the same rules the reader applies);
// throws PreviewSceneFileError naming the first fault.
void validatePreviewScene(const PreviewSceneLayout& layout, const PreviewSceneArrays& arrays);

// The whole file as bytes. Throws PreviewSceneFileError when the layout does
// not fit the arrays.
QByteArray encodePreviewScene(const PreviewSceneLayout& layout, const PreviewSceneArrays& arrays);

// Writes the file atomically (a reader never sees half a file). Throws
// PreviewSceneFileError.
void writePreviewSceneFile(const QString& path, const PreviewSceneLayout& layout, const PreviewSceneArrays& arrays);

// Takes a scene file's arrays while the file is written. Each call puts
// `values` at position `first` of its array as stored (counted in values:
// three per vertex for the coordinate arrays, three per triangle for normals
// stored per triangle; no indices when they are in order). Parts that do not overlap may come in
// any order and from several threads at once. A part past the end of its
// array, or a write the system refuses, throws PreviewSceneFileError.
class PreviewSceneArraySink {
public:
    void positions(std::uint64_t first, std::span<const float> values) { put(positionsArray, first, values); }
    void normals(std::uint64_t first, std::span<const float> values) { put(normalsArray, first, values); }
    void indices(std::uint64_t first, std::span<const std::uint32_t> values) { put(indicesArray, first, values); }
    void linePositions(std::uint64_t first, std::span<const float> values) { put(linePositionsArray, first, values); }
    // The scene's bounds, for a producer that learns them only while it
    // makes the arrays: they replace the layout's in the header, which is
    // written again in place once the arrays are whole. Not thread-safe.
    void bounds(const PreviewSceneVector& min, const PreviewSceneVector& max) { m_bounds.emplace(min, max); }

private:
    friend class PreviewSceneFileWriter;
    enum Array : std::size_t { positionsArray, normalsArray, indicesArray, linePositionsArray };

    PreviewSceneArraySink(const QString& path, int descriptor, std::uint64_t arraysStart, const PreviewSceneCounts& counts);
    template <typename T>
    void put(Array array, std::uint64_t first, std::span<const T> values)
    {
        write(array, first, sizeof(T), values.data(), values.size_bytes());
    }
    void write(Array array, std::uint64_t first, std::size_t valueBytes, const void* data, std::size_t bytes);
    void writeAt(std::uint64_t offset, const void* data, std::size_t bytes) const;
    bool complete() const;

    QString m_path;
    int m_descriptor;
    std::array<std::uint64_t, 4> m_start{}; // file offset of each array
    std::array<std::uint64_t, 4> m_bytes{}; // each array's length
    std::array<std::atomic<std::uint64_t>, 4> m_written{};
    std::optional<std::pair<PreviewSceneVector, PreviewSceneVector>> m_bounds;
};

// Writes a scene whose arrays are made while the file is written, so a large
// scene is never held in memory whole: the header from `layout` and `counts`,
// then `produce` hands every array to the sink, in parts. The layout is checked against
// the counts only; the values are the producer's to get right, so only a
// scene this program builds itself is written this way. Atomic like the
// writer above; a file whose arrays fall short of the counts, or whose
// producer throws, is not kept. Throws PreviewSceneFileError (or what
// `produce` throws).
void writePreviewSceneFile(const QString& path, const PreviewSceneLayout& layout, const PreviewSceneCounts& counts,
                           const std::function<void(PreviewSceneArraySink&)>& produce);

// Reads a file's bytes. Throws PreviewSceneFileError for anything that is not a
// whole, consistent scene: wrong magic or version, a truncated or overlong
// file, counts that do not match the data, ranges out of bounds, indices past
// their mesh, coordinates that are not finite numbers.
PreviewScene decodePreviewScene(QByteArrayView data);

// Reads the file at `path` (memory-mapped). Throws PreviewSceneFileError.
PreviewScene readPreviewSceneFile(const QString& path);

// The smallest box around every instance's vertices after its transform, and
// every line end; all zeros for an empty scene.
void computePreviewSceneBounds(PreviewSceneLayout& layout, const PreviewSceneArrays& arrays);

} // namespace brimwell
