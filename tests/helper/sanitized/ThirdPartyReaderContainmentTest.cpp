// The third-party model readers (OpenCASCADE, assimp) fed files made to crash
// them, keep them parsing for ever or make them allocate what the file does
// not hold: each file is refused by a cheap look before reading, or the
// reader's own process ends and the helper answers that the file cannot be
// previewed. The helper's side of this (the looks, the hand-over of the
// reader's model) runs here under the sanitizers.

#include "HelperError.h"
#include "HelperFixtures.h"
#include "modelpreview/ContainedSceneReader.h"
#include "modelpreview/ImportedModelFile.h"
#include "modelpreview/ModelFilePrechecks.h"
#include "modelpreview/ModelNamedFiles.h"
#include "modelpreview/ModelSceneReaders.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace brimwell;
using namespace brimwell::helper;
using namespace brimwell::test;

namespace {

const QString kCannotPreview = QStringLiteral("This file cannot be previewed: ");

QString written(const QString& name, const QByteArray& bytes)
{
    const QString path = testTempFolder() + "/" + name;
    writeFile(path, bytes);
    return path;
}

// The looks at a model in no library, handed what its reader is handed: the
// files it names below its own folder.
std::optional<QString> looksRefusal(const QString& path, const QString& format)
{
    const QString root = QFileInfo(path).absolutePath();
    QSet<QByteArray> readable;
    for (const QString& file : readableNamedFiles(path, format, root)) {
        readable.insert(QFile::encodeName(file));
    }
    return thirdPartyReaderRefusal(path, format, readable, root);
}

QByteArray step(const QByteArray& data)
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t','2026-01-01T00:00:00',(''),(''),'','','');\n"
           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
        + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

QByteArray littleEndian(std::uint32_t v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

QByteArray triangleBuffer()
{
    QByteArray buffer;
    for (const float v : {0.f, 0.f, 0.f, 0.02f, 0.f, 0.f, 0.f, 0.01f, 0.f}) {
        buffer.append(reinterpret_cast<const char*>(&v), 4);
    }
    return buffer;
}

QByteArray gltfJson(const QByteArray& nodes, const QByteArray& buffer, int accessorCount = 3)
{
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":)" + nodes
        + R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"buffers":[)" + buffer
        + R"(],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,"count":)"
        + QByteArray::number(accessorCount) + R"(,"type":"VEC3","min":[0,0,0],"max":[0.02,0.01,0]}]})";
}

// The same triangle in the older form: collections keyed by name, references
// by name, the stride given by the accessor.
QByteArray gltfOneJson(const QByteArray& nodes, const QByteArray& sceneNodes, const QByteArray& bufferUri)
{
    return R"({"asset":{"version":"1.0"},"scene":"s","scenes":{"s":{"nodes":)" + sceneNodes + R"(}},"nodes":)" + nodes
        + R"(,"meshes":{"m":{"primitives":[{"attributes":{"POSITION":"p"},"mode":4}]}},"buffers":{"b":{"byteLength":36,"type":"arraybuffer","uri":")"
        + bufferUri
        + R"("}},"bufferViews":{"v":{"buffer":"b","byteOffset":0,"byteLength":36,"target":34962}},"accessors":{"p":{"bufferView":"v","byteOffset":0,"byteStride":12,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0.02,0.01,0]}}})";
}

QByteArray inlineTriangle()
{
    return "data:application/octet-stream;base64," + triangleBuffer().toBase64();
}

// Older-form nodes a0/b0 ... a<depth>/b<depth>: both nodes of each level hold
// both of the next, so the last level is reached 2^depth times.
QByteArray gltfOneSharedNodes(int depth)
{
    QByteArray nodes = "{";
    for (int k = 0; k < depth; ++k) {
        const QByteArray next = QByteArray::number(k + 1);
        const QByteArray children = R"({"children":["a)" + next + R"(","b)" + next + R"("]})";
        nodes += "\"a" + QByteArray::number(k) + "\":" + children + ",\"b" + QByteArray::number(k) + "\":" + children + ",";
    }
    return nodes + "\"a" + QByteArray::number(depth) + R"(":{"meshes":["m"]},"b)" + QByteArray::number(depth) + R"(":{"meshes":["m"]}})";
}

