/*
 * Exercises the preview library from outside: scenes are built in memory, written to a scene file
 * and opened by the shared FilamentPreviewRuntime, which returns a QWidget that the tests use as a
 * QOpenGLWidget. The view's own type is not used here, so its state is read through named
 * properties, invokable methods and the pixels of its framebuffer. Mesh, line and bounds data must
 * be complete before a scene is written, because the view sees only the file. The last two tests
 * go through ModelPreviewer instead, to check the window and its controls around the same kind of
 * view.
 */
#include "../common/scene/PreviewSceneSamples.h"
#include "common/scene/PreviewSceneFile.h"

#include "preview/FilamentModelPreviewWindowView.h"
#include "preview/FilamentPreviewRuntime.h"
#include "preview/ModelPreviewer.h"
#include "support/FramePixels.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <QVector3D>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace brimwell {
namespace {

using namespace brimwell::test;

// A cube of side `side` as an indexed mesh at the end of the scene's arrays,
// in one colour.
PreviewSceneMesh addCube(PreviewScene& scene, float side, PreviewSceneColor color)
{
    // Both counts are taken before anything is appended, so they are the mesh's start offsets in
    // the shared arrays. A second cube in the same scene starts at vertex 24 and index 36.
    const auto firstVertex = std::uint32_t(scene.vertexCount());
    const auto firstIndex = std::uint32_t(scene.indices.size());
    // Six faces of four vertices each, normals outward, counter-clockwise from outside.
    const float s = side;
    // The corners of a face run around its edge, which the index pattern below relies on. No
    // corner is shared between faces, because each face needs its own normal at that point.
    const float faces[6][4][3] = {
        {{0, 0, 0}, {0, s, 0}, {s, s, 0}, {s, 0, 0}}, {{0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}},
        {{0, 0, 0}, {s, 0, 0}, {s, 0, s}, {0, 0, s}}, {{0, s, 0}, {0, s, s}, {s, s, s}, {s, s, 0}},
        {{0, 0, 0}, {0, 0, s}, {0, s, s}, {0, s, 0}}, {{s, 0, 0}, {s, s, 0}, {s, s, s}, {s, 0, s}},
    };
    // Row f here belongs to row f of the faces; reordering one table without the other would light
    // the cube wrongly.
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; ++f) {
        // Read again for each face, so the indices count from the start of the whole scene's
        // vertices, not from this mesh's first vertex.
        const auto base = std::uint32_t(scene.vertexCount());
        for (const auto& corner : faces[f]) {
            scene.positions.insert(scene.positions.end(), {corner[0], corner[1], corner[2]});
            scene.normals.insert(scene.normals.end(), {normals[f][0], normals[f][1], normals[f][2]});
        }
        // Splits the face along its diagonal into two triangles that keep the winding. For the
        // second face of the first cube, base is 4 and the indices are 4, 5, 6 and 4, 6, 7.
        scene.indices.insert(scene.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    // 24 is six faces of four vertices, and 36 is six faces of two triangles with three indices
    // each. The single body covers the whole index range, which gives the cube one colour.
    return {QStringLiteral("cube"), firstVertex, 24, firstIndex, 36, {PreviewSceneBody {firstIndex, 36, color}}};
}

const PreviewSceneColor orange {0.94f, 0.48f, 0.18f};
const PreviewSceneColor green {0.22f, 0.65f, 0.42f};
// The default theme for show(). Pixel checks compare against its background, so a test that draws
// with another theme must measure against that one instead.
const MeshPreviewTheme theme({}, {}, false);

// An STL scene of one orange cube of side 20 on one plate.
PreviewScene orangeCubeScene()
{
    PreviewScene scene;
    scene.layout.sourceFormat = QStringLiteral("STL");
    scene.layout.meshes = {addCube(scene, 20, orange)};
    scene.layout.instances = {PreviewSceneInstance {0, QStringLiteral("cube"), 0}};
    scene.layout.plates = {PreviewScenePlate {1, {}}};
    // Must come after the arrays, instances and plates are filled in, since the bounds are
    // computed from them.
    computePreviewSceneBounds(scene.layout, scene.arrays());
    return scene;
}

// Holds the helpers that turn a scene into a drawn view. The runtime is one shared object for all
// tests, while the window belongs to the single test.
class PreviewRuntimeLibrary : public ::testing::Test {
protected:
    static FilamentPreviewRuntime& runtime() { return FilamentPreviewRuntime::shared(); }

    QString write(const PreviewScene& scene, const QString& name = QStringLiteral("scene.bwscene"))
    {
        // The default name is the same for every call, so a test that needs two scene files at
        // once has to pass names of its own.
        const QString path = testTempFolder() + QLatin1Char('/') + name;
        writePreviewSceneFile(path, scene.layout, scene.arrays());
        return path;
    }

    // The library's view in a window of its own, drawn once.
    QOpenGLWidget* show(const QString& scenePath, bool imperial = false, const MeshPreviewTheme& colours = theme)
    {
        QWidget* view = runtime().createPreviewRendererView(scenePath, colours, imperial);
        // Replacing m_window destroys the window of an earlier show() together with its view, so a
        // view pointer from an earlier call must not be used after this.
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        // Without margins the view fills the window, so positions near the window's edge are still
        // positions in the view.
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the view a child of the window, which from here on owns and deletes it.
        layout->addWidget(view);
        m_window->resize(800, 600);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // A failed cast is reported but does not stop the test, so the caller can receive null.
        auto* gl = qobject_cast<QOpenGLWidget*>(view);
        EXPECT_TRUE(gl);
        return gl;
    }

    // Counts sampled pixels that look like a lit or shaded version of the colour. Every second
    // pixel in both directions is read, so a result of 1000 stands for about 4000 pixels of the
    // image.
    static int countNear(const QImage& image, const PreviewSceneColor& color, int tolerance = 70)
    {
        int count = 0;
        const QColor target = QColor::fromRgbF(color[0], color[1], color[2]);
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                // Same hue family: lit shades keep the ordering of the channels.
                const bool sameOrder = (target.red() > target.green()) == (c.red() > c.green())
                    && (target.green() > target.blue()) == (c.green() > c.blue());
                // The three channel differences together must stay below three times the
                // tolerance, 210 by default. Orange is about (240, 122, 46); at half brightness it
                // differs by about 204 and still counts. Orange and green differ in whether red
                // exceeds green, so neither is counted as the other, and a pure grey matches
                // neither.
                if (sameOrder && std::abs(c.red() - target.red()) + std::abs(c.green() - target.green())
                            + std::abs(c.blue() - target.blue()) < tolerance * 3) {
                    ++count;
                }
            }
        }
        return count;
    }

