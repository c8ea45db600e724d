/*
 * Builds the same box, with one corner at the origin, as the bytes of several 3D formats. The
 * corner and triangle tables are shared, and each box function wraps them in its format's syntax,
 * as text, as a binary buffer or inside a zip. Two further fixtures stress size instead of format:
 * a glTF mesh placed many times and a COLLADA scene of nested node instances. Nothing is written
 * to disk; for glTF the caller gets the JSON and the buffer and must store the buffer under the
 * URI it passed. Counts and byte lengths for the box are literals that must match the tables.
 */
#include "SceneFormatFixtures.h"

#include "HelperFixtures.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace brimwell::test {

namespace {

// Corners 0 to 3 go round the bottom and 4 to 7 round the top in the same order; corner v starts
// at element 3 * v, so corner 6 is elements 18 to 20, (x, y, z). kTriangles relies on this order:
// its first triangle 0, 2, 1 faces down, out of the box. The sizes must be positive, since one
// negative size would turn the triangles inward.
std::array<float, 24> corners(float x, float y, float z)
{
    return {0, 0, 0, x, 0, 0, x, y, 0, 0, y, 0, 0, 0, z, x, 0, z, x, y, z, 0, y, z};
}

// Outward-facing triangles of the box's six sides.
constexpr std::array<std::uint32_t, 36> kTriangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                                      1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};

// The default format keeps six significant digits, so 1234.567 is written as 1234.57, and it uses
// a point whatever the locale. The binary glTF buffer keeps the full float instead.
QByteArray sceneNumber(float v)
{
    return QByteArray::number(v);
}

// ` unit="..."`, or nothing for no unit.
QByteArray unitAttribute(const QByteArray& unit)
{
    // The leading space lets the result follow the tag name directly. The unit is inserted without
    // escaping.
    return unit.isEmpty() ? QByteArray() : " unit=\"" + unit + "\"";
}

// Positions then indices, little-endian, as one glTF buffer.
QByteArray boxBuffer(float x, float y, float z)
{
    // 24 floats make 96 bytes and 36 indices make 144, together 240. gltfJson repeats these
    // numbers as view lengths, offset and buffer length.
    QByteArray buffer;
    for (const float v : corners(x, y, z)) {
        // Taking the float's bits as an integer lets the byte order be converted without changing
        // the value on the way.
        const quint32 bits = qToLittleEndian(std::bit_cast<quint32>(v));
        buffer.append(reinterpret_cast<const char*>(&bits), 4);
    }
    for (const std::uint32_t i : kTriangles) {
        const quint32 bits = qToLittleEndian(quint32(i));
        buffer.append(reinterpret_cast<const char*>(&bits), 4);
    }
    return buffer;
}

// bufferMember is pasted straight after the byteLength number, so it must be empty, as for GLB, or
// begin with a comma.
QByteArray gltfJson(float x, float y, float z, const QByteArray& bufferMember, const QString& imageUri)
{
    QByteArray images;
    if (!imageUri.isEmpty()) {
        // Material 0 points to texture 0, which points to image 0. The primitive names material 0
        // under the same condition below, so it never refers to a material that is not there. The
        // text ends in a comma because "meshes" follows.
        images = R"("images":[{"uri":")" + imageUri.toUtf8() + R"("}],"textures":[{"source":0}],
"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)";
    }
    // Component type 5126 is float and 5125 unsigned 32-bit integer, matching what boxBuffer
    // writes. The lower bound is fixed at zero and the upper one is x, y, z, which again needs
    // sizes that are not negative.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)" + images
        + R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1)"
        + (imageUri.isEmpty() ? QByteArray() : QByteArray(R"(,"material":0)")) + R"(}]}],
"buffers":[{"byteLength":240)" + bufferMember + R"(}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":144}],
"accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[0,0,0],"max":[)"
        + sceneNumber(x) + "," + sceneNumber(y) + "," + sceneNumber(z) + R"(]},
{"bufferView":1,"componentType":5125,"count":36,"type":"SCALAR"}]})";
}

} // namespace

