// G-code in the previews: layers as the slicer made them (a spiral vase's
// turns, whichever slicer marked them, or none), a bounded number of layer
// entries for any file, and the web page's budget counting toolpaths too.

#include "HelperProcess.h"

#include "common/scene/PreviewSceneFile.h"
#include "gcode/GcodeToolpath.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/stat.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

template <typename... Values>
QByteArray printed(const char* format, Values... values)
{
    char line[200];
    const int length = std::snprintf(line, sizeof line, format, values...);
    return QByteArray(line, std::clamp(length, 0, int(sizeof line) - 1));
}

HelperRun toolpathPreviewScene(const QString& path)
{
    return runHelper({"preview", "scene", "--path", path, "--cache-root", testTempFolder() + "/Cache/PreviewScenes"});
}

// The marker a slicer writes before layer `number` (1-based) at height `z`.
using Marker = QByteArray (*)(int number, double z);

constexpr int kFlatLayers = 3;
constexpr int kTurns = 50;
constexpr int kSegmentsPerTurn = 40;

// A spiral vase as slicers write it: three flat bottom layers 0.2 mm apart,
// then turns of a circle of radius 20 in which Z rises 0.2 mm, a little on
// every move, heights rounded to three decimals.
QByteArray vaseGcode(Marker marker)
{
    QByteArray text = "G21\nG90\nM83\nG1 Z5 F600\n";
    int layer = 0;
    double z = 0;
    const auto point = [](int step) {
        const double angle = 2 * M_PI * step / kSegmentsPerTurn;
        return std::pair<double, double>{100 + 20 * std::cos(angle), 100 + 20 * std::sin(angle)};
    };
    for (int flat = 0; flat < kFlatLayers; ++flat) {
        z = 0.2 * (flat + 1);
        text += marker(++layer, z);
        text += printed("G1 Z%.3f\nG1 X%.3f Y%.3f\n", z, point(0).first, point(0).second);
        for (int step = 1; step <= kSegmentsPerTurn; ++step) {
            text += printed("G1 X%.3f Y%.3f E.04\n", point(step).first, point(step).second);
        }
    }
    const double base = z;
    for (int turn = 0; turn < kTurns; ++turn) {
        text += marker(++layer, base + 0.2 * (turn + 1));
        for (int step = 1; step <= kSegmentsPerTurn; ++step) {
            const double rising = base + 0.2 * (turn + double(step) / kSegmentsPerTurn);
            text += printed("G1 X%.3f Y%.3f Z%.3f E.04\n", point(step).first, point(step).second, rising);
        }
    }
    text += "G1 Z20 ; lift\nM84\n";
    return text;
}

// The text in a binary G-code file of two uncompressed G-code blocks, cut
// in the middle of a line.
QByteArray binaryGcodeOf(const QByteArray& text)
{
    QByteArray file("GCDE\x01\0\0\0\0\0", 10);
    const qsizetype cut = text.indexOf('\n', text.size() / 2) + 4;
    for (const QByteArray& part : {text.left(cut), text.mid(cut)}) {
        file += QByteArray("\x01\0\0\0", 4);
        const quint32 size = quint32(part.size());
        file += QByteArray(reinterpret_cast<const char*>(&size), 4);
        file += QByteArray("\0\0", 2);
        file += part;
    }
    return file;
}

