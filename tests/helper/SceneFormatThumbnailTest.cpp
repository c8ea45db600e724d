// Thumbnails of the scene formats that the preview reads with its
// third-party readers (AMF, PLY, glTF/GLB, DAE, FBX, STEP), drawn by the real
// helper through the same contained reader program.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "services/library/LocalLibraryReader.h"
#include "services/library/LocalModelImageWriter.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <QUrl>

#include <BRepPrimAPI_MakeBox.hxx>
#include <STEPControl_Writer.hxx>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

void writeStepBox(const QString& path, double x, double y, double z)
{
    STEPControl_Writer writer;
    writer.Transfer(BRepPrimAPI_MakeBox(x, y, z).Shape(), STEPControl_AsIs);
    ASSERT_EQ(writer.Write(path.toUtf8().constData()), IFSelect_RetDone);
}

} // namespace

TEST(SceneFormatThumbnails, EveryFormatThePreviewShowsGetsAPictureAndBrokenFilesKeepThePlaceholder)
{
    const QString root = testTempFolder() + "/Library";
    // Poles standing upright: 2 wide and deep, 30 high (Y up in the formats
    // that are Y-up, Z up in the printing formats).
    writeFile(root + "/pole.ply", plyBox(2, 2, 30));
    writeFile(root + "/pole.amf", amfBox(2, 2, 30));
    writeFile(root + "/pole.dae", colladaBox(2, 2, 30));
    writeFile(root + "/pole.glb", glbBox(2, 30, 2));
    const GltfFiles gltf = gltfBox(2, 30, 2, "buffers/pole.bin");
    writeFile(root + "/pole.gltf", gltf.json);
    writeFile(root + "/buffers/pole.bin", gltf.buffer);
    writeStepBox(root + "/pole.step", 2, 2, 30);
    const QString fbx = "/usr/share/assimp/models/FBX/box.fbx";
    ASSERT_TRUE(QFile::copy(fbx, root + "/box.fbx")) << "assimp-testmodels is needed (scripts/setup.sh)";

    writeFile(root + "/broken.ply", "ply\nformat ascii 1.0\nelement vertex 3\nend_header\n1 2\n");
    writeFile(root + "/broken.dae", "<COLLADA><library_geometries>");
    writeFile(root + "/unbuffered.gltf", gltfBox(2, 30, 2, "missing.bin").json);
    writeFile(root + "/escaping.gltf", gltfBox(2, 30, 2, "../outside.bin").json);
    writeFile(testTempFolder() + "/outside.bin", gltf.buffer);
    writeFile(root + "/broken.fbx", "Kaydara FBX Binary  \0garbage");
    writeFile(root + "/broken.stp", "ISO-10303-21;\nDATA;\n#1=NOTHING();\nENDSEC;\n");

    const HelperRun run = runHelper({"library", "scan", "--library-root", root});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer.value("generatedThumbnailCount").toInteger(), 7) << run.standardOutput.toStdString();

    for (const char* name : {"pole.ply", "pole.amf", "pole.dae", "pole.glb", "pole.gltf", "pole.step"}) {
        SCOPED_TRACE(name);
        const QImage picture = storedPicture(root, name);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), 256);
        const QRect area = drawnArea(picture);
        // Upright, as the preview shows it: far taller than wide.
        EXPECT_GT(area.height(), 2 * area.width()) << area.width() << "x" << area.height();
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    }
    const QImage box = storedPicture(root, "box.fbx");
    ASSERT_FALSE(box.isNull());
    EXPECT_GT(drawnArea(box).width(), 64);

    for (const char* name : {"broken.ply", "broken.dae", "unbuffered.gltf", "escaping.gltf", "broken.fbx", "broken.stp"}) {
        EXPECT_TRUE(storedPicture(root, name).isNull()) << name;
    }

    // Each file is read once: a second scan draws nothing again.
    const HelperRun again = runHelper({"library", "scan", "--library-root", root});
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.answer.value("generatedThumbnailCount").toInteger(), 0);
}