// The header announces 8 vertices and 12 faces, and a reader takes exactly that many lines, so the
// loops must write the same numbers.
QByteArray plyBox(float x, float y, float z)
{
    QByteArray ply = "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
                     "element face 12\nproperty list uchar int vertex_indices\nend_header\n";
    const auto c = corners(x, y, z);
    for (std::size_t v = 0; v < 8; ++v) {
        ply += sceneNumber(c[3 * v]) + " " + sceneNumber(c[3 * v + 1]) + " " + sceneNumber(c[3 * v + 2]) + "\n";
    }
    for (std::size_t t = 0; t < 12; ++t) {
        // Each face line starts with its corner count. Triangle 1 reads table entries 3 to 5 and
        // becomes "3 0 3 2".
        ply += "3 " + QByteArray::number(kTriangles[3 * t]) + " " + QByteArray::number(kTriangles[3 * t + 1]) + " "
            + QByteArray::number(kTriangles[3 * t + 2]) + "\n";
    }
    return ply;
}

// An empty unit leaves the attribute out altogether, which leaves the choice of unit to the
// reader.
QByteArray amfBox(float x, float y, float z, const QByteArray& unit)
{
    QByteArray amf = R"(<?xml version="1.0" encoding="UTF-8"?><amf)" + unitAttribute(unit) + R"(><object id="0"><mesh><vertices>)";
    const auto c = corners(x, y, z);
    for (std::size_t v = 0; v < 8; ++v) {
        amf += "<vertex><coordinates><x>" + sceneNumber(c[3 * v]) + "</x><y>" + sceneNumber(c[3 * v + 1]) + "</y><z>"
            + sceneNumber(c[3 * v + 2]) + "</z></coordinates></vertex>";
    }
    amf += "</vertices><volume>";
    for (std::size_t t = 0; t < 12; ++t) {
        amf += "<triangle><v1>" + QByteArray::number(kTriangles[3 * t]) + "</v1><v2>" + QByteArray::number(kTriangles[3 * t + 1])
            + "</v2><v3>" + QByteArray::number(kTriangles[3 * t + 2]) + "</v3></triangle>";
    }
    return amf + "</volume></mesh></object></amf>";
}

// unitScaleFactor is text and is inserted as it stands; when it is empty, the property is missing
// from the global settings.
QByteArray fbxBox(float x, float y, float z, const QByteArray& unitScaleFactor)
{
    QByteArray vertices;
    for (const float v : corners(x, y, z)) {
        vertices += (vertices.isEmpty() ? "" : ",") + sceneNumber(v);
    }
    // A polygon's last index is written as -(index + 1).
    QByteArray polygons;
    for (std::size_t i = 0; i < kTriangles.size(); ++i) {
        // The first triangle 0, 2, 1 becomes 0, 2, -2. The extra -1 is needed because a last index
        // of 0 could not be marked by its sign alone. The cast comes before the negation, since
        // negating the unsigned value would wrap round.
        const qint64 index = i % 3 == 2 ? -qint64(kTriangles[i]) - 1 : qint64(kTriangles[i]);
        polygons += (polygons.isEmpty() ? "" : ",") + QByteArray::number(index);
    }
    const QByteArray unit = unitScaleFactor.isEmpty()
        ? QByteArray()
        : "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," + unitScaleFactor + "\n";
    // The lengths *24 and *36 must match the arrays that follow. The connections at the end tie
    // geometry 1 to model 2 and model 2 to the root 0; without them the mesh would belong to no
    // object in the scene.
    return "; FBX 7.4.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
        + unit
        + "\t}\n}\n"
          "Objects:  {\n\tGeometry: 1, \"Geometry::box\", \"Mesh\" {\n\t\tVertices: *24 {\n\t\t\ta: "
        + vertices + "\n\t\t}\n\t\tPolygonVertexIndex: *36 {\n\t\t\ta: " + polygons
        + "\n\t\t}\n\t}\n\tModel: 2, \"Model::box\", \"Mesh\" {\n\t}\n}\n"
          "Connections:  {\n\tC: \"OO\",1,2\n\tC: \"OO\",2,0\n}\n";
}