    std::unique_ptr<QWidget> m_window;
};

TEST_F(PreviewRuntimeLibrary, ExportsExactlyTheSixFunctions)
{
    ASSERT_TRUE(runtime().isLoaded()) << FilamentPreviewRuntime::bundledLibraryPath().toStdString();
    // These four are optional calls that the runtime looks for by itself; with the create and
    // last-error functions they make up the six names expected below.
    EXPECT_TRUE(runtime().canFit() && runtime().canSelectPlate() && runtime().canSetGcodeProgress()
        && runtime().canClearMeasurements());
    QProcess nm;
    // The tool nm must be on the search path; if it cannot be started, the wait below returns
    // false and the test stops there.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), FilamentPreviewRuntime::bundledLibraryPath()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    QStringList exported;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A defined symbol is printed as address, type and name. T marks a global symbol in the
        // code section and W a weak one, so exported data of other types is not part of this
        // check.
        if (fields.size() == 3 && (fields[1] == QLatin1String("T") || fields[1] == QLatin1String("W"))) {
            exported << fields[2];
        }
    }
    // The order of nm's output is not part of the check. A name added to the expected list has to
    // go in at its sorted place.
    exported.sort();
    EXPECT_EQ(exported, (QStringList {QStringLiteral("bw_filament_last_error"), QStringLiteral("bw_filament_view_clear_measurements"),
                            QStringLiteral("bw_filament_view_create"), QStringLiteral("bw_filament_view_fit"),
                            QStringLiteral("bw_filament_view_select_plate"), QStringLiteral("bw_filament_view_set_gcode_progress")}));
}

