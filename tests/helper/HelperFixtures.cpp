/*
 * Builds small model files in memory for tests to write to disk or pack into archives. Two tables
 * of points and faces supply the shapes: the tetrahedron goes to both STL writers, the cube to the
 * OBJ and 3MF writers. The 3MF package is assembled as a list of named members and turned into
 * bytes by zipArchive, which relies on the shared archive fixture. The Collada and AMF builders
 * stand apart and produce their XML directly.
 */
#include "HelperFixtures.h"

#include "support/ArchiveFixture.h"
#include <QBuffer>
#include <QtEndian>


#include <array>
#include <memory>
#include <stdexcept>

namespace brimwell::test {

namespace {

using Point = std::array<float, 3>;

const std::array<Point, 4> kTetraPoints = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
// Indices into kTetraPoints, counterclockwise seen from outside. Face 0, 2, 1 lies in the plane z
// = 0 and its normal points down, away from the body. Keep this order when editing, as the STL
// writers store no usable normal.
const std::array<std::array<int, 3>, 4> kTetraFaces = {{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}};

const std::array<Point, 8> kCubePoints = {
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
// Quads with the same outward winding. Each can be cut along the diagonal from its first to its
// third corner, as threeMfCube does.
const std::array<std::array<int, 4>, 6> kCubeFaces = {
    {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};

} // namespace

QByteArray asciiStlTetrahedron(const QByteArray& name, float scale)
{
    QByteArray text = "solid " + name + "\n";
    for (const auto& face : kTetraFaces) {
        text += "  facet normal 0 0 0\n    outer loop\n";
        for (int index : face) {
            const Point& p = kTetraPoints[index];
            text += "      vertex " + QByteArray::number(p[0] * scale) + " " + QByteArray::number(p[1] * scale) + " "
                + QByteArray::number(p[2] * scale) + "\n";
        }
        text += "    endloop\n  endfacet\n";
    }
    text += "endsolid " + name + "\n";
    return text;
}

// The result is 284 bytes: an 80-byte header, a 4-byte count and four records of 50 bytes. Readers
// often tell binary from ASCII STL by this sum, so header and records must keep their exact sizes.
QByteArray binaryStlTetrahedron(float scale)
{
    QByteArray data(80, ' ');
    // The text is exactly 12 characters, so the header stays 80 bytes long. It also avoids
    // starting with "solid", the opening word of ASCII STL.
    data.replace(0, 12, "binary tetra");
    char count[4];
    qToLittleEndian<quint32>(static_cast<quint32>(kTetraFaces.size()), count);
    data.append(count, 4);
    for (const auto& face : kTetraFaces) {
        // The first three floats are the normal, left at zero. Corners follow from index 3: corner
        // 2, axis 1 lands at 3 + 6 + 1 = 10.
        float values[12] = {0, 0, 0};
        for (int corner = 0; corner < 3; ++corner) {
            for (int axis = 0; axis < 3; ++axis) {
                values[3 + corner * 3 + axis] = kTetraPoints[face[corner]][axis] * scale;
            }
        }
        for (float value : values) {
            char bytes[4];
            qToLittleEndian<float>(value, bytes);
            data.append(bytes, 4);
        }
        // The two-byte attribute field completes the record: 12 floats of 4 bytes, plus 2, make
        // 50.
        data.append(2, '\0');
    }
    return data;
}

QByteArray objCube(float size)
{
    QByteArray text = "# cube\no cube\n";
    for (const Point& p : kCubePoints) {
        text += "v " + QByteArray::number(p[0] * size) + " " + QByteArray::number(p[1] * size) + " "
            + QByteArray::number(p[2] * size) + "\n";
    }
    for (const auto& face : kCubeFaces) {
        text += "f";
        for (int index : face) {
            // OBJ counts vertices from 1, so the table's face 0, 3, 2, 1 is written with vertices
            // 1, 4, 3, 2. Faces remain quads.
            text += " " + QByteArray::number(index + 1) + "//1";
        }
        text += "\n";
    }
    return text;
}

QByteArray threeMfCube(const QImage& thumbnail)
{
    QByteArray model = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<model unit=\"millimeter\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">"
                       "<resources><object id=\"1\" type=\"model\"><mesh><vertices>";
    for (const Point& p : kCubePoints) {
        model += "<vertex x=\"" + QByteArray::number(p[0] * 20) + "\" y=\"" + QByteArray::number(p[1] * 20) + "\" z=\""
            + QByteArray::number(p[2] * 20) + "\"/>";
    }
    model += "</vertices><triangles>";
    for (const auto& face : kCubeFaces) {
        // Splits a quad into two triangles that keep its winding: 0, 3, 2, 1 gives 0, 3, 2 and 0,
        // 2, 1. The six faces become 12 triangles.
        for (const auto& triangle : {std::array<int, 3>{face[0], face[1], face[2]}, std::array<int, 3>{face[0], face[2], face[3]}}) {
            model += "<triangle v1=\"" + QByteArray::number(triangle[0]) + "\" v2=\"" + QByteArray::number(triangle[1])
                + "\" v3=\"" + QByteArray::number(triangle[2]) + "\"/>";
        }
    }
    model += "</triangles></mesh></object></resources><build><item objectid=\"1\"/></build></model>";

    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
                      "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>";
    QList<std::pair<QString, QByteArray>> members = {
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
        {"3D/3dmodel.model", model},
    };
    if (!thumbnail.isNull()) {
        rels += "<Relationship Target=\"/Metadata/cover.png\" Id=\"rel1\" "
                "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail\"/>";
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        thumbnail.save(&buffer, "PNG");
        // The member name must equal the relationship's target without its leading slash, or the
        // thumbnail cannot be found.
        members.append({"Metadata/cover.png", png});
        // A plate picture that must lose to the package thumbnail.
        members.append({"Metadata/plate_1.png", pngPicture(8, 8, qRgb(255, 0, 0))});
    }
    rels += "</Relationships>";
    // Added last because the relationships text is complete only after the optional thumbnail, yet
    // placed first in the archive.
    members.prepend({"_rels/.rels", rels});
    return zipArchive(members);
}

QByteArray zipArchive(const QList<std::pair<QString, QByteArray>>& members)
{
    QList<FixtureEntry> entries;
    for (const auto& [name, bytes] : members) {
        entries.push_back(FixtureEntry{name, bytes});
    }
    return fixtureArchiveBytes(FixtureFormat::zip, entries);
}


// Each node refers to the next one twice, so the text grows with depth while the expanded scene
// doubles: depth 3 writes 4 nodes, and n0 expands to 8 copies of the geometry. With depth 0, n0
// holds the geometry itself. The caller supplies the surrounding document and a complete
// geometryUrl, including any "#".
QByteArray colladaDoublingLibraryNodes(int depth, const QByteArray& geometryUrl)
{
    QByteArray nodes;
    for (int k = 0; k < depth; ++k) {
        const QByteArray next = "#n" + QByteArray::number(k + 1);
        nodes += "<node id=\"n" + QByteArray::number(k) + "\"><instance_node url=\"" + next + "\"/><instance_node url=\"" + next
            + "\"/></node>";
    }
    nodes += "<node id=\"n" + QByteArray::number(depth) + "\"><instance_geometry url=\"" + geometryUrl + "\"/></node>";
    return nodes;
}

QByteArray amfTriangle()
{
    // The raw string opens directly with the XML declaration, which must not have anything before
    // it, not even a line break. The triangle is tilted, so it measures 5 along each axis and its
    // bounds are not flat.
    return R"(<?xml version="1.0" encoding="UTF-8"?><amf unit="millimeter"><object id="0"><mesh><vertices>
<vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>
<vertex><coordinates><x>5</x><y>0</y><z>0</z></coordinates></vertex>
<vertex><coordinates><x>0</x><y>5</y><z>5</z></coordinates></vertex>
</vertices><volume><triangle><v1>0</v1><v2>1</v2><v3>2</v3></triangle></volume></mesh></object></amf>)";
}

} // namespace brimwell::test