TEST(GcodeToolpathPreview, AVaseHasALayerForEachTurnWhateverMarksItsLayers)
{
    struct Case {
        const char* slicer;
        Marker marker;
        bool exactTurns; // the markers say where each turn begins
    };
    const std::vector<Case> cases = {
        {"PrusaSlicer", [](int, double z) { return printed(";LAYER_CHANGE\n;Z:%.3f\n;HEIGHT:0.2\n", z); }, true},
        {"Bambu Studio",
         [](int n, double z) { return printed("; CHANGE_LAYER\n; Z_HEIGHT: %.3f\n; layer num/total_layer_count: %d/53\n", z, n); },
         true},
        {"Cura", [](int n, double) { return printed(";LAYER:%d\n", n - 1); }, true},
        {"Simplify3D", [](int n, double z) { return printed("; layer %d, Z = %.3f\n", n, z); }, true},
        {"KISSlicer", [](int, double z) { return printed("; BEGIN_LAYER_OBJECT z=%.3f z_thickness=0.2\n", z); }, true},
        {"no markers", [](int, double) { return QByteArray(); }, false},
    };
    for (const Case& c : cases) {
        const QByteArray text = vaseGcode(c.marker);
        for (const bool binary : {false, true}) {
            SCOPED_TRACE(std::string(c.slicer) + (binary ? " binary" : " text"));
            const QString path = testTempFolder() + "/vase" + (binary ? ".bgcode" : ".gcode");
            writeFile(path, binary ? binaryGcodeOf(text) : text);
            const HelperRun run = toolpathPreviewScene(path);
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            const QJsonArray plates = run.answer.value("plates").toArray();
            ASSERT_EQ(plates.size(), kFlatLayers + kTurns);
            EXPECT_EQ(plates.at(0).toObject().value("name").toString(), "Layer 1 - Z 0.2 mm");
            EXPECT_EQ(plates.at(kFlatLayers + kTurns - 1).toObject().value("name").toString(), "Layer 53 - Z 10.6 mm");

            const PreviewScene scene = readPreviewSceneFile(run.answer.value("scenePath").toString());
            ASSERT_EQ(scene.layout.layers.size(), std::size_t(kFlatLayers + kTurns));
            EXPECT_EQ(scene.lineVertexCount(), std::size_t(2 * kSegmentsPerTurn * (kFlatLayers + kTurns)));
            if (c.exactTurns) {
                for (const PreviewSceneLayer& layer : scene.layout.layers) {
                    EXPECT_EQ(layer.lineVertexCount, std::uint32_t(2 * kSegmentsPerTurn)) << layer.number;
                }
                // Each turn's layer ends where its turn ends.
                EXPECT_EQ(plates.at(kFlatLayers).toObject().value("name").toString(), "Layer 4 - Z 0.8 mm");
            }
            for (std::size_t i = 0; i < scene.layout.layers.size(); ++i) {
                EXPECT_EQ(scene.layout.layers[i].number, int(i) + 1);
            }
        }
    }
}

TEST(GcodeToolpathPreview, AFileOfVeryManyLayersGivesABoundedListSpanningThePrint)
{
    // 300,000 layers of one move each, 0.05 mm apart: what no print has,
    // but a file may. Every move is kept; the layer list stays short and
    // still reaches the top.
    constexpr int layers = 300'000;
    QByteArray text = "M83\n";
    text.reserve(layers * 24);
    for (int k = 1; k <= layers; ++k) {
        text += printed("G1 X%d Z%.2f E1\n", k % 2 * 10, 0.05 * k);
    }
    const QString path = testTempFolder() + "/tower.gcode";
    writeFile(path, text);
    QElapsedTimer timer;
    timer.start();
    const HelperRun run = toolpathPreviewScene(path);
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.left(500).toStdString();
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_LT(run.standardOutput.size(), 2 << 20);
    const QJsonArray plates = run.answer.value("plates").toArray();
    EXPECT_LE(plates.size(), 20000);
    EXPECT_GT(plates.size(), 10000);
    EXPECT_EQ(plates.last().toObject().value("name").toString(), "Layer 300000 - Z 15000 mm");

    const PreviewScene scene = readPreviewSceneFile(run.answer.value("scenePath").toString());
    ASSERT_EQ(std::size_t(plates.size()), scene.layout.layers.size());
    EXPECT_EQ(scene.lineVertexCount(), std::size_t(2 * layers));
    // Each entry stands for the same number of layers, up to its own.
    const int perEntry = scene.layout.layers.front().number;
    EXPECT_GT(perEntry, 1);
    for (std::size_t i = 0; i < scene.layout.layers.size(); ++i) {
        const PreviewSceneLayer& layer = scene.layout.layers[i];
        EXPECT_EQ(layer.number, std::min<int>(layers, perEntry * int(i + 1)));
        EXPECT_EQ(layer.lineVertexCount, 2u * std::uint32_t(layer.number - perEntry * int(i)));
        EXPECT_NEAR(layer.z, 0.05 * layer.number, 1e-6);
    }
}

} // namespace