TEST_F(PreviewRuntimeLibrary, DrawsTheFittedModelOnTheBackground)
{
    const PreviewScene scene = orangeCubeScene();
    QOpenGLWidget* view = show(write(scene));
    const QImage frame = view->grabFramebuffer();
    // The picture is saved before the checks so that each failure message can give its path.
    const QString artifact = grabWidgetToPng(m_window.get(), QStringLiteral("runtime-cube"));
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    // Lighting changes the brightness of the face, so the centre is tested by the order of its
    // channels, red over green over blue, and not for an exact colour.
    EXPECT_GT(centre.red(), centre.green() + 40) << artifact.toStdString();
    EXPECT_GT(centre.green(), centre.blue()) << artifact.toStdString();
    for (const QPoint corner : {QPoint(1, 1), QPoint(frame.width() - 2, frame.height() - 2)}) {
        const QColor c = frame.pixelColor(corner);
        EXPECT_LE(std::abs(c.red() - theme.background.red()) + std::abs(c.blue() - theme.background.blue()), 6)
            << artifact.toStdString();
    }
    // Fitted: no model pixel on the frame's border.
    for (int x = 0; x < frame.width(); ++x) {
        // The top and bottom rows are scanned over the full width. The limit of 120 is half of the
        // orange's full red of about 240.
        for (const int y : {0, frame.height() - 1}) {
            EXPECT_LT(frame.pixelColor(x, y).red(), 120) << x << "," << y << " " << artifact.toStdString();
        }
    }

    // Control-click on the model measures from a point on its surface.
    bool hit = false;
    // Called by name through Qt's meta-object system. The outer assertion checks that such a
    // method exists and ran; whether the point lay on the model comes back in hit.
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "measureAt", Q_RETURN_ARG(bool, hit),
        Q_ARG(QPoint, QPoint(frame.width() / 2, frame.height() / 2))));
    EXPECT_TRUE(hit);
    EXPECT_TRUE(view->property("measurementText").toString().isEmpty()); // one point is no distance yet
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "measureAt", Q_RETURN_ARG(bool, hit), Q_ARG(QPoint, QPoint(3, 3))));
    EXPECT_FALSE(hit); // the background is no point of the model
    // Two points on the model: the distance between two of its faces' points is at most the diagonal.
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "measureAt", Q_RETURN_ARG(bool, hit),
        Q_ARG(QPoint, QPoint(frame.width() / 2 + 60, frame.height() / 2 - 150))));
    // This is the second point on the model. A distance now appears, so the miss in between
    // neither counted as a point nor dropped the first one.
    EXPECT_TRUE(hit);
    const QString distance = view->property("measurementText").toString();
    ASSERT_TRUE(distance.endsWith(QStringLiteral(" mm"))) << distance.toStdString();
    EXPECT_GT(distance.chopped(3).toDouble(), 5);
    // The cube's diagonal is 20 times the root of 3, about 34.64 mm. The extra 0.01 allows for the
    // text being rounded to two decimals.
    EXPECT_LE(distance.chopped(3).toDouble(), 20 * std::sqrt(3.0) + 0.01);
}

// Pixels of the dark theme's grid: bluish grey, lighter than the floor.
int gridPixels(const QImage& frame)
{
    // Brightness is compared as the sum of the three channels. The orange model has less blue than
    // red, so it cannot be counted as grid however bright it is.
    const int floor = theme.background.red() + theme.background.green() + theme.background.blue();
    int count = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            count += c.blue() > c.red() + 8 && c.red() + c.green() + c.blue() > floor + 60;
        }
    }
    return count;
}

