/*
 * Converts a preview scene between memory and a binary file made of a fixed prefix, a JSON header
 * and four raw arrays in a set order: positions, normals, indices and line positions. Writing
 * validates the scene, derives its counts, builds the prefix and places the arrays behind it,
 * either in one buffer or through a sink that a caller may feed piece by piece. Reading goes the
 * other way: it decodes the header, compares the announced size with the real one, expands the
 * short forms and validates the result by the same rules. Bounds can be computed beforehand from
 * the instances and lines.
 */
#include "common/scene/PreviewSceneFile.h"

#include "platform/FileReplace.h"
#include "platform/JsonDecode.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include <unistd.h>

// The header length and the arrays are copied as raw memory in both directions, with no byte
// swapping anywhere, so a big-endian build would produce files that other machines misread.
static_assert(std::endian::native == std::endian::little, "scene files are written in the machine's own byte order");

namespace brimwell {

namespace {

// Eight characters without a terminator, so sizeof(magic) is also the offset of the header length.
// The reader compares the bytes before it looks at anything else.
constexpr char magic[8] = {'B', 'W', 'S', 'C', 'E', 'N', 'E', '1'};
constexpr int formatVersion = 2;
// Version 1 is version 2 without the short forms.
constexpr int oldestReadVersion = 1;
// 8 bytes of magic and a 32-bit header length make 12, the offset at which the JSON begins.
constexpr std::size_t prefixBytes = sizeof(magic) + 4;
// A header describes meshes, instances, plates and layers, never geometry; a
// G-code file of a hundred thousand layers stays well below this.
constexpr std::uint32_t maxHeaderBytes = 64u * 1024u * 1024u;

// Being noreturn, it lets decodeHeader end in its catch block without returning a value, and lets
// the checks below carry on as if their condition held.
[[noreturn]] void fail(const QString& message)
{
    throw PreviewSceneFileError(message);
}

// Adding 3 and clearing the two lowest bits rounds up to a multiple of four: 161 becomes 164, and
// 164 stays 164. The arrays hold 4-byte values, so this keeps them aligned within the file.
std::uint64_t alignedTo4(std::uint64_t n)
{
    return (n + 3) & ~std::uint64_t(3);
}

bool allFinite(std::span<const float> values)
{
    // One pass with no early exit vectorises; a NaN or infinity makes the sum
    // of (v - v) a NaN.
    float probe = 0.0f;
    for (const float v : values) {
        probe += v - v;
    }
    // A finite v gives v - v = 0 exactly, so the sum stays 0, while a NaN compares unequal to 0.
    // An empty span passes. This relies on IEEE arithmetic: under fast-math options the compiler
    // may fold v - v to 0 and the test would accept anything.
    return probe == 0.0f;
}

// Subtracting from the total avoids first + count, which could wrap around for large arguments.
// With a total of 10, (6, 4) fits, (7, 4) does not, and the empty range (10, 0) does.
bool rangeFits(std::uint64_t first, std::uint64_t count, std::uint64_t total)
{
    return first <= total && count <= total - first;
}

QJsonArray numbers(std::span<const float> values)
{
    QJsonArray array;
    for (const float v : values) {
        // Widening a float to double is exact, so the number read back narrows to the same float.
        // The price is long digits: 0.1f appears as 0.10000000149011612.
        array.append(double(v));
    }
    return array;
}

// --- header -> JSON --------------------------------------------------------

QJsonObject headerObject(const PreviewSceneLayout& layout, const PreviewSceneCounts& counts)
{
    QJsonObject header;
    header.insert(QStringLiteral("version"), formatVersion);
    header.insert(QStringLiteral("units"), QStringLiteral("mm"));
    header.insert(QStringLiteral("upAxis"), QStringLiteral("Z"));
    header.insert(QStringLiteral("sourceFormat"), layout.sourceFormat);
    // The counts describe the arrays as they are in memory, not as stored: vertexCount stays the
    // full number even when the normals are kept per triangle. checkScene has capped each count at
    // 32 bits before this runs, so the cast to qint64 loses nothing.
    header.insert(QStringLiteral("vertexCount"), qint64(counts.vertexCount));
    header.insert(QStringLiteral("indexCount"), qint64(counts.indexCount));
    header.insert(QStringLiteral("lineVertexCount"), qint64(counts.lineVertexCount));
    // Both forms are spelled out even when they are the long ones. secondForm reads a missing
    // member as the long form, which is how version 1 headers are understood.
    header.insert(QStringLiteral("normals"), counts.normalsPerTriangle ? QStringLiteral("perTriangle") : QStringLiteral("perVertex"));
    header.insert(QStringLiteral("indices"), counts.indicesInOrder ? QStringLiteral("inOrder") : QStringLiteral("stored"));
    header.insert(QStringLiteral("bounds"),
                  QJsonObject{{QStringLiteral("min"), numbers(layout.boundsMin)},
                              {QStringLiteral("max"), numbers(layout.boundsMax)}});

    QJsonArray meshes;
    for (const PreviewSceneMesh& mesh : layout.meshes) {
        QJsonArray bodies;
        // Bodies are nested in their mesh, but their firstIndex counts from the start of the
        // scene's whole index list, not from the mesh's first index.
        for (const PreviewSceneBody& body : mesh.bodies) {
            bodies.append(QJsonObject{{QStringLiteral("firstIndex"), qint64(body.firstIndex)},
                                      {QStringLiteral("indexCount"), qint64(body.indexCount)},
                                      {QStringLiteral("color"), numbers(body.color)}});
        }
        meshes.append(QJsonObject{{QStringLiteral("name"), mesh.name},
                                  {QStringLiteral("firstVertex"), qint64(mesh.firstVertex)},
                                  {QStringLiteral("vertexCount"), qint64(mesh.vertexCount)},
                                  {QStringLiteral("firstIndex"), qint64(mesh.firstIndex)},
                                  {QStringLiteral("indexCount"), qint64(mesh.indexCount)},
                                  {QStringLiteral("bodies"), bodies}});
    }
    header.insert(QStringLiteral("meshes"), meshes);

    QJsonArray instances;
    for (const PreviewSceneInstance& instance : layout.instances) {
        // The mesh and plate values are positions in the header's own lists, so the order of those
        // lists must not change between writing and reading. A plate's printed number plays no
        // part in the lookup.
        instances.append(QJsonObject{{QStringLiteral("mesh"), qint64(instance.mesh)},
                                     {QStringLiteral("name"), instance.name},
                                     {QStringLiteral("plate"), qint64(instance.plate)},
                                     {QStringLiteral("transform"), numbers(instance.transform)}});
    }
    header.insert(QStringLiteral("instances"), instances);

    QJsonArray plates;
    for (const PreviewScenePlate& plate : layout.plates) {
        plates.append(QJsonObject{{QStringLiteral("number"), plate.number}, {QStringLiteral("name"), plate.name}});
    }
    header.insert(QStringLiteral("plates"), plates);

    QJsonArray layers;
    for (const PreviewSceneLayer& layer : layout.layers) {
        // The height is kept as a double and does not pass through numbers(), so it is not rounded
        // to float.
        layers.append(QJsonObject{{QStringLiteral("number"), layer.number},
                                  {QStringLiteral("z"), layer.z},
                                  {QStringLiteral("firstLineVertex"), qint64(layer.firstLineVertex)},
                                  {QStringLiteral("lineVertexCount"), qint64(layer.lineVertexCount)}});
    }
    header.insert(QStringLiteral("layers"), layers);
    header.insert(QStringLiteral("lineColor"), numbers(layout.lineColor));
    return header;
}

// Room in the header for the bounds' numbers, whatever they are: a float
// written as the shortest double that reads back the same takes at most 24
// characters ("-1.1754943508222875e-38").
constexpr qsizetype boundsNumberRoom = 24;

// Magic, header length, header and the zero padding before the arrays. The
// header is padded with spaces (which JSON allows at its end) to the length
// it has with the widest bounds, so that its length does not depend on the
// bounds: a writer that learns them only while it writes the arrays puts
// them in afterwards, in the same bytes.
QByteArray filePrefix(const PreviewSceneLayout& layout, const PreviewSceneCounts& counts)
{
    QByteArray header = QJsonDocument(headerObject(layout, counts)).toJson(QJsonDocument::Compact);
    // A second header with all bounds zero gives a length that does not depend on the real bounds.
    // The layout is copied for this, since the caller's must stay as it is.
    PreviewSceneLayout unbounded = layout;
    unbounded.boundsMin = unbounded.boundsMax = PreviewSceneVector{};
    // Each of the six zero bounds takes one character, \"0\", and may need 24, so the room is the
    // zero-bounds length plus 6 x 23 = 138.
    const qsizetype room =
        QJsonDocument(headerObject(unbounded, counts)).toJson(QJsonDocument::Compact).size() + 6 * (boundsNumberRoom - 1);
    if (header.size() < room) {
        header.append(room - header.size(), ' ');
    }
    // Checked after padding and against the same limit that decodePreviewScene applies, so a
    // header accepted here is not refused there for its length.
    if (std::uint64_t(header.size()) > maxHeaderBytes) {
        fail(QStringLiteral("The scene has too many parts for one scene file."));
    }
    // The buffer starts out zeroed, so the gap behind the header needs no step of its own. A
    // header of 150 bytes ends at 12 + 150 = 162, and the prefix becomes 164 bytes with two zeros
    // at the end.
    QByteArray prefix(qsizetype(alignedTo4(prefixBytes + std::uint64_t(header.size()))), '\0');
    std::memcpy(prefix.data(), magic, sizeof(magic));
    // The stored length includes the padding spaces but not the zeros after them, which the JSON
    // parser must not see. The reader finds the arrays by rounding up again. The limit above keeps
    // the value within 32 bits.
    const std::uint32_t headerLength = std::uint32_t(header.size());
    std::memcpy(prefix.data() + sizeof(magic), &headerLength, 4);
    std::memcpy(prefix.data() + prefixBytes, header.constData(), std::size_t(header.size()));
    return prefix;
}

// --- JSON -> header --------------------------------------------------------

std::uint32_t count32(const JsonObjectReader& reader, const QString& key)
{
    // Read as 64 bits first, so that values outside the range are seen rather than wrapped:
    // 4294967296 cast directly would become 0 and pass for an empty array.
    const qint64 value = reader.requiredInt(key);
    if (value < 0 || value > qint64(std::numeric_limits<std::uint32_t>::max())) {
        fail(QStringLiteral("The scene header's \"%1\" is out of range (%2).").arg(key).arg(value));
    }
    return std::uint32_t(value);
}

template <std::size_t N>
std::array<float, N> floatArray(const JsonObjectReader& reader, const QString& key)
{
    const QJsonArray array = reader.requiredArray(key);
    // The length must match exactly; a missing or extra number is refused instead of being filled
    // in or dropped.
    if (array.size() != qsizetype(N)) {
        fail(QStringLiteral("The scene header's \"%1\" must hold %2 numbers.").arg(key).arg(N));
    }
    std::array<float, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        const QJsonValue value = array.at(qsizetype(i));
        const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        // The range is tested in double, before the cast, because converting a double beyond the
        // float range is undefined. A value such as 1e39 is a valid JSON number but is refused
        // here.
        if (!value.isDouble() || !std::isfinite(number) || std::abs(number) > double(std::numeric_limits<float>::max())) {
            fail(QStringLiteral("The scene header's \"%1\" holds something that is not a finite number.").arg(key));
        }
        result[i] = float(number);
    }
    return result;
}

// What the JSON alone says. The single values have been checked, but the ranges in the layout have
// not yet been compared with the array lengths; validatePreviewScene does that once the arrays are
// loaded.
struct DecodedHeader {
    PreviewSceneLayout layout;
    PreviewSceneCounts counts;
};

// An optional header member that names one of two forms: false for the
// first (also when the member is absent), true for the second.
bool secondForm(const JsonObjectReader& header, const QString& key, const QString& first, const QString& second)
{
    const QString form = header.optionalString(key).value_or(first);
    // An unknown name cannot be treated as the first form, since the form decides how many bytes
    // the array occupies and so where the arrays after it begin.
    if (form != first && form != second) {
        fail(QStringLiteral("The scene header's \"%1\" is \"%2\", which this program does not know.").arg(key, form));
    }
    return form == second;
}

// Turns the JSON into a layout and counts, checking types, number ranges and known names only. How
// the parts refer to each other is left to checkScene.
DecodedHeader decodeHeader(QByteArrayView json)
{
    try {
        const JsonObjectReader header(parseJsonObject(json.toByteArray()), QStringLiteral("scene header"));
        // The version comes before the other members, so that a file from another format version
        // is reported as such and not as a header with missing or odd members.
        const qint64 version = header.requiredInt(QStringLiteral("version"));
        if (version < oldestReadVersion || version > formatVersion) {
            fail(QStringLiteral("The scene file has version %1; this program reads versions %2 to %3.")
                     .arg(version)
                     .arg(oldestReadVersion)
                     .arg(formatVersion));
        }
        // There is no conversion: a scene in other units or with another up axis is refused,
        // because its coordinates would otherwise be shown at the wrong size or turned.
        if (header.requiredString(QStringLiteral("units")) != QStringLiteral("mm")
            || header.requiredString(QStringLiteral("upAxis")) != QStringLiteral("Z")) {
            fail(QStringLiteral("The scene file uses units or axes this program does not know."));
        }
        DecodedHeader decoded;
        PreviewSceneLayout& layout = decoded.layout;
        layout.sourceFormat = header.optionalString(QStringLiteral("sourceFormat")).value_or(QString());
        decoded.counts.vertexCount = count32(header, QStringLiteral("vertexCount"));
        decoded.counts.indexCount = count32(header, QStringLiteral("indexCount"));
        decoded.counts.lineVertexCount = count32(header, QStringLiteral("lineVertexCount"));
        decoded.counts.normalsPerTriangle =
            secondForm(header, QStringLiteral("normals"), QStringLiteral("perVertex"), QStringLiteral("perTriangle"));
        decoded.counts.indicesInOrder =
            secondForm(header, QStringLiteral("indices"), QStringLiteral("stored"), QStringLiteral("inOrder"));
        const JsonObjectReader bounds(header.requiredObject(QStringLiteral("bounds")), QStringLiteral("bounds"));
        layout.boundsMin = floatArray<3>(bounds, QStringLiteral("min"));
        layout.boundsMax = floatArray<3>(bounds, QStringLiteral("max"));

        // The function passed here builds one mesh from one list entry. Its result is only
        // collected; firstVertex and the other ranges may still point past the arrays at this
        // stage.
        for (const auto& mesh : header.requiredObjectList(QStringLiteral("meshes"), [](const JsonObjectReader& m) {
                 PreviewSceneMesh mesh;
                 mesh.name = m.optionalString(QStringLiteral("name")).value_or(QString());
                 mesh.firstVertex = count32(m, QStringLiteral("firstVertex"));
                 mesh.vertexCount = count32(m, QStringLiteral("vertexCount"));
                 mesh.firstIndex = count32(m, QStringLiteral("firstIndex"));
                 mesh.indexCount = count32(m, QStringLiteral("indexCount"));
                 // The list itself is required even when it is empty. checkScene later accepts an
                 // empty one only for a mesh without indices.
                 for (const auto& body : m.requiredObjectList(QStringLiteral("bodies"), [](const JsonObjectReader& b) {
                          return PreviewSceneBody{count32(b, QStringLiteral("firstIndex")),
                                                  count32(b, QStringLiteral("indexCount")),
                                                  floatArray<3>(b, QStringLiteral("color"))};
                      })) {
                     mesh.bodies.push_back(body);
                 }
                 return mesh;
             })) {
            layout.meshes.push_back(mesh);
        }
        for (const auto& instance :
             header.requiredObjectList(QStringLiteral("instances"), [](const JsonObjectReader& i) {
                 PreviewSceneInstance instance;
                 instance.mesh = count32(i, QStringLiteral("mesh"));
                 instance.name = i.optionalString(QStringLiteral("name")).value_or(QString());
                 instance.plate = count32(i, QStringLiteral("plate"));
                 instance.transform = floatArray<16>(i, QStringLiteral("transform"));
                 return instance;
             })) {
            layout.instances.push_back(instance);
        }
        for (const auto& plate : header.requiredObjectList(QStringLiteral("plates"), [](const JsonObjectReader& p) {
                 // An out-of-range number is clamped, so 3000000000 becomes 2147483647, rather
                 // than failing the file. Nothing here uses it as an index; instances refer to
                 // plates by position in the list.
                 return PreviewScenePlate{int(std::clamp<qint64>(p.requiredInt(QStringLiteral("number")), INT_MIN, INT_MAX)),
                                          p.optionalString(QStringLiteral("name")).value_or(QString())};
             })) {
            layout.plates.push_back(plate);
        }
        for (const auto& layer : header.requiredObjectList(QStringLiteral("layers"), [](const JsonObjectReader& l) {
                 const double z = l.requiredDouble(QStringLiteral("z"));
                 if (!std::isfinite(z)) {
                     fail(QStringLiteral("A layer height in the scene header is not a finite number."));
                 }
                 return PreviewSceneLayer{int(std::clamp<qint64>(l.requiredInt(QStringLiteral("number")), INT_MIN, INT_MAX)),
                                          z, count32(l, QStringLiteral("firstLineVertex")),
                                          count32(l, QStringLiteral("lineVertexCount"))};
             })) {
            layout.layers.push_back(layer);
        }
        // Without this member the colour stays at the default that the layout was constructed
        // with. Either way checkScene tests it later.
        if (header.has(QStringLiteral("lineColor"))) {
            layout.lineColor = floatArray<3>(header, QStringLiteral("lineColor"));
        }
        return decoded;
    } catch (const JsonDecodeError& error) {
        // Decoding errors are rewrapped, so a caller meets the scene file's own exception type for
        // a bad header. The failures raised by fail() inside the try block are of another type and
        // pass this handler unchanged.
        fail(QStringLiteral("The scene header is not valid: %1").arg(error.message()));
    }
}

void checkColor(const PreviewSceneColor& color, const QString& what)
{
    for (const float c : color) {
        // Written as a negated range test so that NaN is refused too: a comparison with NaN is
        // false, which makes the whole condition true. The limits 0 and 1 themselves are allowed.
        if (!(c >= 0.0f && c <= 1.0f)) {
            fail(QStringLiteral("%1 has a colour component outside 0 to 1.").arg(what));
        }
    }
}

} // namespace