namespace {

TEST(GcodeToolpathPreview, WordsWrittenWithoutSpacesAreReadOneByOne)
{
    // G-code numbers have no exponent: "X1E1" is X 1 and E 1, not X 10.
    helper::GcodeToolpathReader reader;
    reader.feed("G21\nG90\nM83\nG1Z0.2\nG1X1E1\nG1Y2E.5\nG1X1e1Y3\nG1 X2 E1E2\n");
    const helper::GcodeToolpath path = reader.finish();
    const std::vector<float> ends{0, 0, 0.2f, 1, 0, 0.2f, 1, 0, 0.2f, 1, 2, 0.2f, 1, 2, 0.2f, 1, 3, 0.2f, 1, 3, 0.2f, 2, 3, 0.2f};
    EXPECT_EQ(path.linePositions, ends);
}

TEST(PreviewHtmlCommand, AToolpathTooLargeForThePageIsRefusedWithTheReason)
{
    // 1,600,000 extrusion moves, one short line each.
    QByteArray text = "M83\nG1 Z0.2\n";
    text.reserve(1'600'000 * 9 + 16);
    for (int k = 0; k < 800'000; ++k) {
        text += "G1 X1 E1\nG1 X0 E1\n";
    }
    const QString path = testTempFolder() + "/long.gcode";
    writeFile(path, text);
    const HelperRun run = runHelper({"preview", "html", "--path", path, "--title", "long"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.answer.value("error").toString(),
              "This model is too large for the web preview: it has more than 1,500,000 toolpath segments "
              "(it shows models of up to 1,500,000 triangles).")
        << run.standardOutput.toStdString();
    EXPECT_TRUE(QDir(testDataHome() + "/Brimwell/Cache/PreviewPages").entryList({"*.html"}, QDir::Files).isEmpty());

    // A toolpath within the budget gets its page.
    writeFile(path, text.left(text.size() / 2));
    const HelperRun fits = runHelper({"preview", "html", "--path", path, "--title", "long"});
    ASSERT_EQ(fits.exitCode, 0) << fits.standardOutput.toStdString();
    EXPECT_TRUE(QFile::exists(fits.answer.value("htmlPath").toString()));
}

TEST(PreviewHtmlCommand, ANonRegularFileIsRefusedAtOnceAndNamedForWhatItIs)
{
    // A model file replaced by a pipe that nobody writes to: opening it
    // would wait forever. It is there, so it is not called missing.
    const QString cacheRoot = testTempFolder() + "/SceneCache";
    for (const char* name : {"pipe.stl", "pipe.3mf", "pipe.gcode"}) {
        const QString path = testTempFolder() + "/" + name;
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QString missing = testTempFolder() + "/missing-" + name;
        for (const QStringList& command : {QStringList{"preview", "html", "--title", "pipe"},
                                           QStringList{"preview", "scene", "--cache-root", cacheRoot}}) {
            for (const auto& [model, reason] : {std::pair{path, QString("is not a regular file")}, std::pair{missing, QString("does not exist")}}) {
                SCOPED_TRACE((command.join(' ') + " " + model).toStdString());
                QProcess process;
                process.setProgram(helperProgramPath());
                process.setArguments(command + QStringList{"--path", model});
                process.setStandardInputFile(QProcess::nullDevice());
                process.start();
                const bool finished = process.waitForFinished(20000);
                if (!finished) {
                    process.kill();
                    process.waitForFinished();
                }
                ASSERT_TRUE(finished) << "the command waits for the pipe";
                EXPECT_NE(process.exitCode(), 0);
                const QJsonObject answer = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
                EXPECT_EQ(answer.value("error").toString(), QString("The model file %1 %2.").arg(model, reason));
            }
        }
    }
}

} // namespace