// A model is framed by its own size, however small or large its units make
// it, Fit brings it back after a zoom, and it stands on a floor grid.
TEST_F(PreviewRuntimeLibrary, FitFramesModelsOfAnySizeOnTheirGrid)
{
    // The two sides differ by a factor of 100000, so a fixed camera distance, clipping range or
    // grid spacing could not pass for both.
    for (const float side : {0.05f, 5000.f}) {
        PreviewScene scene;
        scene.layout.sourceFormat = QStringLiteral("PLY");
        scene.layout.meshes = {addCube(scene, side, orange)};
        scene.layout.instances = {PreviewSceneInstance {0, QStringLiteral("cube"), 0}};
        scene.layout.plates = {PreviewScenePlate {1, {}}};
        computePreviewSceneBounds(scene.layout, scene.arrays());
        // The side is part of the file name, which gives each size a scene file of its own.
        QOpenGLWidget* view = show(write(scene, QStringLiteral("cube-%1.bwscene").arg(double(side))));
        ASSERT_TRUE(view);
        EXPECT_GE(view->property("gridLineCount").toInt(), 26) << side;

        const QImage fitted = view->grabFramebuffer();
        const QString artifact = grabWidgetToPng(m_window.get(), QStringLiteral("runtime-fit-%1").arg(double(side)));
        const QRect box = test::orangeModelBox(fitted);
        EXPECT_TRUE(fitted.rect().adjusted(4, 4, -4, -4).contains(box)) << side << " " << artifact.toStdString();
        // The box must lie inside the frame and also fill more than a third of its height; the
        // first check alone would accept a model shrunk to a speck.
        EXPECT_GT(box.height(), fitted.height() / 3) << side << " " << artifact.toStdString();
        EXPECT_GT(gridPixels(fitted), 1000) << side << " " << artifact.toStdString();

        // Scrolling back doubles the distance; Fit returns to the framing.
        QWheelEvent wheel(QPointF(view->rect().center()), QPointF(view->mapToGlobal(view->rect().center())), QPoint(),
            QPoint(0, -1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the next grab already shows the new
        // distance. The delta of -1200 is ten wheel notches of 120.
        QCoreApplication::sendEvent(view, &wheel);
        const QRect zoomed = test::orangeModelBox(view->grabFramebuffer());
        // At twice the distance the model should be about half as high; three quarters leaves room
        // for perspective.
        EXPECT_LT(zoomed.height(), box.height() * 3 / 4) << side;
        runtime().fitView(view);
        // Exact equality is intended: Fit has to give the same framing whatever the zoom was
        // before.
        EXPECT_EQ(test::orangeModelBox(view->grabFramebuffer()), box) << side;
    }
}

// On the light background the grid is drawn in the light theme's colour,
// darker than the floor.
TEST_F(PreviewRuntimeLibrary, LightBackgroundGetsTheLightThemesGrid)
{
    const MeshPreviewTheme light(QStringLiteral("LightBlueGrey"), {}, false);
    QOpenGLWidget* view = show(write(orangeCubeScene()), false, light);
    ASSERT_TRUE(view);
    const QImage frame = view->grabFramebuffer();
    const QString artifact = grabWidgetToPng(m_window.get(), QStringLiteral("runtime-light-grid"));
    const int floor = light.background.red() + light.background.green() + light.background.blue();
    // Counts the opposite of the function with the same name, which this variable hides: pixels
    // clearly darker than the floor. The limit of 50 between red and blue keeps the orange model
    // out, whose channels are about 194 apart at full brightness.
    int gridPixels = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            gridPixels += std::abs(c.red() - c.blue()) < 50 && c.red() + c.green() + c.blue() < floor - 90;
        }
    }
    EXPECT_GT(gridPixels, 1000) << artifact.toStdString();
}

TEST_F(PreviewRuntimeLibrary, PlatesShowTheirOwnInstances)
{
    PreviewScene scene;
    scene.layout.sourceFormat = QStringLiteral("3MF");
    // A braced list is evaluated from left to right, so orange is mesh 0 and green is mesh 1. The
    // instances below refer to the meshes by these positions.
    scene.layout.meshes = {addCube(scene, 20, orange), addCube(scene, 20, green)};
    PreviewSceneInstance second {1, QStringLiteral("green"), 1};
    // Moves the green cube by 200, ten times its side, so the two do not overlap while both are
    // shown.
    second.transform[12] = 200;
    scene.layout.instances = {PreviewSceneInstance {0, QStringLiteral("orange"), 0}, second};
    scene.layout.plates = {PreviewScenePlate {1, {}}, PreviewScenePlate {2, {}}};
    computePreviewSceneBounds(scene.layout, scene.arrays());
    QOpenGLWidget* view = show(write(scene));
    // Until a plate is selected the view shows the instances of both plates.
    EXPECT_EQ(view->property("visibleInstanceCount").toInt(), 2);

    // Plates are selected by position from zero, while the numbers stored in the layout start at
    // 1.
    runtime().selectPlate(view, 0);
    const QImage first = view->grabFramebuffer();
    EXPECT_EQ(view->property("visibleInstanceCount").toInt(), 1);
    runtime().selectPlate(view, 1);
    const QImage second_ = view->grabFramebuffer();
    grabWidgetToPng(m_window.get(), QStringLiteral("runtime-plate-2"));
    EXPECT_GT(countNear(first, orange), 1000);
    EXPECT_EQ(countNear(first, green), 0);
    EXPECT_GT(countNear(second_, green), 1000);
    EXPECT_EQ(countNear(second_, orange), 0);
    runtime().selectPlate(view, 7); // no such plate: nothing changes
    EXPECT_EQ(view->property("selectedPlate").toInt(), 1);
}