PreviewSceneFileError::PreviewSceneFileError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString PreviewSceneFileError::message() const
{
    // Undoes the constructor's toStdString; both use UTF-8, so file names with non-ASCII letters
    // survive the trip through what().
    return QString::fromStdString(what());
}

namespace {

// Whether every run of three vertices has one normal, bit for bit, so that
// one copy of it stands for the three.
bool normalsRepeatPerTriangle(std::span<const float> normals)
{
    // A triangle has 3 corners x 3 floats = 9 values. Anything that is not whole triangles, and an
    // empty list, keeps the long form.
    if (normals.empty() || normals.size() % 9 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < normals.size(); i += 9) {
        // The first corner's normal is compared with the second at offset 3 and the third at
        // offset 6. Comparing bytes instead of floats tells 0.0 from -0.0, so the short form gives
        // back exactly what went in.
        if (std::memcmp(normals.data() + i, normals.data() + i + 3, 3 * sizeof(float)) != 0
            || std::memcmp(normals.data() + i, normals.data() + i + 6, 3 * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

// Whether index i is i for every vertex.
bool indicesInOrder(std::span<const std::uint32_t> indices, std::size_t vertexCount)
{
    // The sizes must agree because the short form stores no indices at all: the reader makes up
    // the sequence 0, 1, 2 and so on from the count alone.
    if (indices.empty() || indices.size() != vertexCount) {
        return false;
    }
    std::uint32_t misplaced = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // XOR is zero only for equal values, and OR keeps any difference found, so the loop needs
        // no branch. For indices 0, 1, 3 the last step gives 3 ^ 2 = 1, and the list counts as out
        // of order.
        misplaced |= indices[i] ^ std::uint32_t(i);
    }
    return misplaced == 0;
}

// The lengths of the arrays.
PreviewSceneCounts lengthsOf(const PreviewSceneArrays& arrays)
{
    // Coordinates are divided by 3 to get vertices, and a remainder would vanish here, so the
    // caller has to check for whole triples first. The short-form flags keep their defaults.
    return {arrays.positions.size() / 3, arrays.indices.size(), arrays.linePositions.size() / 3};
}

// The counts of the arrays, with each short form the arrays allow.
PreviewSceneCounts countsOf(const PreviewSceneArrays& arrays)
{
    PreviewSceneCounts counts = lengthsOf(arrays);
    // Both flags are found by looking at the data, so a caller never asks for a short form. The
    // size comparison comes first because one normal per vertex is what the per-triangle test
    // assumes.
    counts.normalsPerTriangle = arrays.normals.size() == arrays.positions.size() && normalsRepeatPerTriangle(arrays.normals);
    counts.indicesInOrder = indicesInOrder(arrays.indices, counts.vertexCount);
    return counts;
}

// The normals as a file with `counts` stores them: every third when they
// are stored per triangle.
std::vector<float> triangleNormals(std::span<const float> normals)
{
    std::vector<float> stored(normals.size() / 3);
    for (std::size_t t = 0; t < stored.size(); t += 3) {
        // t steps through the output by one normal, and 3 * t steps through the input by one
        // triangle: for the second triangle t is 3 and the copy starts at float 9. The input must
        // hold whole triangles with equal normals, as normalsRepeatPerTriangle has established.
        std::memcpy(stored.data() + t, normals.data() + 3 * t, 3 * sizeof(float));
    }
    return stored;
}

// The counts a short form needs: whole triangles for a normal per triangle,
// one index per vertex for indices in order.
void checkShortForms(const PreviewSceneCounts& counts)
{
    // With 7 vertices the last one would belong to no triangle and have no normal to take.
    if (counts.normalsPerTriangle && counts.vertexCount % 3 != 0) {
        fail(QStringLiteral("The scene stores a normal per triangle, but its %1 vertices are not whole triangles.")
                 .arg(counts.vertexCount));
    }
    if (counts.indicesInOrder && counts.indexCount != counts.vertexCount) {
        fail(QStringLiteral("The scene's indices are in order, but it has %1 of them for %2 vertices.")
                 .arg(counts.indexCount)
                 .arg(counts.vertexCount));
    }
}

// The rules a scene keeps, checked against its array lengths and, when they
// are given, against the arrays' values.
void checkScene(const PreviewSceneLayout& layout, const PreviewSceneCounts& counts, const PreviewSceneArrays* arrays)
{
    const std::uint64_t vertexCount = counts.vertexCount;
    const std::uint64_t indexCount = counts.indexCount;
    const std::uint64_t lineVertexCount = counts.lineVertexCount;
    // The header's counts are read back through count32 and the indices are 32-bit, so 4294967295
    // is the largest count that a file can carry.
    if (vertexCount > std::numeric_limits<std::uint32_t>::max() || indexCount > std::numeric_limits<std::uint32_t>::max()
        || lineVertexCount > std::numeric_limits<std::uint32_t>::max()) {
        fail(QStringLiteral("The scene is too large for one scene file."));
    }
    checkShortForms(counts);
    // A null arrays pointer means that the values are produced later, while the file is being
    // written. Then only the lengths and the layout can be checked here.
    if (arrays && (!allFinite(arrays->positions) || !allFinite(arrays->normals) || !allFinite(arrays->linePositions))) {
        fail(QStringLiteral("The scene holds a coordinate that is not a finite number."));
    }

    for (std::size_t m = 0; m < layout.meshes.size(); ++m) {
        const PreviewSceneMesh& mesh = layout.meshes[m];
        const QString what = QStringLiteral("Mesh %1").arg(m);
        if (!rangeFits(mesh.firstVertex, mesh.vertexCount, vertexCount)) {
            fail(QStringLiteral("%1 names vertices %2 to %3, but the scene has %4.")
                     .arg(what)
                     .arg(mesh.firstVertex)
                     .arg(std::uint64_t(mesh.firstVertex) + mesh.vertexCount)
                     .arg(vertexCount));
        }
        if (!rangeFits(mesh.firstIndex, mesh.indexCount, indexCount)) {
            fail(QStringLiteral("%1 names indices %2 to %3, but the scene has %4.")
                     .arg(what)
                     .arg(mesh.firstIndex)
                     .arg(std::uint64_t(mesh.firstIndex) + mesh.indexCount)
                     .arg(indexCount));
        }
        // Colour belongs to the bodies, so triangles outside any body would have none. A mesh
        // without indices may have an empty list.
        if (mesh.bodies.empty() && mesh.indexCount > 0) {
            fail(QStringLiteral("%1 has triangles but no bodies.").arg(what));
        }
        // next is where the coming body has to begin, which rules out gaps, overlaps and any other
        // order. A mesh with firstIndex 30 and indexCount 12 may have bodies (30, 6) and (36, 6),
        // which leave next at 42. The 64-bit type keeps the sum from wrapping.
        std::uint64_t next = mesh.firstIndex;
        for (const PreviewSceneBody& body : mesh.bodies) {
            if (body.firstIndex != next || body.indexCount % 3 != 0) {
                fail(QStringLiteral("The bodies of %1 do not split its triangles in order.").arg(what.toLower()));
            }
            next += body.indexCount;
            checkColor(body.color, QStringLiteral("A body of %1").arg(what.toLower()));
        }
        // Since each body holds a multiple of three indices, reaching this end exactly also proves
        // that the mesh's own index count is whole triangles.
        if (next != std::uint64_t(mesh.firstIndex) + mesh.indexCount) {
            fail(QStringLiteral("The bodies of %1 do not cover its triangles.").arg(what.toLower()));
        }
        if (!arrays) {
            continue;
        }
        // Indices count from the start of the scene's vertex list, not from the mesh. With low 100
        // and span 50, index 149 gives 49 and passes, 150 gives 50 and fails, and 99 wraps to
        // 4294967295 and fails as well.
        const std::uint32_t low = mesh.firstVertex;
        const std::uint32_t span = mesh.vertexCount;
        std::uint32_t outside = 0;
        // subspan does no checking of its own; the rangeFits test on the mesh's indices above is
        // what keeps this range inside the array, so it has to come first.
        for (const std::uint32_t index : arrays->indices.subspan(mesh.firstIndex, mesh.indexCount)) {
            // Unsigned wrap-around makes one comparison check both ends.
            outside |= std::uint32_t(index - low >= span);
        }
        if (outside) {
            fail(QStringLiteral("%1 has an index outside its %2 vertices.").arg(what).arg(mesh.vertexCount));
        }
    }

    for (std::size_t i = 0; i < layout.instances.size(); ++i) {
        const PreviewSceneInstance& instance = layout.instances[i];
        if (instance.mesh >= layout.meshes.size()) {
            fail(QStringLiteral("Instance %1 names mesh %2, but the scene has %3 meshes.")
                     .arg(i)
                     .arg(instance.mesh)
                     .arg(layout.meshes.size()));
        }
        // A plate is mandatory for an instance: a scene that has instances but an empty plate list
        // fails here.
        if (instance.plate >= layout.plates.size()) {
            fail(QStringLiteral("Instance %1 names plate %2, but the scene has %3 plates.")
                     .arg(i)
                     .arg(instance.plate)
                     .arg(layout.plates.size()));
        }
        if (!allFinite(instance.transform)) {
            fail(QStringLiteral("Instance %1 has a transform that is not finite.").arg(i));
        }
    }

    // Two line vertices make one segment, so an odd count would leave an end without a partner.
    if (lineVertexCount % 2 != 0) {
        fail(QStringLiteral("The scene's line ends do not come in pairs."));
    }
    // Layers divide the line vertices as bodies divide indices: the first starts at 0 and each
    // next one where the last ended. Even counts keep a segment from being split between two
    // layers. A layer without lines is allowed.
    std::uint64_t nextLine = 0;
    for (const PreviewSceneLayer& layer : layout.layers) {
        if (layer.firstLineVertex != nextLine || layer.lineVertexCount % 2 != 0 || !std::isfinite(layer.z)) {
            fail(QStringLiteral("Layer %1 does not follow the layer before it.").arg(layer.number));
        }
        nextLine += layer.lineVertexCount;
    }
    // A scene may have lines and no layers at all, but once there are layers they must account for
    // each line vertex.
    if (!layout.layers.empty() && nextLine != lineVertexCount) {
        fail(QStringLiteral("The layers cover %1 line ends, but the scene has %2.").arg(nextLine).arg(lineVertexCount));
    }
    // For a scene written piece by piece these are the bounds given at the start; bounds that the
    // producer sets later are tested in PreviewSceneFileWriter::write.
    if (!allFinite(layout.boundsMin) || !allFinite(layout.boundsMax)) {
        fail(QStringLiteral("The scene's bounds are not finite."));
    }
    checkColor(layout.lineColor, QStringLiteral("The line colour"));
}

} // namespace

void validatePreviewScene(const PreviewSceneLayout& layout, const PreviewSceneArrays& arrays)
{
    // This has to precede lengthsOf, whose division by 3 would hide a stray coordinate: 10 floats
    // would count as 3 vertices.
    if (arrays.positions.size() % 3 != 0 || arrays.linePositions.size() % 3 != 0) {
        fail(QStringLiteral("Scene coordinates must come in threes."));
    }
    // Normals are expected in the long form, one per vertex, even if the file will hold fewer. The
    // decoder therefore expands them before it calls this.
    if (arrays.normals.size() != arrays.positions.size()) {
        fail(QStringLiteral("The scene has %1 normals for %2 vertices.")
                 .arg(arrays.normals.size() / 3)
                 .arg(arrays.positions.size() / 3));
    }
    checkScene(layout, lengthsOf(arrays), &arrays);
}

QByteArray encodePreviewScene(const PreviewSceneLayout& layout, const PreviewSceneArrays& arrays)
{
    // Validation comes first because countsOf and the copying below take the array sizes for
    // granted. The resulting bytes have the same layout as those that writePreviewSceneFile puts
    // on disk.
    validatePreviewScene(layout, arrays);
    const PreviewSceneCounts counts = countsOf(arrays);
    QByteArray bytes = filePrefix(layout, counts);
    const auto put = [&bytes](const auto& values) {
        bytes.append(reinterpret_cast<const char*>(values.data()), qsizetype(values.size_bytes()));
    };
    // Owns the gathered normals while the span below points into them, so it must live until they
    // have been appended.
    const std::vector<float> perTriangle = counts.normalsPerTriangle ? triangleNormals(arrays.normals) : std::vector<float>();
    const std::span<const float> normals = counts.normalsPerTriangle ? std::span<const float>(perTriangle) : arrays.normals;
    const std::span<const std::uint32_t> indices =
        counts.indicesInOrder ? std::span<const std::uint32_t>() : arrays.indices;
    // The prefix is already in the buffer, so its size is added to that of the arrays; one
    // allocation then serves all four appends.
    bytes.reserve(bytes.size()
                  + qsizetype(arrays.positions.size_bytes() + normals.size_bytes() + indices.size_bytes()
                              + arrays.linePositions.size_bytes()));
    // The header records no offsets, so this order is part of the format: decodePreviewScene takes
    // the arrays in the same sequence.
    put(arrays.positions);
    put(normals);
    put(indices);
    put(arrays.linePositions);
    return bytes;
}

PreviewSceneArraySink::PreviewSceneArraySink(const QString& path, int descriptor, std::uint64_t arraysStart,
                                             const PreviewSceneCounts& counts)
    : m_path(path)
    , m_descriptor(descriptor)
    , m_bytes{counts.vertexCount * 3 * sizeof(float), counts.storedNormalCount() * 3 * sizeof(float),
              counts.storedIndexCount() * sizeof(std::uint32_t), counts.lineVertexCount * 3 * sizeof(float)}
{
    // Each array starts where the one before it ends. With arraysStart 200, three vertices, three
    // stored normals, three stored indices and no lines, the sizes 36, 36, 12 and 0 give the
    // starts 200, 236, 272 and 284. The order of m_bytes has to agree with the Array values that
    // index it.
    std::uint64_t offset = arraysStart;
    for (std::size_t a = 0; a < m_bytes.size(); ++a) {
        m_start[a] = offset;
        offset += m_bytes[a];
    }
}

void PreviewSceneArraySink::write(Array array, std::uint64_t first, std::size_t valueBytes, const void* data,
                                  std::size_t bytes)
{
    // first counts values of valueBytes each, not bytes. A huge first could wrap this product, so
    // the next line compares first with the array's capacity by division before the offset is
    // relied on.
    const std::uint64_t offset = first * valueBytes;
    if (first > m_bytes[array] / valueBytes || !rangeFits(offset, bytes, m_bytes[array])) {
        fail(QStringLiteral("Could not write the scene file %1: its arrays do not match its header.").arg(m_path));
    }
    writeAt(m_start[array] + offset, data, bytes);
    // Only the number of bytes is tallied, not their place, so pieces may come in any order but
    // each should be written once for complete() to tell whether the array is full.
    m_written[array] += bytes;
}

// Requires the exact total for each array, including 0 for one that the file does not store.
bool PreviewSceneArraySink::complete() const
{
    for (std::size_t a = 0; a < m_bytes.size(); ++a) {
        if (m_written[a] != m_bytes[a]) {
            return false;
        }
    }
    return true;
}

void PreviewSceneArraySink::writeAt(std::uint64_t offset, const void* data, std::size_t bytes) const
{
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        // pwrite takes its own offset and leaves the descriptor's position alone, which is why
        // pieces can arrive in any order. A call is limited to 1 GiB and may write less than
        // asked, so the loop goes on from wherever it stopped.
        const ssize_t done = ::pwrite(m_descriptor, p, std::min<std::size_t>(bytes, std::size_t(1) << 30), off_t(offset));
        // A signal interrupted the call before anything was written; the same piece is tried
        // again.
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 sets no errno, so it is reported as a full disk. Treating it as an error
        // also keeps the loop from running forever without progress.
        if (done <= 0) {
            fail(QStringLiteral("Could not write the scene file %1: %2").arg(m_path, qt_error_string(done < 0 ? errno : ENOSPC)));
        }
        p += done;
        offset += std::uint64_t(done);
        bytes -= std::size_t(done);
    }
}

// Writes a checked scene: the file beside its final name, renamed over it
// once whole, so a reader sees the old file or the new one, never half of
// one. No sync to disk: a scene is a cache entry that is made again when it
// is lost.
class PreviewSceneFileWriter {
public:
    static void write(const QString& path, const PreviewSceneLayout& layout, const PreviewSceneCounts& counts,
                      const std::function<void(PreviewSceneArraySink&)>& produce)
    {
        // Built before any array is written, because its size decides where the arrays begin.
        const QByteArray prefix = filePrefix(layout, counts);
        const QString partial = partialPathBeside(path);
        QFile file(partial);
        // NewOnly refuses a name that already exists, so another writer's partial file is not
        // overwritten. Unbuffered suits the sink, which writes to the descriptor directly and
        // bypasses QFile.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            fail(QStringLiteral("Could not write the scene file %1: %2").arg(path, file.errorString()));
        }
        try {
            // The sink borrows the descriptor, so the file has to stay open until the last write
            // through it. It gets the final path, not the partial one, for its messages.
            PreviewSceneArraySink sink(path, file.handle(), std::uint64_t(prefix.size()), counts);
            sink.writeAt(0, prefix.constData(), std::size_t(prefix.size()));
            produce(sink);
            // Catches a producer that wrote too little, before the file can take the place of a
            // good one. Writing past an array's end is already refused in the sink.
            if (!sink.complete()) {
                fail(QStringLiteral("Could not write the scene file %1: its arrays do not match its header.").arg(path));
            }
            // The producer may have learned the bounds only while writing. The prefix is then
            // built again with them and written over the first one.
            if (sink.m_bounds) {
                PreviewSceneLayout bounded = layout;
                bounded.boundsMin = sink.m_bounds->first;
                bounded.boundsMax = sink.m_bounds->second;
                if (!allFinite(bounded.boundsMin) || !allFinite(bounded.boundsMax)) {
                    fail(QStringLiteral("The scene's bounds are not finite."));
                }
                const QByteArray final = filePrefix(bounded, counts);
                // The arrays are already in place behind the first prefix, so a longer one would
                // overwrite positions and a shorter one would leave old bytes behind. The padding
                // in filePrefix is what makes the lengths equal.
                if (final.size() != prefix.size()) {
                    fail(QStringLiteral("Could not write the scene file %1: its header changed length.").arg(path));
                }
                sink.writeAt(0, final.constData(), std::size_t(final.size()));
            }
        } catch (...) {
            // Covers exceptions from the producer as well as from the sink. The partial file is
            // removed and the error passed on, while a file already at the final path stays as it
            // was.
            file.close();
            QFile::remove(partial);
            throw;
        }
        // Closed before the rename, so that an error reported on closing still prevents the
        // replacement.
        file.close();
        if (file.error() != QFileDevice::NoError
            || !replaceFileWith(partial, path)) {
            const QString reason = file.errorString();
            QFile::remove(partial);
            fail(QStringLiteral("Could not write the scene file %1: %2").arg(path, reason));
        }
    }
};

void writePreviewSceneFile(const QString& path, const PreviewSceneLayout& layout, const PreviewSceneArrays& arrays)
{
    validatePreviewScene(layout, arrays);
    // The arrays go straight from the caller's buffers to the file: a scene of
    // a million triangles is tens of megabytes, not worth a second copy. Only
    // normals stored per triangle are gathered first, a third of their size.
    const PreviewSceneCounts counts = countsOf(arrays);
    // The function runs before write returns, so capturing the arrays and counts by reference is
    // enough.
    PreviewSceneFileWriter::write(path, layout, counts, [&arrays, &counts](PreviewSceneArraySink& sink) {
        sink.positions(0, arrays.positions);
        // What is handed over has to follow the same flags that sized the sink's arrays. Sending
        // all normals in the per-triangle form would exceed the room reserved and fail.
        if (counts.normalsPerTriangle) {
            sink.normals(0, triangleNormals(arrays.normals));
        } else {
            sink.normals(0, arrays.normals);
        }
        if (!counts.indicesInOrder) {
            sink.indices(0, arrays.indices);
        }
        sink.linePositions(0, arrays.linePositions);
    });
}

void writePreviewSceneFile(const QString& path, const PreviewSceneLayout& layout, const PreviewSceneCounts& counts,
                           const std::function<void(PreviewSceneArraySink&)>& produce)
{
    // Only the lengths and the layout can be checked before the producer runs. The values that it
    // writes are first examined when the file is decoded.
    checkScene(layout, counts, nullptr);
    PreviewSceneFileWriter::write(path, layout, counts, produce);
}

PreviewScene decodePreviewScene(QByteArrayView data)
{
    const std::uint64_t size = std::uint64_t(data.size());
    // The length is tested first, as the comparison and the header length below read the first 12
    // bytes.
    if (size < prefixBytes || std::memcmp(data.data(), magic, sizeof(magic)) != 0) {
        fail(QStringLiteral("This is not a Brimwell preview scene file."));
    }
    std::uint32_t headerLength = 0;
    std::memcpy(&headerLength, data.data() + sizeof(magic), 4);
    // The subtraction cannot wrap because size is known to be at least prefixBytes. The upper
    // limit stops an oversized header before it is copied and parsed.
    if (headerLength > maxHeaderBytes || headerLength > size - prefixBytes) {
        fail(QStringLiteral("The scene file is truncated: its header runs past the end of the file."));
    }
    DecodedHeader header = decodeHeader(data.sliced(qsizetype(prefixBytes), qsizetype(headerLength)));

    const PreviewSceneCounts& counts = header.counts;
    // The layout's own checks come after the arrays, but the short forms
    // decide how long the arrays are.
    checkShortForms(counts);
    const std::uint64_t arraysStart = alignedTo4(prefixBytes + headerLength);
    const std::uint64_t positionBytes = counts.vertexCount * 3 * sizeof(float);
    const std::uint64_t normalBytes = counts.storedNormalCount() * 3 * sizeof(float);
    const std::uint64_t indexBytes = counts.storedIndexCount() * sizeof(std::uint32_t);
    const std::uint64_t lineBytes = counts.lineVertexCount * 3 * sizeof(float);
    // The counts are at most 32 bits wide, so the largest array takes about 52 GB and the 64-bit
    // sum cannot overflow.
    const std::uint64_t expected = arraysStart + positionBytes + normalBytes + indexBytes + lineBytes;
    // Tested before any array is allocated, so a header announcing a billion vertices in a small
    // file ends here and not in a huge resize.
    if (size < expected) {
        fail(QStringLiteral("The scene file is truncated: its header announces %1 bytes, the file has %2.")
                 .arg(expected)
                 .arg(size));
    }
    if (size > expected) {
        fail(QStringLiteral("The scene file is longer than its header announces (%1 bytes, the file has %2).")
                 .arg(expected)
                 .arg(size));
    }

    PreviewScene scene;
    // Only the layout is moved out; counts still refers to the other member of header and stays
    // valid below.
    scene.layout = std::move(header.layout);
    const char* in = data.data() + arraysStart;
    // Copies the next count values and moves in past them, so the calls must follow the order of
    // the arrays in the file. The elements may be of any trivially copyable type.
    const auto take = [&in](auto& target, std::uint64_t count) {
        using T = typename std::remove_reference_t<decltype(target)>::value_type;
        target.resize(std::size_t(count));
        // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
        if (count > 0) {
            std::memcpy(target.data(), in, std::size_t(count) * sizeof(T));
            in += count * sizeof(T);
        }
    };
    take(scene.positions, counts.vertexCount * 3);
    if (counts.normalsPerTriangle) {
        // Each stored normal stands for its triangle's three corners.
        const float* stored = reinterpret_cast<const float*>(in);
        scene.normals.resize(std::size_t(counts.vertexCount) * 3);
        float* out = scene.normals.data();
        // The input advances by one normal and the output by three: the second triangle reads
        // floats 3 to 5 and fills 9 to 17. checkShortForms has made sure that vertexCount is a
        // multiple of three, so no vertex is left without a normal.
        for (std::uint64_t t = 0; t < counts.vertexCount / 3; ++t, stored += 3, out += 9) {
            std::memcpy(out, stored, 3 * sizeof(float));
            std::memcpy(out + 3, stored, 3 * sizeof(float));
            std::memcpy(out + 6, stored, 3 * sizeof(float));
        }
        in += normalBytes;
    } else {
        take(scene.normals, counts.vertexCount * 3);
    }
    if (counts.indicesInOrder) {
        scene.indices.resize(std::size_t(counts.indexCount));
        // Restores 0, 1, 2 up to indexCount - 1, the sequence that indicesInOrder recognised when
        // the file was written.
        std::iota(scene.indices.begin(), scene.indices.end(), 0u);
    } else {
        take(scene.indices, counts.indexCount);
    }
    take(scene.linePositions, counts.lineVertexCount * 3);
    // Runs last, on the expanded arrays, so a decoded scene meets the same rules as one about to
    // be written, including that its indices stay inside their meshes.
    validatePreviewScene(scene.layout, scene.arrays());
    return scene;
}

PreviewScene readPreviewSceneFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Could not open the scene file %1: %2").arg(path, file.errorString()));
    }
    const qint64 size = file.size();
    if (size > 0) {
        if (const uchar* mapped = file.map(0, size)) {
            // Decoding copies the arrays into the returned scene, so nothing points into the
            // mapping once file is destroyed.
            return decodePreviewScene(QByteArrayView(mapped, size));
        }
    }
    // Used for files that cannot be mapped and for empty ones; an empty file then fails in
    // decodePreviewScene for being shorter than the prefix.
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it managed to read, so a failure shows only in error().
    if (file.error() != QFileDevice::NoError) {
        fail(QStringLiteral("Could not read the scene file %1: %2").arg(path, file.errorString()));
    }
    return decodePreviewScene(bytes);
}