QByteArray inlineBuffer(int claimedLength = 36)
{
    return R"({"byteLength":)" + QByteArray::number(claimedLength) + R"(,"uri":"data:application/octet-stream;base64,)"
        + triangleBuffer().toBase64() + R"("})";
}

// A GLB of one JSON chunk and one binary chunk; `jsonLength` and
// `totalLength` replace the true lengths when given.
QByteArray glb(const QByteArray& json, const QByteArray& binary, std::optional<std::uint32_t> jsonLength = std::nullopt,
               std::optional<std::uint32_t> totalLength = std::nullopt)
{
    QByteArray paddedJson = json;
    while (paddedJson.size() % 4 != 0) {
        paddedJson.append(' ');
    }
    QByteArray body = littleEndian(jsonLength.value_or(std::uint32_t(paddedJson.size()))) + "JSON" + paddedJson;
    body += littleEndian(std::uint32_t(binary.size())) + QByteArray("BIN\0", 4) + binary;
    return "glTF" + littleEndian(2) + littleEndian(totalLength.value_or(std::uint32_t(12 + body.size()))) + body;
}

QByteArray glbTriangle()
{
    return glb(gltfJson("[{\"mesh\":0}]", R"({"byteLength":36})"), triangleBuffer());
}

// A chain of nodes, each the only child of the one before.
QByteArray nodeChain(int length)
{
    QByteArray nodes = "[";
    for (int n = 0; n < length; ++n) {
        nodes += n + 1 < length ? "{\"children\":[" + QByteArray::number(n + 1) + "]}," : QByteArray("{\"mesh\":0}");
    }
    return nodes + "]";
}

QByteArray plyTetrahedron(const QByteArray& vertexCount = "4")
{
    return "ply\nformat ascii 1.0\nelement vertex " + vertexCount
        + "\nproperty float x\nproperty float y\nproperty float z\n"
          "element face 4\nproperty list uchar int vertex_indices\nend_header\n"
          "0 0 0\n10 0 0\n0 10 0\n0 0 10\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";
}

QByteArray collada(const QByteArray& libraryNodes, const QByteArray& sceneNodes)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="pa" count="9">0 0 0 10 0 0 0 10 0</float_array>
<technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_nodes>)" + libraryNodes
        + R"(</library_nodes>
<library_visual_scenes><visual_scene id="s">)"
        + sceneNodes + R"(</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene>
</COLLADA>)";
}

QByteArray nestedColladaElements(int depth)
{
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<node>";
        close += "</node>";
    }
    return collada("", open + "<instance_geometry url=\"#g\"/>" + close);
}