QByteArray threeMfBox(float x, float y, float z, const QByteArray& unit)
{
    QByteArray model = R"(<?xml version="1.0" encoding="UTF-8"?><model)" + unitAttribute(unit)
        + R"( xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources><object id="1" type="model"><mesh><vertices>)";
    const auto c = corners(x, y, z);
    for (std::size_t v = 0; v < 8; ++v) {
        model += "<vertex x=\"" + sceneNumber(c[3 * v]) + "\" y=\"" + sceneNumber(c[3 * v + 1]) + "\" z=\""
            + sceneNumber(c[3 * v + 2]) + "\"/>";
    }
    model += "</vertices><triangles>";
    for (std::size_t t = 0; t < 12; ++t) {
        model += "<triangle v1=\"" + QByteArray::number(kTriangles[3 * t]) + "\" v2=\"" + QByteArray::number(kTriangles[3 * t + 1])
            + "\" v3=\"" + QByteArray::number(kTriangles[3 * t + 2]) + "\"/>";
    }
    // The build item refers to object 1 above; an object that no item names is only a resource and
    // is not placed.
    model += "</triangles></mesh></object></resources><build><item objectid=\"1\"/></build></model>";
    // The format is a zip package, so the XML becomes one entry beside the content types part.
    return zipArchive({{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"}, {"3D/3dmodel.model", model}});
}

// Unlike the unit of the AMF and 3MF boxes, the scale is written in every case. With 0.001 a box
// of size 10 measures 10 mm.
QByteArray colladaBox(float x, float y, float z, double metresPerUnit)
{
    QByteArray positions;
    for (const float v : corners(x, y, z)) {
        positions += sceneNumber(v) + " ";
    }
    QByteArray indices;
    for (const std::uint32_t i : kTriangles) {
        indices += QByteArray::number(i) + " ";
    }
    // The scene is reached through a chain of ids: visual scene, node, geometry, vertices,
    // position source. colladaDoublingNodes searches this text for the opening tag of the visual
    // scenes and for the whole node element, so a change to either, even in spacing, must be made
    // there too.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><unit meter=")" + QByteArray::number(metresPerUnit) + R"("/><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id="box"><mesh>
<source id="box-positions"><float_array id="box-array" count="24">)" + positions.trimmed() + R"(</float_array>
<technique_common><accessor source="#box-array" count="8" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<vertices id="box-vertices"><input semantic="POSITION" source="#box-positions"/></vertices>
<triangles count="12"><input semantic="VERTEX" source="#box-vertices" offset="0"/><p>)" + indices.trimmed() + R"(</p></triangles>
</mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id="scene"><node id="node"><instance_geometry url="#box"/></node></visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

QByteArray glbBox(float x, float y, float z)
{
    QByteArray json = gltfJson(x, y, z, QByteArray(), QString());
    // A GLB chunk must be a multiple of four bytes long, and JSON is padded with spaces. This has
    // to happen before the lengths are taken. The buffer's 240 bytes already fit.
    while (json.size() % 4 != 0) {
        json += ' ';
    }
    const QByteArray buffer = boxBuffer(x, y, z);
    const auto word = [](quint32 value) {
        const quint32 little = qToLittleEndian(value);
        return QByteArray(reinterpret_cast<const char*>(&little), 4);
    };
    // File header, then a chunk header and content for each of the two chunks. JSON of 700 bytes
    // would give 12 + 8 + 700 + 8 + 240 = 968.
    const quint32 total = 12 + 8 + quint32(json.size()) + 8 + quint32(buffer.size());
    // The second chunk's type is "BIN" and a zero byte. The zero is appended as its own array
    // because a string literal converted to QByteArray ends at the first zero.
    return "glTF" + word(2) + word(total) + word(quint32(json.size())) + "JSON" + json + word(quint32(buffer.size())) + "BIN"
        + QByteArray(1, '\0') + buffer;
}

// The URIs are only written into the JSON, without escaping. The image is not created here.
GltfFiles gltfBox(float x, float y, float z, const QString& bufferUri, const QString& imageUri)
{
    return {gltfJson(x, y, z, R"(,"uri":")" + bufferUri.toUtf8() + "\"", imageUri), boxBuffer(x, y, z)};
}

// Stores one wavy grid and places it many times, so the scene grows while the buffer does not.
// With 100 placements of 10 by 10 cells, the buffer holds 121 vertices (1452 bytes) and 600
// indices (2400 bytes), while the scene shows 20000 triangles.
GltfFiles gltfAssembly(int placements, int columns, int rows, const QString& bufferUri)
{
    QByteArray buffer;
    const auto append = [&buffer](quint32 bits) {
        const quint32 little = qToLittleEndian(bits);
        buffer.append(reinterpret_cast<const char*>(&little), 4);
    };
    // Zero is a valid start for both bounds, because column 0 has z = 0 in each row.
    float low = 0, high = 0;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            const float z = 0.002f * std::sin(float(c)) * std::cos(float(r));
            low = std::min(low, z);
            high = std::max(high, z);
            for (const float v : {0.001f * float(c), 0.001f * float(r), z}) {
                append(std::bit_cast<quint32>(v));
            }
        }
    }
    // Must be read before the indices are appended, as it is both the length of the position view
    // and the offset of the index view.
    const int positionBytes = int(buffer.size());
    // Each row has one vertex more than it has cells. With 10 columns, vertex (2, 3) is 3 * 11 + 2
    // = 35.
    const auto at = [columns](int c, int r) { return quint32(r * (columns + 1) + c); };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Two triangles share the cell's diagonal and both run counterclockwise seen from
            // above.
            for (const quint32 i : {at(c, r), at(c + 1, r), at(c + 1, r + 1), at(c, r), at(c + 1, r + 1), at(c, r + 1)}) {
                append(i);
            }
        }
    }
    QByteArray children, nodes;
    // Node 0 is the root, so placements count from 1, and their order in nodes must match the
    // numbers in children. Each node's text starts with a comma because the root precedes it.
    for (int n = 1; n <= placements; ++n) {
        children += (n > 1 ? "," : "") + QByteArray::number(n);
        // 64 places to a row, 0.03 apart: n = 65 lands at (0.03, 0.03). The integer division has
        // to happen before the conversion to float. A grid of more than 30 columns or rows is
        // wider than this spacing and overlaps its neighbours.
        nodes += R"(,{"mesh":0,"translation":[)" + sceneNumber(0.03f * float(n % 64)) + "," + sceneNumber(0.03f * float(n / 64)) + ",0]}";
    }
    const QByteArray json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"children":[)" + children
        + "]}" + nodes + R"(],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"buffers":[{"byteLength":)"
        + QByteArray::number(buffer.size()) + R"(,"uri":")" + bufferUri.toUtf8() + R"("}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)"
        + QByteArray::number(positionBytes) + R"(},{"buffer":0,"byteOffset":)" + QByteArray::number(positionBytes)
        + R"(,"byteLength":)" + QByteArray::number(buffer.size() - positionBytes)
        + R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" + QByteArray::number((columns + 1) * (rows + 1))
        + R"(,"type":"VEC3","min":[0,0,)" + sceneNumber(low) + "],\"max\":[" + sceneNumber(0.001f * float(columns)) + ","
        + sceneNumber(0.001f * float(rows)) + "," + sceneNumber(high) + R"(]},{"bufferView":1,"componentType":5125,"count":)"
        + QByteArray::number(columns * rows * 6) + R"(,"type":"SCALAR"}]})";
    return {json, buffer};
}

// Takes the finished unit box and swaps its node for an instance of "n0", which the library nodes
// must define and which lead down to the geometry "#box".
QByteArray colladaDoublingNodes(int depth)
{
    const QByteArray nodes = colladaDoublingLibraryNodes(depth, "#box");
    QByteArray box = colladaBox(1, 1, 1);
    // replace() leaves the text unchanged when the pattern does not occur, so both patterns must
    // match colladaBox exactly for the nesting to get in.
    box.replace("<library_visual_scenes>", "<library_nodes>" + nodes + "</library_nodes><library_visual_scenes>");
    box.replace(R"(<node id="node"><instance_geometry url="#box"/></node>)", R"(<node id="root"><instance_node url="#n0"/></node>)");
    return box;
}

} // namespace brimwell::test
