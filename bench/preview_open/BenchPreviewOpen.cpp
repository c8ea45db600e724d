// From opening the native preview of a binary STL of 1,000,000 triangles to
// its first drawn frame saved as a PNG, against F3D rendering the same file to
// a PNG offscreen at the same size, in the same run under the same X server.
// Also: the preview runtime's path (a scene file of the same mesh to its first
// frame as a PNG). The last line, "ratio=", is the native preview over F3D
// (goal: at most 1.0).

#include "../stl_reader/StlBenchData.h"
#include "ProgramArguments.h"

#include "common/mesh/StlReader.h"
#include "common/scene/PreviewSceneFile.h"
#include "preview/FilamentPreviewRuntime.h"
#include "preview/ModelPreviewWindowView.h"
#include "preview/ModelPreviewer.h"
#include "preview/PreviewSceneView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QOpenGLWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

using namespace brimwell;

namespace {

// The runtime window and the F3D command line both take their size from here, so a change reaches
// both.
constexpr int width = 1100;
constexpr int height = 760;

// Sorts its own copy and takes the middle: 12, 9, 10 becomes 9, 10, 12 and gives 10. An even count
// gives the upper of the two middle values, and the list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One warm-up, then the median of `runs` timed runs; a run gives its time in
// milliseconds, or a negative value when it failed.
double medianMilliseconds(int runs, const std::function<double()>& run)
{
    // The warm-up's time is dropped, but its failure ends the measure at once, before any timed
    // run.
    if (run() < 0) {
        return -1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t = run();
        if (t < 0) {
            return -1;
        }
        times.push_back(t);
    }
    return median(times);
}

bool waitForFrame(QOpenGLWidget* view)
{
    // The spy sees only frames swapped after it is made, so this has to be called before the event
    // loop has drawn the frame in question. It runs the event loop while it waits and gives false
    // after 60 seconds.
    QSignalSpy swapped(view, &QOpenGLWidget::frameSwapped);
    return swapped.wait(60000);
}

double nativeOpen(const QString& stl, const QString& png)
{
    QElapsedTimer clock;
    // The clock covers reading the STL, building the window, drawing and saving the PNG, because
    // F3D's time covers the same work.
    clock.start();
    const NativePreviewResult result = ModelPreviewer::shared().openNativePreview(stl, QStringLiteral("Bench"),
        MeshPreviewTheme({}, {}, false), nullptr);
    if (result.kind != NativePreviewResult::Kind::opened) {
        std::fprintf(stderr, "native preview failed: %s\n", qPrintable(result.message));
        return -1;
    }
    auto* view = result.window->findChild<ModelPreviewWindowView*>();
    // The order matters: the snapshot is taken only once a frame has been shown. For PNG the
    // quality sets just the compression, and 90 asks for little of it, which keeps the encoding
    // short.
    if (!waitForFrame(view->sceneView()) || !view->sceneView()->snapshotImage().save(png, "PNG", 90)) {
        return -1;
    }
    // Taken before the window is closed, so that the clean-up and the wait below stay out of the
    // result.
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    result.window->close();
    // Runs the event loop for a moment so the closed window's pending events are handled here and
    // not inside the next timed run.
    QTest::qWait(50);
    return elapsed;
}

double runtimeOpen(const QString& scene, const QString& png)
{
    QElapsedTimer clock;
    clock.start();
    // Lives on the stack and becomes the view's parent through the layout, so each return after
    // that point deletes the view too. The time returned is worked out before that happens.
    QWidget window;
    QWidget* view = nullptr;
    try {
        view = FilamentPreviewRuntime::shared().createPreviewRendererView(scene, MeshPreviewTheme({}, {}, false), false);
    } catch (const FilamentPreviewRuntimeError& error) {
        std::fprintf(stderr, "runtime preview failed: %s\n", qPrintable(error.description()));
        return -1;
    }
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.resize(width, height);
    window.show();
    // The runtime hands back a plain QWidget, but frameSwapped and grabFramebuffer belong to
    // QOpenGLWidget. A view of another type gives null and fails the run.
    auto* gl = qobject_cast<QOpenGLWidget*>(view);
    if (!gl || !waitForFrame(gl) || !gl->grabFramebuffer().save(png, "PNG", 90)) {
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

double f3dRender(const QString& f3d, const QString& stl, const QString& png)
{
    // F3D is a program of its own, so its time includes starting the process and waiting for it to
    // end.
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    // F3D reads a configuration from the home folder; it gets an empty one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The PNG goes into the benchmark's temporary folder, which holds no .config, so the user's
    // own F3D settings cannot change the picture.
    const QString home = QFileInfo(png).absolutePath();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    process.setProcessEnvironment(environment);
    process.start(f3d, {QStringLiteral("--output=") + png, QStringLiteral("--resolution=%1,%2").arg(width).arg(height), stl});
    // False after five minutes or when the program could not be started; a non-zero exit code also
    // fails the run, as there may be no picture.
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        std::fprintf(stderr, "f3d failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// The STL's triangles as a scene file: one mesh, one instance, one plate.
bool writeScene(const QString& stl, const QString& scene)
{
    TriangleMesh mesh = readSTLFile(stl);
    PreviewScene out;
    // Views the vectors as one run of floats, which holds only while a vector is exactly three
    // floats with no padding. Two vectors give six floats.
    const auto floats = [](const Vec3fList& list) {
        return std::vector<float>(reinterpret_cast<const float*>(list.data()),
            reinterpret_cast<const float*>(list.data()) + list.size() * 3);
    };
    out.positions = floats(mesh.positions);
    out.normals = floats(mesh.normals);
    // Corners are not shared between triangles, so the indices simply count 0, 1, 2 and so on: a
    // million triangles need three million.
    out.indices.resize(mesh.positions.size());
    std::iota(out.indices.begin(), out.indices.end(), 0u);
    const auto count = std::uint32_t(mesh.positions.size());
    out.layout.sourceFormat = QStringLiteral("STL");
    // The mesh and its single body both span everything. The same count serves for vertices and
    // indices, as there is one index for each position.
    out.layout.meshes = {PreviewSceneMesh {QStringLiteral("bench"), 0, count, 0, count,
        {PreviewSceneBody {0, count, {0.22f, 0.52f, 0.95f}}}}};
    out.layout.instances = {PreviewSceneInstance {0, QStringLiteral("bench"), 0}};
    out.layout.plates = {PreviewScenePlate {1, {}}};
    // Works from the layout and the arrays, so both have to be filled by now.
    computePreviewSceneBounds(out.layout, out.arrays());
    writePreviewSceneFile(scene, out.layout, out.arrays());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs this attribute before the application object exists; set later, it has no effect on
    // the shared context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ProgramArguments(QStringLiteral("The native and runtime previews of a large STL to their first frame against f3d.")).process(app);
    // Looked up first, so that a machine without F3D stops before the large files are written.
    const QString f3d = QStandardPaths::findExecutable(QStringLiteral("f3d"));
    if (f3d.isEmpty()) {
        std::fprintf(stderr, "f3d is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    QTemporaryDir folder;
    const QString stl = folder.filePath(QStringLiteral("bench.stl"));
    const QString scene = folder.filePath(QStringLiteral("bench.bwscene"));
    // The scene is made from the STL, so the STL has to be written first; the || also skips the
    // scene when that fails.
    if (!bench::writeBinaryBenchStl(stl, 1000000) || !writeScene(stl, scene)) {
        std::fprintf(stderr, "could not write the benchmark files\n");
        return 1;
    }
    // With the warm-up, each of the three measures below opens its file four times.
    const int runs = 3;
    const double ours = medianMilliseconds(runs, [&] { return nativeOpen(stl, folder.filePath(QStringLiteral("native.png"))); });
    const double runtime = medianMilliseconds(runs, [&] { return runtimeOpen(scene, folder.filePath(QStringLiteral("runtime.png"))); });
    const double theirs = medianMilliseconds(runs, [&] { return f3dRender(f3d, stl, folder.filePath(QStringLiteral("f3d.png"))); });
    // A negative median marks a failed run. No ratio is printed then, since it would be
    // meaningless.
    if (ours < 0 || runtime < 0 || theirs < 0) {
        return 1;
    }
    std::printf("triangles=1000000 size=%dx%d runs=%d (median)\n", width, height, runs);
    std::printf("native preview open to PNG: %.1f ms\n", ours);
    std::printf("runtime scene open to PNG: %.1f ms\n", runtime);
    std::printf("f3d render to PNG: %.1f ms\n", theirs);
    std::printf("runtime ratio=%.3f\n", runtime / theirs);
    // Below 1 the native preview is faster: 300 ms against 400 ms gives 0.750.
    std::printf("ratio=%.3f\n", ours / theirs);
    return 0;
}
