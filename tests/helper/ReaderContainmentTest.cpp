// The helper program with its third-party readers in a process of their own:
// damaged STEP files never take the helper down, and a reader that crashes
// gives the preview command's answer "This file cannot be previewed".

#include "HelperProcess.h"

#include "HelperError.h"
#include "modelpreview/ModelSceneReaders.h"
#include "support/TestEnvironment.h"

#include <BRepPrimAPI_MakeCylinder.hxx>
#include <STEPControl_Writer.hxx>

#include <gtest/gtest.h>

#include <random>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// The path is fixed, so each call overwrites the same file, and a failed write marks the test
// failed but still returns the path.
QString stepCylinder()
{
    const QString path = testTempFolder() + "/cylinder.step";
    STEPControl_Writer writer;
    writer.Transfer(BRepPrimAPI_MakeCylinder(5, 20).Shape(), STEPControl_AsIs);
    EXPECT_EQ(writer.Write(path.toUtf8().constData()), IFSelect_RetDone);
    return path;
}

} // namespace

TEST(ReaderContainment, MutatedStepFilesGiveAModelOrAReason)
{
    const QByteArray valid = readFile(stepCylinder());
    // The undamaged file has to give meshes first; otherwise forty refusals would satisfy the loop
    // below without any reader having worked.
    ASSERT_FALSE(helper::readModelForScene(testTempFolder() + "/cylinder.step", "STEP", "Balanced").meshes.empty());
    // The fixed seed gives the same sequence of draws on every run.
    std::mt19937 random(62);
    const QString path = testTempFolder() + "/mutated.step";
    int read = 0, refused = 0;
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes = valid;
        // The bound is drawn anew before each edit: the first always happens, a second follows
        // with a chance of 3 in 4, and a draw of 3 allows a fourth, the last possible.
        for (int edit = 0; edit < 1 + int(random() % 4); ++edit) {
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 3) {
            case 0:
                // Nine characters of STEP syntax, indexed 0 to 8, so the terminating null is never
                // picked.
                bytes[at] = "#(),;'0$*"[random() % 9];
                break;
            case 1:
                bytes.remove(at, 1 + qsizetype(random() % 8));
                break;
            default:
                // Repeats 1 to 24 bytes from elsewhere in the file, fewer when the piece starts
                // near the end.
                bytes.insert(at, bytes.mid(qsizetype(random() % quint32(bytes.size())), 1 + qsizetype(random() % 24)));
                break;
            }
        }
        writeFile(path, bytes);
        try {
            helper::readModelForScene(path, "STEP", "Balanced");
            ++read;
        } catch (const helper::HelperError& error) {
            // Only a HelperError counts as a refusal, and it must carry a reason; another
            // exception type would leave the loop and fail the test.
            EXPECT_FALSE(error.message().isEmpty());
            ++refused;
        }
    }
    EXPECT_EQ(read + refused, 40);
}

TEST(ReaderContainment, APreviewWhoseReaderCrashesAnswersThatTheFileCannotBePreviewed)
{
    const QString path = stepCylinder();
    qputenv("BRIMWELL_SCENE_READER_FAULT", "segv");
    const HelperRun crashed = runHelper({"preview", "scene", "--path", path, "--cache-root", testTempFolder() + "/Scenes"});
    qunsetenv("BRIMWELL_SCENE_READER_FAULT");
    EXPECT_NE(crashed.exitCode, 0);
    ASSERT_TRUE(crashed.answerIsOneObject) << crashed.standardOutput.toStdString();
    EXPECT_EQ(crashed.answer.value("error").toString(),
              "This file cannot be previewed: the STEP reader crashed on it (segmentation fault).");

    // Same file and cache folder as the crashed run, now without the fault: a failure remembered
    // from that run would show here.
    const HelperRun whole = runHelper({"preview", "scene", "--path", path, "--cache-root", testTempFolder() + "/Scenes"});
    EXPECT_EQ(whole.exitCode, 0) << whole.standardOutput.toStdString();
    EXPECT_GT(whole.answer.value("triangleCount").toInt(), 10);
}