TEST_F(PreviewRuntimeLibrary, GcodeProgressShowsThePartOfTheLayerPrinted)
{
    PreviewScene scene;
    scene.layout.sourceFormat = QStringLiteral("GCODE");
    // Two layers: a square outline, then a dense zig-zag of 100 segments.
    auto segment = [&](float x0, float y0, float x1, float y1, float z) {
        // Each segment adds two vertices of three coordinates and shares none with its neighbours,
        // so vertex counts are twice the segment counts.
        scene.linePositions.insert(scene.linePositions.end(), {x0, y0, z, x1, y1, z});
    };
    segment(0, 0, 40, 0, 0.2f);
    segment(40, 0, 40, 40, 0.2f);
    segment(40, 40, 0, 40, 0.2f);
    segment(0, 40, 0, 0, 0.2f);
    for (int i = 0; i < 100; ++i) {
        segment(0, float(i) * 0.4f, 40, float(i) * 0.4f + 0.2f, 0.4f);
    }
    // The last two numbers are the first line vertex and the vertex count. The square takes 4
    // times 2, or 8 vertices, and the zig-zag takes the next 200, which gives the 208 expected
    // below.
    scene.layout.layers = {PreviewSceneLayer {1, 0.2, 0, 8}, PreviewSceneLayer {2, 0.4, 8, 200}};
    scene.layout.lineColor = orange;
    computePreviewSceneBounds(scene.layout, scene.arrays());
    QOpenGLWidget* view = show(write(scene));
    EXPECT_EQ(view->property("visibleLineVertexCount").toLongLong(), 208);
    const QImage opened = view->grabFramebuffer();
    // A window opens on the last layer without choosing it, so progress
    // applies to that layer before any other is chosen.
    runtime().setGcodeProgress(view, 10);
    // Layers below the current one stay whole and only the current one is cut: 8 vertices of the
    // square plus 10 percent of 200, which is 20.
    EXPECT_EQ(view->property("visibleLineVertexCount").toLongLong(), 8 + 20);
    EXPECT_GT(countNear(opened, orange), countNear(view->grabFramebuffer(), orange) + 200);

    // In a G-code scene the plate selection chooses a layer, again counted from zero.
    runtime().selectPlate(view, 1);
    // Set back to the full layer first, so that the comparison does not depend on the 10 percent
    // set before.
    runtime().setGcodeProgress(view, 100);
    const QImage whole = view->grabFramebuffer();
    runtime().setGcodeProgress(view, 10);
    EXPECT_EQ(view->property("visibleLineVertexCount").toLongLong(), 8 + 20);
    const QImage tenth = view->grabFramebuffer();
    grabWidgetToPng(m_window.get(), QStringLiteral("runtime-gcode-10"));
    EXPECT_GT(countNear(whole, orange), countNear(tenth, orange) + 200);
    runtime().selectPlate(view, 0);
    runtime().setGcodeProgress(view, 50);
    // Half of the first layer's 8 vertices. The second layer lies above the chosen one and adds
    // nothing.
    EXPECT_EQ(view->property("visibleLineVertexCount").toLongLong(), 4);
}

TEST_F(PreviewRuntimeLibrary, MeasuresInMillimetresOrInches)
{
    const QString path = write(sampleScene());
    for (const bool imperial : {false, true}) {
        QOpenGLWidget* view = show(path, imperial);
        // Adds a point in model coordinates without picking it on screen, so the distance is
        // exact. The two points form a 30-40-50 triangle: 50.00 mm, and 50 / 25.4 gives 1.969 in.
        QMetaObject::invokeMethod(view, "addMeasurementPoint", Q_ARG(QVector3D, QVector3D(0, 0, 0)));
        QMetaObject::invokeMethod(view, "addMeasurementPoint", Q_ARG(QVector3D, QVector3D(30, 40, 0)));
        EXPECT_EQ(view->property("measurementText").toString(), imperial ? QStringLiteral("1.969 in") : QStringLiteral("50.00 mm"));
        auto* label = view->findChild<QLabel*>(QStringLiteral("measurement"));
        ASSERT_TRUE(label && label->isVisible());
        EXPECT_EQ(label->text(), view->property("measurementText").toString());
        // Lets the event loop run so that the label is painted before the picture is taken.
        QTest::qWait(50);
        if (!imperial) {
            grabWidgetToPng(m_window.get(), QStringLiteral("runtime-measurement"));
        }
        runtime().clearMeasurements(view);
        EXPECT_TRUE(view->property("measurementText").toString().isEmpty());
        EXPECT_FALSE(label->isVisible());
        // A third point starts a new measurement.
        for (const QVector3D& p : {QVector3D(0, 0, 0), QVector3D(1, 0, 0), QVector3D(0, 0, 0), QVector3D(0, 0, 2.5)}) {
            QMetaObject::invokeMethod(view, "addMeasurementPoint", Q_ARG(QVector3D, p));
        }
        // Only the third and fourth points count: 2.5 mm apart, or 2.5 / 25.4 = 0.098 in. The
        // first pair would have given 1 mm.
        EXPECT_EQ(view->property("measurementText").toString(), imperial ? QStringLiteral("0.098 in") : QStringLiteral("2.50 mm"));
        runtime().fitView(view);
    }
}