namespace {

// A growing box. Plain scalar members rather than arrays indexed in a loop,
// so the compiler keeps them in registers: with arrays the running minimum
// went through memory for every coordinate, and a million triangles took
// tens of milliseconds.
struct Box {
    // The box starts inside out, lows at the largest float and highs at the lowest, so the first
    // point added sets both ends.
    float lowX = std::numeric_limits<float>::max();
    float lowY = std::numeric_limits<float>::max();
    float lowZ = std::numeric_limits<float>::max();
    float highX = -std::numeric_limits<float>::max();
    float highY = -std::numeric_limits<float>::max();
    float highZ = -std::numeric_limits<float>::max();

    void add(float x, float y, float z)
    {
        // The running value stands first on purpose: std::min and std::max return their first
        // argument when the other is NaN, so such a coordinate leaves the box unchanged.
        lowX = std::min(lowX, x);
        lowY = std::min(lowY, y);
        lowZ = std::min(lowZ, z);
        highX = std::max(highX, x);
        highY = std::max(highY, y);
        highZ = std::max(highZ, z);
    }
};

} // namespace

void computePreviewSceneBounds(PreviewSceneLayout& layout, const PreviewSceneArrays& arrays)
{
    Box box;
    // Tells whether a point was added; without one the box still holds its inside-out start
    // values.
    bool any = false;
    for (const PreviewSceneInstance& instance : layout.instances) {
        // An instance with a bad mesh number or vertex range is skipped rather than reported;
        // refusing such a layout is left to checkScene.
        if (instance.mesh >= layout.meshes.size()) {
            continue;
        }
        const PreviewSceneMesh& mesh = layout.meshes[instance.mesh];
        // Counted in floats, three per vertex, to match the size of positions. The widening comes
        // before the multiplication so that it cannot wrap at 32 bits.
        const std::uint64_t first = std::uint64_t(mesh.firstVertex) * 3;
        const std::uint64_t count = std::uint64_t(mesh.vertexCount) * 3;
        if (!rangeFits(first, count, arrays.positions.size())) {
            continue;
        }
        // Without this, a mesh with no vertices would feed the start values of its empty box into
        // the total and stretch it to the float limits.
        if (count == 0) {
            continue;
        }
        // The transform is stored column by column: elements 0 to 2, 4 to 6 and 8 to 10 are the
        // images of the X, Y and Z axes, and 12 to 14 are the shift. The remaining four are not
        // used here.
        const auto& t = instance.transform;
        const float* p = arrays.positions.data() + first;
        // Compared exactly, so even a tiny turn or scale takes the general path below, which is
        // slower but handles any of them.
        const bool identityRotation = t[0] == 1 && t[1] == 0 && t[2] == 0 && t[4] == 0 && t[5] == 1 && t[6] == 0
                                      && t[8] == 0 && t[9] == 0 && t[10] == 1;
        if (identityRotation) {
            // Unturned: the box of the mesh's own coordinates, moved.
            Box meshBox;
            for (std::uint64_t i = 0; i < count; i += 3) {
                meshBox.add(p[i], p[i + 1], p[i + 2]);
            }
            // Adding the two opposite corners is enough for an unturned box: a mesh from 0 to 10
            // in X moved by 5 extends the total to cover 5 to 15.
            box.add(meshBox.lowX + t[12], meshBox.lowY + t[13], meshBox.lowZ + t[14]);
            box.add(meshBox.highX + t[12], meshBox.highY + t[13], meshBox.highZ + t[14]);
            any = true;
            continue;
        }
        // A rotated mesh: transform every vertex, so the box stays tight.
        Box turned = box;
        for (std::uint64_t i = 0; i < count; i += 3) {
            const float x = p[i], y = p[i + 1], z = p[i + 2];
            // A quarter turn about Z has t[0] = 0, t[1] = 1, t[4] = -1 and t[5] = 0, so the point
            // (2, 0, 0) lands on (0, 2, 0) before the shift is added.
            turned.add(t[0] * x + t[4] * y + t[8] * z + t[12], t[1] * x + t[5] * y + t[9] * z + t[13],
                       t[2] * x + t[6] * y + t[10] * z + t[14]);
        }
        box = turned;
        any = true;
    }
    // Line positions belong to no instance and are taken as they are, without a transform. The
    // condition i + 2 < size ends the loop before an incomplete triple.
    for (std::size_t i = 0; i + 2 < arrays.linePositions.size(); i += 3) {
        box.add(arrays.linePositions[i], arrays.linePositions[i + 1], arrays.linePositions[i + 2]);
        any = true;
    }
    // A scene without any points gets zero bounds, which are finite and so pass checkScene.
    if (!any) {
        layout.boundsMin = {0, 0, 0};
        layout.boundsMax = {0, 0, 0};
        return;
    }
    layout.boundsMin = {box.lowX, box.lowY, box.lowZ};
    layout.boundsMax = {box.highX, box.highY, box.highZ};
}

} // namespace brimwell