// Library nodes of which node k places node k+1 twice, `depth` levels down
// to the triangle, and a scene node that places the first.
QByteArray colladaDoubling(int depth)
{
    return collada(colladaDoublingLibraryNodes(depth, "#g"), R"(<node id="root"><instance_node url="#n0"/></node>)");
}

// The same doubling, its nodes in the scene itself and placed by name: each
// node is placed once where it stands and twice more by the one before.
QByteArray colladaDoublingByName(int depth)
{
    QByteArray nodes = colladaDoublingLibraryNodes(depth, "#g");
    nodes.replace("<node id=\"n", "<node name=\"N").replace("url=\"#n", "url=\"#N");
    return collada("", R"(<node id="root"><instance_node url="#N0"/></node>)" + nodes);
}

// The same file with a document type that declares the entity k, written
// into every node id and reference: a parser that expands it (id "n0W",
// reference "n1&k;") matches no reference, one that keeps it as written
// matches each.
QByteArray colladaWithDeclaredEntity(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QRegularExpression(R"re((<node id="[^"]+)")re"), R"re(\1&k;")re");
    text.replace(QRegularExpression(R"re((<instance_node url="#[^"]+)")re"), R"re(\1&amp;k;")re");
    text.replace(QStringLiteral("<COLLADA "), QStringLiteral("<!DOCTYPE COLLADA [<!ENTITY k \"W\">]>\n<COLLADA "));
    return text.toUtf8();
}

// One node of `children` triangle nodes, which the scene lists as its root
// `listings` times.
QByteArray gltfRootListed(int children, int listings)
{
    QByteArray nodes = "[{\"children\":[";
    for (int c = 1; c <= children; ++c) {
        nodes += QByteArray::number(c) + (c < children ? "," : "]}");
    }
    nodes += QByteArray(",{\"mesh\":0}").repeated(children) + "]";
    const QByteArray roots = "[" + QByteArray("0,").repeated(listings - 1) + "0]";
    return gltfJson(nodes, inlineBuffer()).replace(R"("scenes":[{"nodes":[0]}])", R"("scenes":[{"nodes":)" + roots + "}]");
}

struct Crafted {
    const char* what;
    const char* fileName;
    const char* format;
    QByteArray bytes;
    const char* refusal; // part of the reason the look gives
};

std::vector<Crafted> craftedFiles()
{
    QByteArray longList = "#1=CARTESIAN_POINT('',(";
    longList.reserve(6'100'000);
    for (int i = 0; i < 2'000'000; ++i) {
        longList += "0.,";
    }
    longList += "0.));\n";
    const QByteArray deep = "#1=CARTESIAN_POINT(''," + QByteArray(20000, '(') + QByteArray(20000, ')') + ");\n";
    return {
        {"STEP parentheses nested 20,000 deep", "deep.step", "STEP", step(deep), "nest deeper"},
        {"STEP list of 2,000,000 items", "long.stp", "STP", step(longList), "more than"},
        {"GLB whose JSON length runs past the file", "json-length.glb", "GLB",
         glb(gltfJson("[{\"mesh\":0}]", R"({"byteLength":36})"), triangleBuffer(), 0xF0000000u), "chunk gives a length"},
        {"GLB whose total length is larger than the file", "total-length.glb", "GLB",
         glb(gltfJson("[{\"mesh\":0}]", R"({"byteLength":36})"), triangleBuffer(), std::nullopt, 0x7FFFFFF0u), "header gives a length"},
        {"GLB buffer longer than its binary chunk", "buffer-length.glb", "GLB",
         glb(gltfJson("[{\"mesh\":0}]", R"({"byteLength":1000000000})"), triangleBuffer()), "buffer 0 claims"},
        {"glTF accessor reading past its view", "accessor.gltf", "GLTF", gltfJson("[{\"mesh\":0}]", inlineBuffer(), 300000000),
         "accessor 0 reads past"},
        {"glTF node chain of 100,000", "chain.gltf", "GLTF", gltfJson(nodeChain(100000), inlineBuffer()), "deeper than"},
        {"glTF nodes that are each other's child", "cycle.gltf", "GLTF",
         gltfJson(R"([{"children":[1],"mesh":0},{"children":[0]}])", inlineBuffer()), "circle"},
        {"COLLADA node that instances itself through another", "cycle.dae", "DAE",
         collada(R"(<node id="a"><instance_node url="#b"/></node><node id="b"><instance_node url="#a"/></node>)",
                 R"(<node id="root"><instance_node url="#a"/><instance_geometry url="#g"/></node>)"),
         "contains itself"},
        {"COLLADA node that instances itself by name", "named-cycle.dae", "DAE",
         collada("", R"(<node id="root" name="r"><node name="a"><instance_node url="#a"/></node></node>)"), "contains itself"},
        {"COLLADA elements nested 5,000 deep", "deep.dae", "DAE", nestedColladaElements(5000), "nest deeper"},
        // Each node placed twice: 2^18 triangles from 2 KB, its nodes named only 19 times.
        {"COLLADA nodes each placing the next twice, 18 deep", "doubling.dae", "DAE", colladaDoubling(18), "placed more than"},
        {"COLLADA nodes placed by name, each placing the next twice, 18 deep", "doubling-by-name.dae", "DAE",
         colladaDoublingByName(18), "placed more than"},
        {"COLLADA scene placing the doubling nodes itself", "scene-places.dae", "DAE",
         collada(colladaDoublingLibraryNodes(18, "#g"), R"(<instance_node url="#n0"/>)"), "placed more than"},
        // An entity the reader leaves as text once ended the look before the nodes.
        {"COLLADA doubling nodes behind an undeclared entity", "entity.dae", "DAE",
         colladaDoubling(18).replace("<library_geometries>", "<asset><contributor><author>&nbsp;</author></contributor></asset><library_geometries>"),
         "cannot be read past line"},
        {"glTF 1.0 buffer outside the model's folder", "Models/escape.gltf", "GLTF",
         gltfOneJson(R"({"n":{"meshes":["m"]}})", R"(["n"])", "../outside.bin"), "buffer 0 claims"},
        {"glTF 1.0 accessor whose own stride reads past its view", "stride1.gltf", "GLTF",
         gltfOneJson(R"({"n":{"meshes":["m"]}})", R"(["n"])", inlineTriangle()).replace(R"("byteStride":12)", R"("byteStride":240)"),
         "accessor 0 reads past"},
        {"glTF 1.0 nodes shared down 40 levels", "shared.gltf", "GLTF", gltfOneJson(gltfOneSharedNodes(40), R"(["a0"])", inlineTriangle()),
         "reached twice"},
        {"glTF 1.0 nodes that are each other's child", "cycle1.gltf", "GLTF",
         gltfOneJson(R"({"a":{"children":["b"],"meshes":["m"]},"b":{"children":["a"]}})", R"(["a"])", inlineTriangle()), "circle"},
        {"glTF 1.0 node naming a child that is not there", "missing.gltf", "GLTF",
         gltfOneJson(R"({"a":{"children":["nowhere"],"meshes":["m"]}})", R"(["a"])", inlineTriangle()), "does not exist"},
        // A key written twice: Qt's parser keeps the last, the reader's the first.
        {"glTF buffers given twice, the first naming a file outside the model's folder", "Models/buffers-twice.gltf", "GLTF",
         gltfJson("[{\"mesh\":0}]", inlineBuffer()).replace(R"("buffers":[)", R"("buffers":[{"byteLength":36,"uri":"../outside.bin"}],"buffers":[)"),
         "gives the key \"buffers\" twice"},
        {"GLB accessor count given twice, once in escapes", "count-twice.glb", "GLB",
         glb(gltfJson("[{\"mesh\":0}]", R"({"byteLength":36})").replace(R"("count":)", R"("c\u006fu\u006Et":300000000,"count":)"),
             triangleBuffer()),
         "gives the key \"count\" twice"},
        {"glTF 1.0 nodes given twice, the first shared down 40 levels", "nodes-twice.gltf", "GLTF",
         gltfOneJson(R"({"a0":{"meshes":["m"]}})", R"(["a0"])", inlineTriangle())
             .replace(R"(}},"nodes":)", R"(}},"nodes":)" + gltfOneSharedNodes(40) + R"(,"nodes":)"),
         "gives the key \"nodes\" twice"},
        {"glTF scene listing a node of 1,000 children 200,000 times", "roots.gltf", "GLTF", gltfRootListed(1000, 200000),
         "node 0 is reached twice"},
        {"glTF scene listing each node of a chain as a root", "chain-roots.gltf", "GLTF",
         gltfJson(nodeChain(10), inlineBuffer()).replace(R"("scenes":[{"nodes":[0]}])", R"("scenes":[{"nodes":[0,1,2,3,4,5,6,7,8,9]}])"),
         "node 1 is reached twice"},
        // An entity this look expands and the reader keeps as written.
        {"COLLADA doubling nodes whose ids hold a declared entity", "declared-entity.dae", "DAE",
         colladaWithDeclaredEntity(colladaDoubling(30)), "document type with declarations"},
        {"COLLADA node placing itself through a declared entity", "declared-entity-cycle.dae", "DAE",
         colladaWithDeclaredEntity(collada("", R"(<node id="r"><instance_node url="#r"/><instance_geometry url="#g"/></node>)")),
         "document type with declarations"},
        {"AMF declaring an entity", "declared-entity.amf", "AMF",
         amfTriangle().replace("<amf ", "<!DOCTYPE amf [<!ENTITY k \"0\">]><amf "), "document type with declarations"},
        {"PLY announcing four billion vertices", "huge.ply", "PLY", plyTetrahedron("4000000000"), "announces"},
        // One letter changed: the reader looked for the header's end until its time limit.
        {"PLY whose end_header line is damaged", "damaged.ply", "PLY", plyTetrahedron().replace("end_header", "end_heaher"),
         "header does not end"},
        {"PLY whose header runs past 64 KiB", "long-header.ply", "PLY",
         plyTetrahedron().replace("end_header", QByteArray("comment padding\n").repeated(5000) + "end_header"), "header does not end"},
    };
}

} // namespace

TEST(ThirdPartyReaderContainment, CraftedFilesAreRefusedBeforeAnyReaderSeesThem)
{
    // What the escaping buffer names: a file beside the model's folder.
    writeFile(testTempFolder() + "/outside.bin", triangleBuffer());
    for (const Crafted& crafted : craftedFiles()) {
        SCOPED_TRACE(crafted.what);
        const QString path = written(crafted.fileName, crafted.bytes);
        const std::optional<QString> refusal = looksRefusal(path, crafted.format);
        if (!refusal) {
            ADD_FAILURE() << "passed the looks"; // and is not handed to a reader
            continue;
        }
        EXPECT_TRUE(refusal->contains(QLatin1String(crafted.refusal))) << refusal->toStdString();
        try {
            readModelForScene(path, crafted.format, QStringLiteral("High"));
            ADD_FAILURE() << "read";
        } catch (const HelperError& error) {
            // The reader's process looks again, and refuses for the same kind of reason.
            EXPECT_TRUE(error.message().startsWith(kCannotPreview)) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(QLatin1String(crafted.refusal))) << error.message().toStdString();
        }
    }
}

TEST(ThirdPartyReaderContainment, WholeFilesPassTheLooksAndAreRead)
{
    const struct {
        const char* fileName;
        const char* format;
        QByteArray bytes;
    } files[] = {
        {"triangle.gltf", "GLTF", gltfJson("[{\"mesh\":0}]", inlineBuffer())},
        {"triangle.glb", "GLB", glbTriangle()},
        {"chain.gltf", "GLTF", gltfJson(nodeChain(20), inlineBuffer())},
        {"tetra.ply", "PLY", plyTetrahedron()},
        {"triangle.dae", "DAE", collada(R"(<node id="a"><instance_geometry url="#g"/></node>)", R"(<node id="r"><instance_node url="#a"/></node>)")},
        {"doubling.dae", "DAE", colladaDoubling(5)},
        {"triangle1.gltf", "GLTF", gltfOneJson(R"({"n":{"meshes":["m"]}})", R"(["n"])", inlineTriangle())},
        {"shared1.gltf", "GLTF", gltfOneJson(gltfOneSharedNodes(0), R"(["a0","b0"])", inlineTriangle())},
        {"by-name.dae", "DAE", colladaDoublingByName(4)},
        // Two scenes may share their nodes; the reader reads one.
        {"two-scenes.gltf", "GLTF", gltfJson("[{\"mesh\":0}]", inlineBuffer()).replace(R"("scenes":[{"nodes":[0]}])", R"("scenes":[{"nodes":[0]},{"nodes":[0]}])")},
        // A document type that names an outside definition declares nothing here.
        {"doctype.dae", "DAE",
         collada(R"(<node id="a"><instance_geometry url="#g"/></node>)", R"(<node id="r"><instance_node url="#a"/></node>)")
             .replace("<COLLADA ", "<!DOCTYPE COLLADA SYSTEM \"collada.dtd\">\n<COLLADA ")},
        {"triangle.amf", "AMF", amfTriangle()},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.fileName);
        const QString path = written(file.fileName, file.bytes);
        EXPECT_FALSE(looksRefusal(path, file.format).has_value());
        const ImportedModel model = readModelForScene(path, file.format, QStringLiteral("High"));
        ASSERT_FALSE(model.meshes.empty());
        ASSERT_FALSE(model.instances.empty());
        EXPECT_FALSE(model.meshes[model.instances.front().mesh].positions.empty());
    }
    // A node placed twice is two placements, each drawn.
    EXPECT_EQ(readModelForScene(testTempFolder() + "/doubling.dae", "DAE", QStringLiteral("High")).instances.size(), 32u);
    // Placed by name: each node once where it stands and twice for each
    // placement of the one before, the first once more by the root: 2, 5,
    // 11, 23, 47.
    EXPECT_EQ(readModelForScene(testTempFolder() + "/by-name.dae", "DAE", QStringLiteral("High")).instances.size(), 47u);
    // Strings and comments hide parentheses and commas from the STEP look.
    const QString quoted = written("quoted.step", step("/* (((((( */ #1=PRODUCT('it''s ((((((((','" + QByteArray(300000, ',') + "','',());\n"));
    EXPECT_FALSE(looksRefusal(quoted, "STEP").has_value());
}

TEST(ThirdPartyReaderContainment, ACrashOrALimitInTheReaderBecomesTheAnswer)
{
    const QString path = written("tetra.ply", plyTetrahedron());
    const struct {
        const char* fault;
        const char* reason;
    } cases[] = {
        {"segv", "the PLY reader crashed on it"},
        {"abort", "the PLY reader crashed on it"},
        {"spin", "seconds of processor time"},
        {"allocate", "needs more memory than a preview may take"},
    };
    SceneReaderLimits limits;
    limits.addressSpaceBytes = 1ULL << 30;
    limits.cpuSeconds = 1;
    limits.wallSeconds = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        qputenv("BRIMWELL_SCENE_READER_FAULT", c.fault);
        try {
            readModelInChildProcess(path, "PLY", "High", limits);
            ADD_FAILURE() << "read";
        } catch (const HelperError& error) {
            EXPECT_TRUE(error.message().startsWith(kCannotPreview)) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(QLatin1String(c.reason))) << error.message().toStdString();
        }
    }
    qunsetenv("BRIMWELL_SCENE_READER_FAULT");
    EXPECT_EQ(readModelInChildProcess(path, "PLY", "High", limits).meshes.size(), 1u);
}

TEST(ThirdPartyReaderContainment, AReaderOutOfMemoryIsRefusedInTheWordsOfTheOthers)
{
    // A binary PLY announcing as many vertices as it has bytes (which the look
    // lets through): the reader sets aside room for all of them at once, more
    // than its limit, and keeps the failed allocation as its own error text.
    const QByteArray corners = QByteArray("\0\0\x80\x3f\0\0\0\x40\0\0\x40\x40", 12).repeated(2'700'000); // (1, 2, 3)
    const QString path = written("announcing.ply", "ply\nformat binary_little_endian 1.0\nelement vertex " + QByteArray::number(corners.size())
                                                        + "\nproperty float x\nproperty float y\nproperty float z\nend_header\n" + corners);
    SceneReaderLimits limits;
    limits.addressSpaceBytes = 256ULL << 20;
    try {
        readModelInChildProcess(path, "PLY", "High", limits);
        ADD_FAILURE() << "read";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.message(), kCannotPreview + "reading it needs more memory than a preview may take.");
    }
}

TEST(ThirdPartyReaderContainment, ContentThatRanIntoTheTimeLimitIsNotReadAgain)
{
    const QString path = written("slow.ply", plyTetrahedron());
    const QString other = written("other.ply", plyTetrahedron() + "\n");
    SceneReaderLimits limits;
    limits.cpuSeconds = 1;
    limits.wallSeconds = 30;
    const auto refusal = [&limits](const QString& file) -> QString {
        try {
            readModelForScene(file, "PLY", "High", limits);
        } catch (const HelperError& error) {
            return error.message();
        }
        return {};
    };
    qputenv("BRIMWELL_SCENE_READER_FAULT", "spin");
    const QString stopped = refusal(path);
    qunsetenv("BRIMWELL_SCENE_READER_FAULT");
    EXPECT_EQ(stopped, kCannotPreview + "reading it took more than 1 seconds of processor time.");

    // The same content, even under another name, is refused at once as it was
    // then; other content, and the same file once it changed, are read.
    EXPECT_EQ(refusal(path), stopped);
    EXPECT_EQ(refusal(written("copy.ply", plyTetrahedron())), stopped);
    EXPECT_EQ(refusal(other), QString());
    writeFile(path, plyTetrahedron() + "\n\n");
    EXPECT_EQ(refusal(path), QString());
    // Another kind of failure is not remembered.
    qputenv("BRIMWELL_SCENE_READER_FAULT", "segv");
    EXPECT_TRUE(refusal(other).contains("crashed"));
    qunsetenv("BRIMWELL_SCENE_READER_FAULT");
    EXPECT_EQ(refusal(other), QString());
}

TEST(ThirdPartyReaderContainment, DamagedFilesGiveAModelOrAReasonNeverADeadHelper)
{
    std::mt19937 random(28);
    const struct {
        const char* fileName;
        const char* format;
        QByteArray bytes;
    } seeds[] = {
        {"m.ply", "PLY", plyTetrahedron()},
        {"m.glb", "GLB", glbTriangle()},
        {"m.dae", "DAE", collada(R"(<node id="a"><instance_geometry url="#g"/></node>)", R"(<node id="r"><instance_node url="#a"/></node>)")},
        // Reference cycles through a mapped item and a vertex that is its own point.
        {"m.step", "STEP",
         step("#1=MAPPED_ITEM('',#2,#3);\n#2=REPRESENTATION_MAP(#3,#4);\n#3=AXIS2_PLACEMENT_3D('',#5,$,$);\n"
              "#4=SHAPE_REPRESENTATION('',(#1,#3),#6);\n#5=CARTESIAN_POINT('',(0.,0.,0.));\n#7=VERTEX_POINT('',#7);\n"
              "#6=(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT(()) REPRESENTATION_CONTEXT('',''));\n")},
    };
    // Tight limits: a damaged file that keeps a reader busy is stopped soon.
    SceneReaderLimits limits;
    limits.cpuSeconds = 3;
    limits.wallSeconds = 20;
    int answered = 0;
    for (const auto& seed : seeds) {
        for (int round = 0; round < 12; ++round) {
            QByteArray bytes = seed.bytes;
            if (round > 0) {
                for (int edit = 0; edit < 1 + int(random() % 6); ++edit) {
                    const qsizetype at = qsizetype(random() % quint32(bytes.size()));
                    bytes[at] = char(random());
                }
            }
            const QString path = written(seed.fileName, bytes);
            try {
                readModelInChildProcess(path, seed.format, QStringLiteral("High"), limits);
            } catch (const HelperError& error) {
                EXPECT_FALSE(error.message().isEmpty());
            }
            ++answered;
        }
    }
    EXPECT_EQ(answered, 48);
}

TEST(ThirdPartyReaderContainment, TheReadersModelFileIsCheckedBeforeItIsTrusted)
{
    ImportedModel model;
    model.declaredUnit = QStringLiteral("2.54");
    ImportedMesh mesh;
    mesh.name = QStringLiteral("part");
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.indices = {0, 1, 2};
    mesh.color = PreviewSceneColor{0.5f, 0.25f, 1.0f};
    mesh.triangleColors = {0xff112233u};
    model.meshes.push_back(mesh);
    model.instances.push_back(ImportedInstance{0, QStringLiteral("one"), 0, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}});
    model.plates.push_back(PreviewScenePlate{3, QStringLiteral("Plate")});
    model.declaredPlateInstanceCounts = {1};
    const QString path = testTempFolder() + "/model";
    writeImportedModelFile(path, model);
    const ImportedModel back = readImportedModelFile(path);
    EXPECT_EQ(back.declaredUnit, model.declaredUnit);
    ASSERT_EQ(back.meshes.size(), 1u);
    EXPECT_EQ(back.meshes[0].positions, mesh.positions);
    EXPECT_EQ(back.meshes[0].indices, mesh.indices);
    EXPECT_EQ(back.meshes[0].color, mesh.color);
    EXPECT_EQ(back.meshes[0].triangleColors, mesh.triangleColors);
    EXPECT_EQ(back.instances[0].transform, model.instances[0].transform);
    EXPECT_EQ(back.plates, model.plates);
    EXPECT_EQ(back.declaredPlateInstanceCounts, model.declaredPlateInstanceCounts);

    // Cut anywhere, or with a count that lies, the file is refused.
    const QByteArray whole = readFile(path);
    for (qsizetype length = 0; length < whole.size(); ++length) {
        writeFile(path, whole.left(length));
        EXPECT_THROW(readImportedModelFile(path), HelperError) << length;
    }
    QByteArray lying = whole;
    const std::uint64_t huge = 1ULL << 60;
    // Magic, unit, mesh count, the first mesh's name, colour flag and colour:
    // then its position count.
    std::memcpy(lying.data() + 8 + (4 + 4) + 4 + (4 + 4) + 1 + 12, &huge, 8);
    writeFile(path, lying);
    EXPECT_THROW(readImportedModelFile(path), HelperError);
}