TEST_F(PreviewRuntimeLibrary, DamagedSceneFilesAreRefusedWithTheirReason)
{
    // Layout and arrays come from two separate calls, so this relies on sampleScene building the
    // same scene each time. Both temporaries live until the statement ends.
    const QByteArray good = encodePreviewScene(sampleScene().layout, sampleScene().arrays());
    SceneFileParts parts = splitSceneFile(good);
    QJsonObject countMismatch = parts.header;
    // The header now promises one vertex more than the arrays hold, while the rest of the file
    // stays intact.
    countMismatch[QStringLiteral("vertexCount")] = countMismatch[QStringLiteral("vertexCount")].toInt() + 1;
    // Indices are the third array; make the first one point far past the vertices.
    QByteArray badIndex = parts.arrays;
    const int vertexCount = parts.header[QStringLiteral("vertexCount")].toInt();
    const std::uint32_t farAway = 1000000;
    // Positions and normals take 12 bytes each per vertex, so the indices begin at vertexCount
    // times 24. Calling data() on the copy detaches it, which leaves parts.arrays unchanged.
    std::memcpy(badIndex.data() + vertexCount * 24, &farAway, 4);

    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"truncated", good.left(good.size() - 7)},
        {"header cut", good.left(20)},
        {"count mismatch", joinSceneFile(countMismatch, parts.arrays)},
        {"index out of range", joinSceneFile(parts.header, badIndex)},
        {"not a scene", QByteArray("solid cube\nendsolid\n")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        const QString path = testTempFolder() + QStringLiteral("/bad.bwscene");
        writeFile(path, c.file);
        try {
            // Creation is expected to throw. If it does not, delete frees the unwanted view before
            // the failure is recorded.
            delete runtime().createPreviewRendererView(path, theme, false);
            ADD_FAILURE() << c.what << ": a damaged scene made a view";
        } catch (const FilamentPreviewRuntimeError& error) {
            EXPECT_EQ(error.kind(), FilamentPreviewRuntimeError::Kind::viewCreationFailed) << c.what;
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("The preview scene could not be read: "))) << c.what;
            // The fixed opening is 37 characters long, so more than 40 means that an actual reason
            // follows it.
            EXPECT_GT(error.description().size(), 40) << c.what << ": " << error.description().toStdString();
        }
    }
    try {
        delete runtime().createPreviewRendererView(testTempFolder() + QStringLiteral("/missing.bwscene"), theme, false);
        ADD_FAILURE() << "a missing scene made a view";
    } catch (const FilamentPreviewRuntimeError& error) {
        EXPECT_NE(error.description().indexOf(QStringLiteral("missing.bwscene")), -1) << error.description().toStdString();
    }
}

