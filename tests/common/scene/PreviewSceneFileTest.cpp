// The scene file is the contract between the helper that writes it and the
// preview runtime that draws it: what is written comes back unchanged, and a
// file that does not hold together is refused with a reason, before anything
// could be drawn from it.

#include "PreviewSceneSamples.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace brimwell {
namespace {

// Compares the layout and each array exactly, floats included, so a value altered by rounding on
// its way through the file fails. The checks are EXPECT, not ASSERT, so one run reports each part
// that differs.
void expectSameScene(const PreviewScene& actual, const PreviewScene& expected)
{
    EXPECT_EQ(actual.layout, expected.layout);
    EXPECT_EQ(actual.positions, expected.positions);
    EXPECT_EQ(actual.normals, expected.normals);
    EXPECT_EQ(actual.indices, expected.indices);
    EXPECT_EQ(actual.linePositions, expected.linePositions);
}

TEST(PreviewSceneFile, WhatIsWrittenReadsBackUnchanged)
{
    // The sample is taken through memory first and then through a file. The file must hold the
    // very bytes encodePreviewScene returns, so the two ways of writing cannot drift apart.
    const PreviewScene scene = test::sampleScene();
    const QByteArray bytes = encodePreviewScene(scene.layout, scene.arrays());
    expectSameScene(decodePreviewScene(bytes), scene);

    const QString path = test::testTempFolder() + QStringLiteral("/sample.bwscene");
    writePreviewSceneFile(path, scene.layout, scene.arrays());
    EXPECT_EQ(test::readFile(path), bytes);
    expectSameScene(readPreviewSceneFile(path), scene);
}

TEST(PreviewSceneFile, ArraysStartAlignedAfterTheHeader)
{
    const PreviewScene scene = test::sampleScene();
    const QByteArray bytes = encodePreviewScene(scene.layout, scene.arrays());
    // An ASSERT, because splitSceneFile reads the header length at byte 8 without looking at what
    // stands before it.
    ASSERT_TRUE(bytes.startsWith("BWSCENE1"));
    const test::SceneFileParts parts = test::splitSceneFile(bytes);
    EXPECT_EQ(parts.header.value(QStringLiteral("vertexCount")).toInt(), 10);
    EXPECT_EQ(parts.header.value(QStringLiteral("indexCount")).toInt(), 12);
    EXPECT_EQ(parts.header.value(QStringLiteral("lineVertexCount")).toInt(), 6);
    // 10 vertices give 30 position and 30 normal floats, then come 12 indices and 6 line vertices
    // of 3 floats: 90 values, 360 bytes. splitSceneFile looks for the arrays at the next multiple
    // of four, so arrays placed straight after a header of uneven length would come out short
    // here.
    EXPECT_EQ(parts.arrays.size(), (30 + 30 + 12 + 18) * 4);
    EXPECT_EQ((bytes.size() - parts.arrays.size()) % 4, 0);
}

TEST(PreviewSceneFile, EmptySceneRoundTrips)
{
    // No meshes, instances or lines: every count is zero and the arrays take no bytes. The bounds
    // are computed first, as for any scene, because the layout is part of what is compared.
    PreviewScene empty;
    computePreviewSceneBounds(empty.layout, empty.arrays());
    expectSameScene(decodePreviewScene(encodePreviewScene(empty.layout, empty.arrays())), empty);
}

TEST(PreviewSceneFile, BoundsFollowInstanceTransformsAndLines)
{
    // The turned instance maps (x, y) to (-y, x): vertex (10, 10) of mesh 0 lands on (-10, 10) and
    // vertex (21, 0) on (0, 21), which gives the lowest x and the highest y. The moved instance
    // takes (1, 0, 5) to (101, 0, 5), which gives the highest x and z.
    const PreviewScene scene = test::sampleScene();
    // The first instance spans x 0..21, y 0..10; the moved one sits at x 100..101,
    // z 5; the quarter-turned copy of mesh 0 reaches x -10 and y 21.
    EXPECT_EQ(scene.layout.boundsMin, (PreviewSceneVector{-10, 0, 0}));
    EXPECT_EQ(scene.layout.boundsMax, (PreviewSceneVector{101, 21, 5}));
}

// Each case damages a valid file in one way; the reader must refuse it and
// say why.
struct Damage {
    // Shown through SCOPED_TRACE, so a failure in the long table names its case.
    const char* name;
    // Header and arrays come apart so that a case can change one alone, or both in step when the
    // sizes must still agree for a later check to be reached.
    std::function<void(QJsonObject& header, QByteArray& arrays)> apply;
    // A part of the reader's message, compared without regard to case. It ties each case to its
    // own check, since a refusal for another reason fails the test.
    const char* expectedText;
};

// Returns a copy, so changing the result leaves the header as it was until setElement puts it
// back. A missing list or position gives an empty object.
QJsonObject element(const QJsonObject& header, const char* list, int i)
{
    return header.value(QLatin1String(list)).toArray().at(i).toObject();
}

// Qt's JSON containers hand out copies of nested values, so the list is taken out, changed and
// inserted again under the same key. The position must already exist in the list.
void setElement(QJsonObject& header, const char* list, int i, const QJsonObject& value)
{
    QJsonArray array = header.value(QLatin1String(list)).toArray();
    array.replace(i, value);
    header.insert(QLatin1String(list), array);
}

// Joins element and setElement around a callback that edits the object by reference, which keeps
// each case in the table to the one member it damages.
template <typename Change>
void changeElement(QJsonObject& header, const char* list, int i, Change change)
{
    QJsonObject object = element(header, list, i);
    change(object);
    setElement(header, list, i, object);
}

// Overwrites one value in place and leaves the size alone, so the reader's size check still passes
// and its check of the values is reached. The position counts floats from the start of the
// positions and is not checked here.
void putFloat(QByteArray& arrays, qsizetype floatIndex, float value)
{
    std::memcpy(arrays.data() + floatIndex * 4, &value, 4);
}

// The index array of the sample starts after 30 position and 30 normal floats, hence the 60. This
// offset fits only sampleScene with its normals stored per vertex: index 10 lies at byte (60 + 10)
// * 4 = 280.
void putIndex(QByteArray& arrays, qsizetype index, std::uint32_t value)
{
    std::memcpy(arrays.data() + (60 + index) * 4, &value, 4);
}

TEST(PreviewSceneFile, DamagedFilesAreRefusedWithTheirReason)
{
    // The numbers in the cases rest on sampleScene. With 11 vertices the header asks for 33 + 33 +
    // 12 + 18 values, 384 bytes where 360 exist; with 9 it asks for 336. Index 10 belongs to mesh
    // 1, whose vertices are 7..9, so vertex 3 is in the file and still wrong for it. A first index
    // of 4294967295 plus 3 would wrap to 2 in 32 bits and seem to fit.
    const std::vector<Damage> cases = {
        {"last byte missing", [](QJsonObject&, QByteArray& a) { a.chop(1); }, "truncated"},
        {"index array missing", [](QJsonObject&, QByteArray& a) { a.truncate(60 * 4); }, "truncated"},
        {"extra bytes", [](QJsonObject&, QByteArray& a) { a.append("xxxx"); }, "longer than"},
        {"vertex count one too high", [](QJsonObject& h, QByteArray&) { h.insert("vertexCount", 11); }, "truncated"},
        {"vertex count one too low", [](QJsonObject& h, QByteArray&) { h.insert("vertexCount", 9); }, "longer than"},
        {"huge vertex count", [](QJsonObject& h, QByteArray&) { h.insert("vertexCount", 4294967295.0); }, "truncated"},
        {"count past 32 bits", [](QJsonObject& h, QByteArray&) { h.insert("indexCount", 4294967296.0); }, "out of range"},
        {"negative count", [](QJsonObject& h, QByteArray&) { h.insert("lineVertexCount", -6); }, "out of range"},
        {"fractional count", [](QJsonObject& h, QByteArray&) { h.insert("indexCount", 12.5); }, "indexCount"},
        {"index past its mesh", [](QJsonObject&, QByteArray& a) { putIndex(a, 10, 3); }, "index outside"},
        {"index past every vertex", [](QJsonObject&, QByteArray& a) { putIndex(a, 2, 0xffffffffu); }, "index outside"},
        {"mesh vertices past the end",
         [](QJsonObject& h, QByteArray&) { changeElement(h, "meshes", 1, [](QJsonObject& m) { m.insert("vertexCount", 4); }); },
         "names vertices"},
        {"mesh indices past the end",
         [](QJsonObject& h, QByteArray&) { changeElement(h, "meshes", 1, [](QJsonObject& m) { m.insert("firstIndex", 4294967295.0); }); },
         "names indices"},
        {"body leaves a gap",
         [](QJsonObject& h, QByteArray&) {
             // Mesh 0 holds indices 0..8 in two bodies, 0..5 and 6..8. Without the second, the
             // last triangle belongs to no body.
             changeElement(h, "meshes", 0, [](QJsonObject& m) {
                 QJsonArray bodies = m.value("bodies").toArray();
                 bodies.removeAt(1);
                 m.insert("bodies", bodies);
             });
         },
         "do not cover"},
        {"body splits a triangle",
         [](QJsonObject& h, QByteArray&) {
             changeElement(h, "meshes", 0, [](QJsonObject& m) {
                 QJsonArray bodies = m.value("bodies").toArray();
                 QJsonObject first = bodies.at(0).toObject();
                 // Five indices are one triangle and two corners of the next, so the body's end
                 // falls inside a triangle.
                 first.insert("indexCount", 5);
                 bodies.replace(0, first);
                 m.insert("bodies", bodies);
             });
         },
         "do not split"},
        {"colour out of range",
         [](QJsonObject& h, QByteArray&) {
             changeElement(h, "meshes", 1, [](QJsonObject& m) {
                 // The range stays right, three indices from 9, because a body counts from the
                 // start of the file's index array and not from its mesh. Only the red value of 2
                 // is wrong, so the refusal must come from the colour.
                 m.insert("bodies", QJsonArray{QJsonObject{{"firstIndex", 9}, {"indexCount", 3}, {"color", QJsonArray{2, 0, 0}}}});
             });
         },
         "colour"},
        {"instance of a missing mesh",
         [](QJsonObject& h, QByteArray&) { changeElement(h, "instances", 2, [](QJsonObject& i) { i.insert("mesh", 2); }); },
         "names mesh 2"},
        {"instance on a missing plate",
         [](QJsonObject& h, QByteArray&) { changeElement(h, "instances", 0, [](QJsonObject& i) { i.insert("plate", 7); }); },
         "names plate 7"},
        {"transform of fifteen numbers",
         [](QJsonObject& h, QByteArray&) {
             changeElement(h, "instances", 0, [](QJsonObject& i) {
                 QJsonArray t = i.value("transform").toArray();
                 // The last number goes, so the other fifteen keep their places and only the
                 // length is wrong.
                 t.removeLast();
                 i.insert("transform", t);
             });
         },
         "16 numbers"},
        {"transform too large for float",
         [](QJsonObject& h, QByteArray&) {
             changeElement(h, "instances", 0, [](QJsonObject& i) {
                 QJsonArray t = i.value("transform").toArray();
                 // 1e300 is finite as the double that JSON gives, but beyond the range of float.
                 // The check therefore has to hold for the value after narrowing, or an infinity
                 // would reach the scene.
                 t.replace(12, 1e300);
                 i.insert("transform", t);
             });
         },
         "not a finite number"},
        {"position not a number",
         [](QJsonObject&, QByteArray& a) { putFloat(a, 4, std::numeric_limits<float>::quiet_NaN()); }, "not a finite"},
        {"normal infinite",
         [](QJsonObject&, QByteArray& a) { putFloat(a, 30, std::numeric_limits<float>::infinity()); }, "not a finite"},
        {"layers overlap",
         [](QJsonObject& h, QByteArray&) { changeElement(h, "layers", 1, [](QJsonObject& l) { l.insert("firstLineVertex", 2); }); },
         "does not follow"},
        {"layers short of the lines",
         [](QJsonObject& h, QByteArray&) {
             QJsonArray layers = h.value("layers").toArray();
             // The layer that is left covers line vertices 0..3, while the header still counts
             // six, so 4 and 5 belong to no layer.
             layers.removeLast();
             h.insert("layers", layers);
         },
         "layers cover"},
        {"odd number of line ends",
         [](QJsonObject& h, QByteArray& a) {
             // Three things change together so that only the odd count remains. The 12 bytes cut
             // off are one line vertex of three floats, which keeps the size in step with the
             // count of 5, and the empty layer list no longer names vertices that are gone.
             h.insert("lineVertexCount", 5);
             a.chop(12);
             h.insert("layers", QJsonArray{});
         },
         "pairs"},
        {"newer version", [](QJsonObject& h, QByteArray&) { h.insert("version", 3); }, "version 3"},
        {"no version before the first", [](QJsonObject& h, QByteArray&) { h.insert("version", 0); }, "version 0"},
        {"unknown form of normals", [](QJsonObject& h, QByteArray&) { h.insert("normals", "perFace"); }, "does not know"},
        {"a normal per triangle of no whole triangles",
         [](QJsonObject& h, QByteArray& a) {
             // Ten vertices are three triangles and one corner over. Removing 20 of the 30 normal
             // floats leaves the 10 that a third would be, so the size alone does not give the
             // file away.
             h.insert("normals", "perTriangle");
             a.remove(30 * 4, 20 * 4); // what a third of the normals would leave
         },
         "not whole triangles"},
        {"indices in order that are not one per vertex",
         [](QJsonObject& h, QByteArray& a) {
             // Indices in order mean index i names vertex i, which needs as many indices as
             // vertices; here there are 12 and 10. The stored indices are removed as well, since
             // this form has none in the file and they would count as extra bytes.
             h.insert("indices", "inOrder");
             a.remove(60 * 4, 12 * 4);
         },
         "indices are in order"},
        {"other units", [](QJsonObject& h, QByteArray&) { h.insert("units", "inch"); }, "units"},
        {"meshes missing", [](QJsonObject& h, QByteArray&) { h.remove("meshes"); }, "meshes"},
        {"bounds of two numbers",
         [](QJsonObject& h, QByteArray&) { h.insert("bounds", QJsonObject{{"min", QJsonArray{0, 0}}, {"max", QJsonArray{1, 1, 1}}}); },
         "3 numbers"},
    };

    const PreviewScene scene = test::sampleScene();
    const QByteArray valid = encodePreviewScene(scene.layout, scene.arrays());
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        // Split again from the valid bytes for each case, so damage from one case never carries
        // over into the next.
        test::SceneFileParts parts = test::splitSceneFile(valid);
        damage.apply(parts.header, parts.arrays);
        // Joining writes a new length and new padding for the changed header, so the reader gets
        // past the framing and meets the damage itself.
        const QByteArray damaged = test::joinSceneFile(parts.header, parts.arrays);
        try {
            decodePreviewScene(damaged);
            // Reached only when decoding returned normally. It records a failure and lets the loop
            // go on to the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const PreviewSceneFileError& error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(damage.expectedText), Qt::CaseInsensitive))
                << error.message().toStdString();
        }
    }
}

// A mesh of unshared corners is stored with a normal per triangle and its
// indices left out, and reads back as the arrays it was written from;
// arrays that the short forms would change keep the long ones.
TEST(PreviewSceneFile, UnsharedCornersTakeTheShortFormsAndReadBackWhole)
{
    // Starts from flatScene each time and changes at most one thing. Six vertices have 18 position
    // floats; a normal for each of two triangles takes 6 floats instead of 18, and indices in
    // order take none instead of 6.
    const struct {
        const char* name;
        // Edits the scene before it is encoded. The changed normal differs from its neighbours
        // only in the last digits, which is enough to need a normal per vertex, while swapping two
        // indices affects only the index form.
        std::function<void(PreviewScene&)> change;
        const char* normals;
        const char* indices;
        // Counts values of four bytes, so indices are included along with the floats.
        qsizetype arrayFloats; // what the file stores
    } cases[] = {
        {"unshared corners", [](PreviewScene&) {}, "perTriangle", "inOrder", 18 + 6},
        {"one corner's own normal", [](PreviewScene& s) { s.normals[16] = 0.8000001f; }, "perVertex", "inOrder", 18 + 18},
        {"a triangle turned over",
         [](PreviewScene& s) { std::swap(s.indices[4], s.indices[5]); }, "perTriangle", "stored", 18 + 6 + 6},
        {"shared corners", [](PreviewScene& s) { s = test::sampleScene(); }, "perVertex", "stored", 30 + 30 + 12 + 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewScene scene = test::flatScene();
        c.change(scene);
        const QByteArray bytes = encodePreviewScene(scene.layout, scene.arrays());
        const test::SceneFileParts parts = test::splitSceneFile(bytes);
        // The version is 2 for the long forms as well; which form was used is told by the two
        // header members alone.
        EXPECT_EQ(parts.header.value(QStringLiteral("version")).toInt(), 2);
        EXPECT_EQ(parts.header.value(QStringLiteral("normals")).toString(), QLatin1String(c.normals));
        EXPECT_EQ(parts.header.value(QStringLiteral("indices")).toString(), QLatin1String(c.indices));
        EXPECT_EQ(parts.arrays.size(), c.arrayFloats * 4);
        // The decoder must fill the short forms out again: the comparison is with the full normals
        // and indices of the scene, not with what the file stores.
        expectSameScene(decodePreviewScene(bytes), scene);

        const QString path = test::testTempFolder() + QStringLiteral("/short.bwscene");
        writePreviewSceneFile(path, scene.layout, scene.arrays());
        EXPECT_EQ(test::readFile(path), bytes);
    }
}

// Files written before the short forms existed carry version 1 and neither
// member, and are still read.
TEST(PreviewSceneFile, VersionOneFilesAreStillRead)
{
    const PreviewScene scene = test::flatScene();
    // Encoding flatScene yields the short forms, so only its header is kept from this split. The
    // arrays are built again below at full length, because a version 1 header has no way to say
    // that they were shortened.
    test::SceneFileParts parts = test::splitSceneFile(encodePreviewScene(scene.layout, scene.arrays()));
    parts.header.insert(QStringLiteral("version"), 1);
    parts.header.remove(QStringLiteral("normals"));
    parts.header.remove(QStringLiteral("indices"));
    // The order is fixed: positions, normals, indices. Line positions would follow, but flatScene
    // has none.
    QByteArray arrays;
    arrays.append(reinterpret_cast<const char*>(scene.positions.data()), qsizetype(scene.positions.size() * 4));
    arrays.append(reinterpret_cast<const char*>(scene.normals.data()), qsizetype(scene.normals.size() * 4));
    arrays.append(reinterpret_cast<const char*>(scene.indices.data()), qsizetype(scene.indices.size() * 4));
    expectSameScene(decodePreviewScene(test::joinSceneFile(parts.header, arrays)), scene);
}

TEST(PreviewSceneFile, NotASceneFileIsRefused)
{
    const PreviewScene scene = test::sampleScene();
    QByteArray bytes = encodePreviewScene(scene.layout, scene.arrays());
    // In order: nothing at all, a cut signature, another kind of file, a header length far beyond
    // the data, a header without members, and a header holding an array instead of an object. The
    // sizes are given explicitly because a literal with zero bytes would otherwise end at the
    // first one.
    for (const QByteArray& bad : {QByteArray(), QByteArray("BWSCENE"), QByteArray("solid cube\n"),
                                  QByteArray("BWSCENE1\xff\xff\xff\x7f{}", 14), QByteArray("BWSCENE1\x02\0\0\0{}", 14),
                                  QByteArray("BWSCENE1\x04\0\0\0[1]\0", 16)}) {
        EXPECT_THROW(decodePreviewScene(bad), PreviewSceneFileError) << bad.toHex().toStdString();
    }
    // The rest of the file is still valid, so the signature alone must cause the refusal.
    bytes[0] = 'X';
    EXPECT_THROW(decodePreviewScene(bytes), PreviewSceneFileError);
    EXPECT_THROW(readPreviewSceneFile(test::testTempFolder() + QStringLiteral("/missing.bwscene")), PreviewSceneFileError);
}

TEST(PreviewSceneFile, WriterRefusesAnInconsistentSceneAndLeavesNoFile)
{
    PreviewScene scene = test::sampleScene();
    // Vertex 9 exists in the scene but belongs to mesh 1, so a check against the total of 10
    // vertices would let this through.
    scene.indices[4] = 9; // mesh 0 owns vertices 0..6 only
    const QString path = test::testTempFolder() + QStringLiteral("/bad.bwscene");
    EXPECT_THROW(writePreviewSceneFile(path, scene.layout, scene.arrays()), PreviewSceneFileError);
    EXPECT_FALSE(QFile::exists(path));

    scene = test::sampleScene();
    // Leaves 29 normal floats beside 30 position floats. The scene is taken afresh first, so the
    // earlier bad index is not what gets refused.
    scene.normals.pop_back();
    EXPECT_THROW(encodePreviewScene(scene.layout, scene.arrays()), PreviewSceneFileError);
}

TEST(PreviewSceneFile, RewritingReplacesTheWholeFile)
{
    const QString path = test::testTempFolder() + QStringLiteral("/again.bwscene");
    // Far longer than the scene file. If the old contents were written over without being
    // replaced, the leftover tail would make the reader refuse the file as longer than its header
    // says.
    test::writeFile(path, QByteArray(100000, 'x'));
    const PreviewScene scene = test::sampleScene();
    writePreviewSceneFile(path, scene.layout, scene.arrays());
    expectSameScene(readPreviewSceneFile(path), scene);
}

// A scene handed over in parts, out of order, makes the same file as the
// whole arrays do; parts that fall short of or overrun the header, or a
// producer that fails, leave no file behind.
TEST(PreviewSceneFile, StreamedWriterMakesTheSameFileOrNone)
{
    const PreviewScene scene = test::sampleScene();
    // Ten vertices, twelve indices and six line vertices. The header depends on these totals,
    // which have to be known before the producer hands over any array data.
    const PreviewSceneCounts counts{scene.vertexCount(), scene.indices.size(), scene.lineVertexCount()};
    const std::span<const float> positions(scene.positions), normals(scene.normals), lines(scene.linePositions);
    const std::span<const std::uint32_t> indices(scene.indices);
    const QString path = test::testTempFolder() + QStringLiteral("/streamed.bwscene");
    writePreviewSceneFile(path, scene.layout, counts, [&](PreviewSceneArraySink& sink) {
        // The first argument is a position in values, not in vertices or triangles: 12 floats into
        // the normals is vertex 4, and the split at index 5 falls inside a triangle. Each array is
        // covered exactly once, in an order that differs from the file's.
        sink.indices(5, indices.subspan(5));
        sink.linePositions(0, lines);
        sink.normals(12, normals.subspan(12));
        sink.positions(0, positions.first(12));
        sink.normals(0, normals.first(12));
        sink.indices(0, indices.first(5));
        sink.positions(12, positions.subspan(12));
    });
    EXPECT_EQ(test::readFile(path), encodePreviewScene(scene.layout, scene.arrays()));

    struct FailureCase {
        const char* name;
        std::function<void(PreviewSceneArraySink&)> produce;
    };
    const std::vector<FailureCase> cases = {
        {"short", [&](PreviewSceneArraySink& sink) {
             sink.positions(0, positions);
             sink.normals(0, normals);
             // Nine of the twelve indices the counts promise; the other arrays are complete, so
             // this gap is the only reason to refuse.
             sink.indices(0, indices.first(9));
             sink.linePositions(0, lines);
         }},
        {"past the end", [&](PreviewSceneArraySink& sink) { sink.indices(3, indices); }},
        {"first value beyond any file", [&](PreviewSceneArraySink& sink) {
             // Multiplied by four bytes, this position no longer fits 64 bits. The range has to be
             // checked in values before it becomes a byte offset, or the wrapped offset could look
             // valid.
             sink.positions(std::numeric_limits<std::uint64_t>::max() / 2, positions.first(3));
         }},
        {"producer fails", [&](PreviewSceneArraySink& sink) {
             sink.positions(0, positions);
             // Thrown from inside the callback after some data has been handed over, so the writer
             // has to clean up while the exception passes through it.
             throw PreviewSceneFileError(QStringLiteral("the producer's own failure"));
         }},
    };
    // A folder of its own, so that finding it empty also rules out a partial file under some other
    // name.
    const QString folder = test::testTempFolder() + QStringLiteral("/refused");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const FailureCase& c : cases) {
        EXPECT_THROW(writePreviewSceneFile(folder + QStringLiteral("/scene.bwscene"), scene.layout, counts, c.produce),
                     PreviewSceneFileError)
            << c.name;
        EXPECT_TRUE(QDir(folder).isEmpty()) << c.name << ": a file or a partial file was left behind";
    }

    // A producer of unshared corners hands over a normal per triangle and no
    // indices, and makes the file the whole arrays make.
    const PreviewScene flat = test::flatScene();
    PreviewSceneCounts shortForms{flat.vertexCount(), flat.indices.size(), 0};
    // Both flags change what the sink expects: three normal floats per triangle, and no indices,
    // although indexCount still states all six.
    shortForms.normalsPerTriangle = true;
    shortForms.indicesInOrder = true;
    const QString flatPath = test::testTempFolder() + QStringLiteral("/flat.bwscene");
    writePreviewSceneFile(flatPath, flat.layout, shortForms, [&](PreviewSceneArraySink& sink) {
        const std::span<const float> normals(flat.normals);
        // The normal of the second triangle is read from its first corner, vertex 3, at floats
        // 9..11, and goes to floats 3..5 of the shortened array. It is handed over before the
        // first triangle's to show that order does not matter here either.
        sink.normals(3, normals.subspan(9, 3));
        sink.positions(0, flat.positions);
        sink.normals(0, normals.first(3));
    });
    EXPECT_EQ(test::readFile(flatPath), encodePreviewScene(flat.layout, flat.arrays()));
    PreviewSceneCounts notWhole = shortForms;
    // Five vertices do not make whole triangles, so a normal per triangle has no meaning for them.
    notWhole.vertexCount = 5;
    EXPECT_THROW(writePreviewSceneFile(folder + QStringLiteral("/scene.bwscene"), flat.layout, notWhole,
                                       [](PreviewSceneArraySink&) {}),
                 PreviewSceneFileError);

    // The layout is still checked against the counts.
    PreviewSceneCounts tooFew = counts;
    // The meshes in the layout cover twelve indices, so they reach past the six that are counted
    // here.
    tooFew.indexCount = 6;
    EXPECT_THROW(writePreviewSceneFile(folder + QStringLiteral("/scene.bwscene"), scene.layout, tooFew,
                                       [](PreviewSceneArraySink&) {}),
                 PreviewSceneFileError);
    EXPECT_TRUE(QDir(folder).isEmpty());
}

} // namespace
} // namespace brimwell