TEST_F(PreviewRuntimeLibrary, PreviewerOpensSceneFilesInRuntimeWindows)
{
    const QString path = write(sampleScene());
    FilamentPreviewDocument document;
    document.sourceURL = testTempFolder() + QStringLiteral("/set.stl");
    document.title = QStringLiteral("Set");
    document.format = QStringLiteral("STL");
    document.upAxis = QStringLiteral("Z");
    document.plates = {{1, QStringLiteral("Plate one"), 2}, {2, QString(), 1}};
    QStringList reopened;
    // The pointer is guarded because the window is destroyed during the test, and the wait below
    // watches for it to become null. The callback only records the axis, so no second preview is
    // opened here; the list it captures by reference must outlive the window.
    QPointer<QWidget> window = ModelPreviewer::shared().openRuntimePreview(path, document, theme, false, nullptr,
        [&](const QString& axis) { reopened << axis; });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Set Preview"));
    EXPECT_TRUE(ModelPreviewer::shared().windows().contains(window.data()));
    auto* content = window->findChild<FilamentModelPreviewWindowView*>();
    ASSERT_TRUE(content);
    auto* view = qobject_cast<QOpenGLWidget*>(content->document().rendererView.data());
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(view->property("selectedPlate").toInt(), 0); // the first plate when shown
    EXPECT_EQ(view->property("visibleInstanceCount").toInt(), 1);
    // Paging in the window has to reach the library's view, which is why the results are read from
    // the view and not from the window.
    content->nextPlate();
    EXPECT_EQ(view->property("selectedPlate").toInt(), 1);
    EXPECT_EQ(view->property("visibleInstanceCount").toInt(), 2);
    grabWidgetToPng(window, QStringLiteral("runtime-window-real"));

    // Choosing another up axis closes the window, then reopens the preview.
    content->setSelectedUpAxis(QStringLiteral("Y"));
    // Closing and reopening happen through the event loop, so the test waits for both: the window
    // gone and exactly one request, for the Y axis.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window && reopened == QStringList {QStringLiteral("Y")}; }, 3000));

    // A scene the library refuses opens no window.
    const int before = int(ModelPreviewer::shared().windows().size());
    EXPECT_THROW(ModelPreviewer::shared().openRuntimePreview(testTempFolder() + QStringLiteral("/none.bwscene"), document,
                     theme, false, nullptr),
        FilamentPreviewRuntimeError);
    // An unchanged count shows that the failed opening left no half-made window in the previewer's
    // list.
    EXPECT_EQ(ModelPreviewer::shared().windows().size(), before);
}

TEST_F(PreviewRuntimeLibrary, TheMouseReachesTheViewThroughTheWindowsControls)
{
    const PreviewScene scene = orangeCubeScene();
    FilamentPreviewDocument document;
    document.sourceURL = testTempFolder() + QStringLiteral("/cube.stl");
    document.title = QStringLiteral("Cube");
    document.format = QStringLiteral("STL");
    document.upAxis = QStringLiteral("Z");
    QPointer<QWidget> window = ModelPreviewer::shared().openRuntimePreview(write(scene), document, theme, false, nullptr);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* view = qobject_cast<QOpenGLWidget*>(window->findChild<FilamentModelPreviewWindowView*>()->document().rendererView.data());
    ASSERT_TRUE(view);
    const QPoint centre = window->rect().center();
    // The mouse goes to the widget under it, as the window system delivers
    // it: over the model that is the controls' layer, not the view itself.
    QWidget* under = window->childAt(centre);
    ASSERT_TRUE(under);
    // The click position has to be in the coordinates of the widget that receives it, not in those
    // of the window.
    const QPoint at = under->mapFrom(window, centre);

    // Control-clicks on the model measure.
    QTest::mouseClick(under, Qt::LeftButton, Qt::ControlModifier, at);
    QTest::mouseClick(under, Qt::LeftButton, Qt::ControlModifier, at + QPoint(0, 40));
    const QString distance = view->property("measurementText").toString();
    EXPECT_TRUE(distance.endsWith(QStringLiteral(" mm"))) << distance.toStdString();
    // Clear, a control over the view, takes its own click.
    QTest::mouseClick(window->findChild<QAbstractButton*>(QStringLiteral("Clear")), Qt::LeftButton);
    EXPECT_TRUE(view->property("measurementText").toString().isEmpty());

    // A drag orbits: the model is drawn from another side.
    const QImage before = view->grabFramebuffer();
    QTest::mousePress(under, Qt::LeftButton, {}, at);
    for (int step = 1; step <= 10; ++step) {
        // The drag arrives in ten steps of 20 by 5 pixels and ends at (200, 50), where the button
        // is released.
        QTest::mouseMove(under, at + QPoint(step * 20, step * 5));
    }
    QTest::mouseRelease(under, Qt::LeftButton, {}, at + QPoint(200, 50));
    EXPECT_NE(view->grabFramebuffer(), before);
    // The fixture does not own this window, and the shared previewer outlives the test, so it is
    // closed here.
    window->close();
}

} // namespace
} // namespace brimwell
