/*
 * Drives real preview windows through the shared previewer and checks their pixels, mouse and key
 * handling, toolbar, notes, screenshots and saved frame. The usual path is to write an STL file
 * into the temp folder, open it, wait for a frame, send input to the scene view or a button, and
 * compare snapshots, orbit values, clipboard, console or settings. The previewer and the workspace
 * handler outlive a test, so tear-down closes the windows and drops the handler before the next
 * test starts. Several pixel checks also save a picture of the window and print its path when they
 * fail.
 */
#include "PreviewFixtures.h"

#include "platform/Workspace.h"
#include "preview/ModelPreviewWindowView.h"
#include "preview/ModelPreviewer.h"
#include "preview/PreviewSceneView.h"
#include "preview/PreviewToolbarButton.h"
#include "preview/PreviewWindowDelegate.h"
#include "services/library/AppSettings.h"
#include "support/ConsoleCapture.h"
#include "support/FramePixels.h"
#include "support/RecordingClipboard.h"
#include "support/RecordingWorkspace.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"

#include <QApplication>
#include <QDir>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace brimwell {
namespace {

using namespace brimwell::test;

class NativePreviewWindow : public ::testing::Test {
protected:
    // Runs after a test that stopped early as well, so windows left open by a failed assertion do
    // not show up in the next test's window list.
    void TearDown() override
    {
        for (QWidget* window : ModelPreviewer::shared().windows()) {
            window->close();
        }
        // Lets the event loop run, so that what closing leaves for later happens within this test.
        QTest::qWait(20);
        // A handler set by a test may refer to that test's local variables, which are gone by now,
        // so it must not stay installed.
        Workspace::setHandler(nullptr);
    }

    // Opens the file under the title Cube and returns its view once the window is on screen. It
    // gives null when no window came, so callers assert on the result before using it. The
    // settings are optional; without them the window has nowhere to remember its frame.
    ModelPreviewWindowView* open(const QString& path, const MeshPreviewTheme& theme, AppSettings* settings = nullptr)
    {
        const NativePreviewResult result = ModelPreviewer::shared().openNativePreview(path, QStringLiteral("Cube"), theme, settings);
        EXPECT_EQ(result.kind, NativePreviewResult::Kind::opened) << result.message.toStdString();
        if (!result.window) {
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(result.window));
        auto* view = result.window->findChild<ModelPreviewWindowView*>();
        // Snapshots are meaningful only once something has been drawn. The result of the wait is
        // not tested, so a frame swapped before the spy was attached costs at most three seconds
        // and does not fail the test.
        QSignalSpy swapped(view->sceneView(), &PreviewSceneView::frameSwapped);
        swapped.wait(3000);
        return view;
    }

    // Sends press, moves and release straight to the widget, so each one is handled before the
    // next line runs and the real pointer plays no part. The modifiers go with the press only,
    // which means that the view has to choose between orbit and pan at the press and keep to it.
    static void drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), button, button, modifiers);
        QApplication::sendEvent(widget, &press);
        for (int step = 1; step <= 4; ++step) {
            // Multiplying before dividing makes the fourth step land exactly on the end point, so
            // the sum of the moves equals the whole drag.
            const QPoint at = from + (to - from) * step / 4;
            // A move event names no button of its own; the one held down is given in the set of
            // pressed buttons.
            QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, button, Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }
};

TEST_F(NativePreviewWindow, DrawsTheFittedModelOnTheThemeBackground)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    const MeshPreviewTheme theme({}, QStringLiteral("Orange"), false);
    ModelPreviewWindowView* view = open(path, theme);
    ASSERT_TRUE(view);
    QWidget* window = view->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cube Preview"));
    EXPECT_EQ(window->size(), QSize(1100, 760));

    // The snapshot holds the 3D scene alone, without the toolbar, so its corners and centre can be
    // tested directly.
    const QImage frame = view->sceneView()->snapshotImage();
    const QString artifact = grabWidgetToPng(window, QStringLiteral("native-preview-cube"));
    ASSERT_FALSE(frame.isNull());
    // The corners show the background; the centre the lit orange model.
    for (const QPoint corner : {QPoint(2, 2), QPoint(frame.width() - 3, 2), QPoint(2, frame.height() - 3),
             QPoint(frame.width() - 3, frame.height() - 3)}) {
        EXPECT_TRUE(near(frame.pixelColor(corner), theme.background)) << artifact.toStdString();
    }
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    // Shading changes how bright the face is but keeps the order red, green, blue, so the order is
    // tested instead of an exact colour.
    EXPECT_GT(centre.red(), centre.green() + 40) << artifact.toStdString();
    EXPECT_GT(centre.green(), centre.blue()) << artifact.toStdString();
    // The model (with its grid) lies inside the frame, and fills a fair part of it.
    const QRect model = test::orangeModelBox(frame);
    // The margin of 8 pixels on each side makes a model that merely touches the border fail.
    EXPECT_TRUE(frame.rect().adjusted(8, 8, -8, -8).contains(model)) << artifact.toStdString();
    EXPECT_GT(model.width(), frame.width() / 8);
    EXPECT_GT(model.height(), frame.height() / 8);
}

// A cube drawn in metres or at a huge scale is framed as the 20 mm cube is,
// on a grid of its own size, and Fit after a zoom brings that framing back.
TEST_F(NativePreviewWindow, ModelsOfAnyUnitsAreFramedOnTheirGrid)
{
    const MeshPreviewTheme theme({}, QStringLiteral("Orange"), false);
    // One size is far below and the other far above the 20 mm cube, so a fixed camera distance or
    // grid spacing could not serve both.
    for (const float side : {0.05f, 5000.f}) {
        const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube-%1.stl").arg(double(side)), side);
        ModelPreviewWindowView* view = open(path, theme);
        ASSERT_TRUE(view);
        PreviewSceneView* scene = view->sceneView();
        const QImage frame = scene->snapshotImage();
        const QString artifact = grabWidgetToPng(view->window(), QStringLiteral("native-fit-%1").arg(double(side)));
        const QRect box = test::orangeModelBox(frame);
        EXPECT_TRUE(frame.rect().adjusted(8, 8, -8, -8).contains(box)) << side << " " << artifact.toStdString();
        EXPECT_GT(box.height(), frame.height() / 3) << side << " " << artifact.toStdString();
        // Grid lines reach out beside the model.
        int grid = 0;
        // The sum of the three channels serves as brightness. For the dark background it is about
        // 78, so a grid pixel has to reach about 138.
        const int floor = theme.background.red() + theme.background.green() + theme.background.blue();
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QColor c = frame.pixelColor(x, y);
                // Counts pixels outside the model's box that are bluish and clearly brighter than
                // the floor. The orange model has more red than blue, so its edges are not taken
                // for grid lines.
                grid += !box.contains(x, y) && c.blue() > c.red() + 8 && c.red() + c.green() + c.blue() > floor + 60;
            }
        }
        EXPECT_GT(grid, 1000) << side << " " << artifact.toStdString();

        // A wheel notch is 120 units, so -1200 is ten notches, here zooming out.
        QWheelEvent wheel(QPointF(500, 400), scene->mapToGlobal(QPointF(500, 400)), QPoint(), QPoint(0, -1200),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scene, &wheel);
        // The view redraws from the event loop, so a snapshot taken at once could still show the
        // old camera.
        QTest::qWait(50);
        EXPECT_LT(test::orangeModelBox(scene->snapshotImage()).height(), box.height() * 3 / 4) << side;
        QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Fit")), Qt::LeftButton);
        QTest::qWait(50);
        // The box must match to the pixel, which holds only if Fit restores the very same camera
        // and not just a similar one.
        EXPECT_EQ(test::orangeModelBox(scene->snapshotImage()), box) << side;
        // Closes the window before the next size is opened, so the two do not overlap on screen.
        view->window()->close();
    }
}

// Bodies coloured apart are drawn one range of the index buffer each; the
// ones past the colour table must be drawn as well.
TEST_F(NativePreviewWindow, EveryBodyIsDrawnWhenColouredApart)
{
    // 72 separate cubes in a grid on the floor.
    std::vector<StlTriangle> triangles;
    std::vector<Vec3d> centres; // of the top faces, in scene axes
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 9; ++column) {
            // Cubes of side 5 stand 10 apart, which leaves gaps of 5. No two touch, so the file
            // holds 72 bodies, many more than the eight colours.
            const Vec3f origin {float(column) * 10, float(row) * 10, 0};
            const auto cube = cubeTriangles(5, origin);
            triangles.insert(triangles.end(), cube.begin(), cube.end());
            // The file has Z up and the scene has Y up, so height becomes Y and the file's Y
            // becomes -Z. The cube in row 1, column 2 starts at (20, 10, 0) and its top centre is
            // (22.5, 5, -12.5).
            centres.push_back({origin.x + 2.5, 5, -(origin.y + 2.5)}); // middle of the top face
        }
    }
    const QString path = testTempFolder() + QStringLiteral("/cubes.stl");
    writeFile(path, binarySTL(triangles));
    const MeshPreviewTheme theme({}, QStringLiteral("Orange"), true);
    ModelPreviewWindowView* view = open(path, theme);
    ASSERT_TRUE(view);
    PreviewSceneView* scene = view->sceneView();
    const QImage frame = scene->snapshotImage();
    const QString artifact = grabWidgetToPng(view->window(), QStringLiteral("native-preview-bodies"));
    ASSERT_FALSE(frame.isNull());

    // Where each top face lands in the frame, seen by the start camera.
    const PreviewCameraSnapshot camera = scene->capturePreviewCamera();
    const auto v = [](const Vec3d& p) { return QVector3D(float(p.x), float(p.y), float(p.z)); };
    QMatrix4x4 projection;
    // The angle must be the preview camera's 42 degrees, or the computed points drift off the
    // cubes towards the edges. The near and far planes affect depth only, not where a point lands
    // in the picture.
    projection.perspective(42, float(frame.width()) / float(frame.height()), 0.1f, 5000);
    QMatrix4x4 look;
    look.lookAt(v(camera.camera), v(camera.target), QVector3D(0, 1, 0));
    int missing = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const QVector3D ndc = (projection * look).map(v(centres[i]));
        // Maps the range -1 to 1 onto pixels. Y is turned over because image rows count downwards:
        // (0.5, 0.5) lands at three quarters of the width and one quarter of the height.
        const QPoint pixel(int((ndc.x() + 1) / 2 * float(frame.width())), int((1 - ndc.y()) / 2 * float(frame.height())));
        // Reading a colour outside the image would give an invalid one, so the test stops if the
        // projection and the frame do not agree.
        ASSERT_TRUE(frame.rect().contains(pixel)) << i;
        const QColor c = frame.pixelColor(pixel);
        // Top faces are lit to their full palette colour: bright or clearly
        // coloured, unlike the dark floor and its grey-blue grid.
        const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
        // A pixel counts as missing only if it is both dim and nearly grey. The bare floor, with a
        // sum of about 78 and a spread of about 20, meets both conditions; orange, with a spread
        // near 190, does not.
        if (c.red() + c.green() + c.blue() < 400 && spread < 45) {
            ++missing;
            // The loop goes on after a failure, so that one run lists each cube that is missing
            // and shows any pattern among them.
            ADD_FAILURE() << "cube " << i << " not drawn at " << pixel.x() << "," << pixel.y() << " "
                          << artifact.toStdString();
        }
    }
    EXPECT_EQ(missing, 0);
}

// Translucent grid lines must not make the frame translucent: once the
// window composed the scene, the floor showed through every line and the
// light theme's darker grid came out lighter than the floor.
TEST_F(NativePreviewWindow, LightThemeGridShowsInItsColour)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    const MeshPreviewTheme theme(QStringLiteral("LightBlueGrey"), QStringLiteral("Orange"), false);
    ModelPreviewWindowView* view = open(path, theme);
    ASSERT_TRUE(view);
    // Takes the window as composed on screen and not the scene's own snapshot, because the grid's
    // transparency matters when the scene is laid over the window.
    const QImage frame = view->window()->grab().toImage();
    const QString artifact = grabWidgetToPng(view->window(), QStringLiteral("native-preview-light"));
    ASSERT_FALSE(frame.isNull());
    const int floor = theme.background.red() + theme.background.green() + theme.background.blue();
    int gridPixels = 0;
    // Below the toolbar and above the help line.
    for (int y = 80; y < frame.height() - 60; ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            // Grid lines are grey, darker than the floor; the model is orange.
            const bool grey = std::abs(c.red() - c.blue()) < 50;
            // The light floor sums to about 675, so a line must fall below about 585. Orange has
            // red and blue nearly 200 apart and is ruled out by the grey test.
            gridPixels += grey && c.red() + c.green() + c.blue() < floor - 90;
        }
    }
    EXPECT_GT(gridPixels, 2000) << artifact.toStdString();
}

// The chips keep to their texts; a narrow window cuts the title before the
// size or any button leaves the toolbar.
TEST_F(NativePreviewWindow, ToolbarChipsKeepToTheirTexts)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    const MeshPreviewTheme theme(QStringLiteral("LightBlueGrey"), {}, false);
    const QString longTitle = QStringLiteral("A very long model title that cannot fit beside the buttons ").repeated(2);
    // The same checks run with a title that fits and one that cannot, at a wide and at a narrow
    // window, so it shows that only the title gives way.
    for (const QString& title : {QStringLiteral("Cube"), longTitle}) {
        const NativePreviewResult result = ModelPreviewer::shared().openNativePreview(path, title, theme, nullptr);
        ASSERT_TRUE(result.window);
        QWidget* window = result.window;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        PreviewLabel* titleLabel = nullptr;
        for (PreviewLabel* label : window->findChildren<PreviewLabel*>()) {
            // The label is found by its full text, so shortening a long title for display must
            // leave the label's text as it was given.
            if (label->text() == title) {
                titleLabel = label;
            }
        }
        ASSERT_TRUE(titleLabel);
        QWidget* chip = titleLabel->parentWidget();
        PreviewLabel* sizeLabel = nullptr;
        for (PreviewLabel* label : window->findChildren<PreviewLabel*>()) {
            // The 20 mm cube gives this text, which is the way to find the size label among the
            // others.
            if (label->text() == QStringLiteral("X 20 mm  Y 20 mm  Z 20 mm")) {
                sizeLabel = label;
            }
        }
        ASSERT_TRUE(sizeLabel);
        auto* reveal = window->findChild<PreviewToolbarButton*>(QStringLiteral("Reveal"));
        ASSERT_TRUE(reveal);
        for (const int width : {1100, 780}) {
            window->resize(width, 600);
            QTest::qWait(50);
            const QString artifact = grabWidgetToPng(window, QStringLiteral("native-preview-toolbar-%1-%2").arg(title.size()).arg(width));
            // The button's position is relative to its parent, so it is mapped to the window
            // before being compared with the window's edge.
            const QRect revealFrame(reveal->mapTo(window, QPoint(0, 0)), reveal->size());
            EXPECT_LE(revealFrame.right(), window->width() - 16) << artifact.toStdString();
            // The size must keep all the width it asks for, at either window width and beside
            // either title.
            EXPECT_GE(sizeLabel->width(), sizeLabel->sizeHint().width()) << artifact.toStdString();
            if (title == longTitle) {
                // Narrower than it asks for means that the title is the part that was cut. The
                // short title's chip below gets exactly its wish, neither cut nor stretched.
                EXPECT_LT(chip->width(), chip->sizeHint().width()) << width;
            } else {
                EXPECT_EQ(chip->width(), chip->sizeHint().width()) << width;
            }
        }
        window->close();
    }
}

// A title uploaded at megabytes reaches the window's title and labels cut.
TEST_F(NativePreviewWindow, ATitleOfMegabytesIsCutInTheWindowsTitleAndLabels)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    // Seven million characters would be costly to lay out or to hand to the window system, so the
    // cut has to happen before the text gets there.
    const QString title(7'000'000, QLatin1Char('W'));
    const NativePreviewResult result
        = ModelPreviewer::shared().openNativePreview(path, title, MeshPreviewTheme({}, QStringLiteral("Orange"), false), nullptr);
    ASSERT_TRUE(result.window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(result.window));
    // At most 200 characters and one ellipsis, followed by the suffix. The suffix comes after the
    // cut, so it stays readable at the end.
    EXPECT_LE(result.window->windowTitle().size(), 201 + QStringLiteral(" Preview").size());
    EXPECT_TRUE(result.window->windowTitle().endsWith(QStringLiteral("\u2026 Preview")));
    for (const PreviewLabel* label : result.window->findChildren<PreviewLabel*>()) {
        // Labels may hold more than the window title, up to 3200 characters and an ellipsis.
        EXPECT_LE(label->text().size(), 16 * 200 + 1);
    }
}

TEST_F(NativePreviewWindow, MouseMovesTheCameraAndFitReturnsToTheStartView)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    ModelPreviewWindowView* view = open(path, MeshPreviewTheme({}, {}, false));
    ASSERT_TRUE(view);
    PreviewSceneView* scene = view->sceneView();
    const PreviewOrbit start = previewStartView(scene->meshBounds());
    // The start view is worked out from the bounds alone, which makes it the reference for the
    // drags below and for Fit at the end.
    ASSERT_EQ(scene->orbit(), start);
    const QImage before = scene->snapshotImage();

    drag(scene, Qt::LeftButton, {500, 400}, {600, 450}); // orbit
    // Each pixel turns the camera by 0.008 radians, so 100 pixels to the right add 0.8 to the yaw
    // and 50 pixels down add 0.4 to the pitch.
    EXPECT_NEAR(scene->orbit().yaw, start.yaw + 100 * 0.008, 1e-9);
    EXPECT_NEAR(scene->orbit().pitch, start.pitch + 50 * 0.008, 1e-9); // pointer down raises the camera
    drag(scene, Qt::LeftButton, {500, 400}, {520, 400}, Qt::ShiftModifier); // pan
    EXPECT_NE(scene->orbit().target, start.target);
    const PreviewOrbit panned = scene->orbit();
    drag(scene, Qt::RightButton, {500, 400}, {520, 400}, Qt::NoModifier); // right drags pan too
    // An unchanged yaw beside a moved target tells a pan from an orbit.
    EXPECT_EQ(scene->orbit().yaw, panned.yaw);
    EXPECT_NE(scene->orbit().target, panned.target);
    // A positive notch brings the camera closer, which the smaller distance below confirms.
    QWheelEvent wheel(QPointF(500, 400), scene->mapToGlobal(QPointF(500, 400)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scene, &wheel);
    EXPECT_LT(scene->orbit().distance, start.distance);
    QTest::qWait(50);
    EXPECT_NE(scene->snapshotImage(), before);

    auto* fit = view->findChild<PreviewToolbarButton*>(QStringLiteral("Fit"));
    ASSERT_TRUE(fit);
    QTest::mouseClick(fit, Qt::LeftButton);
    // Fit has to undo the orbit, both pans and the zoom together, so the whole orbit is compared
    // exactly.
    EXPECT_EQ(scene->orbit(), start);

    // A drag that follows a release without a new press moves nothing.
    for (const QPoint at : {QPoint(500, 400), QPoint(560, 430)}) {
        // The event claims that the left button is held, but the view saw no press since the last
        // release. It must go by the presses it has received and not by the event's button state.
        QMouseEvent move(QEvent::MouseMove, at, scene->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(scene, &move);
    }
    EXPECT_EQ(scene->orbit(), start);
}

// Without a camera node the pointer still changes the orbit, but nothing is
// placed or reported.
TEST_F(NativePreviewWindow, SceneViewWithoutPointOfViewKeepsItsOrbitOnly)
{
    const MeshBounds bounds(std::vector<Vec3f> {{0, 0, 0}, {1, 0, 0}});
    // The view is given bounds but no scene, and it is not shown. The orbit is there from the
    // bounds, while there is no camera to place.
    PreviewSceneView scene(bounds);
    scene.resize(400, 300);
    int reports = 0;
    // Counts the camera reports, which are expected only when a camera has really been placed.
    scene.onCameraChanged = [&](const PreviewCameraSnapshot&) { ++reports; };
    ASSERT_FALSE(scene.hasPointOfView());
    const PreviewOrbit start = scene.orbit();
    QWheelEvent wheel(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(&scene, &wheel);
    drag(&scene, Qt::LeftButton, {100, 100}, {140, 100});
    drag(&scene, Qt::RightButton, {100, 100}, {140, 100});
    // One notch towards the model multiplies the distance by 0.9.
    EXPECT_NEAR(scene.orbit().distance, start.distance * 0.9, 1e-9);
    // Only the left drag turns the camera: 40 pixels at 0.008 make 0.32 radians, and the right
    // drag adds nothing to that.
    EXPECT_NEAR(scene.orbit().yaw, start.yaw + 40 * 0.008, 1e-9);
    EXPECT_EQ(scene.orbit().target, start.target); // panning needs the camera's axes
    EXPECT_EQ(reports, 0);
}

TEST_F(NativePreviewWindow, TheOrientationReportHoldsAModelsNameToItsLine)
{
    // A name from outside with a line break cannot forge a line of the report
    // on the console; what is copied keeps the name as it is.
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/evil\nyawRadians=0.stl"));
    ModelPreviewWindowView* view = open(path, MeshPreviewTheme({}, {}, false));
    ASSERT_TRUE(view);
    // Both recorders are set up after the window is open, so they hold only what the copy below
    // produces.
    ConsoleCapture console;
    RecordingClipboard clipboard;

    view->copyPreviewOrientation();
    ASSERT_EQ(clipboard.copied.size(), 1);
    EXPECT_TRUE(clipboard.copied.last().startsWith(QStringLiteral("model=evil\nyawRadians=0.stl\nyawRadians=-13.0480\n")));
    const QString shown = QString::fromStdString(console.lastLine());
    // The break inside the name appears as a backslash and an n, while the report's own line
    // breaks stay real. The last console entry therefore still spans several lines.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Brimwell preview orientation: model=evil\\nyawRadians=0.stl\nyawRadians=-13.0480\n")))
        << console.lastLine();
    // Counts the real lines that start with this key; a name printed unchanged would make it two.
    EXPECT_EQ(shown.count(QStringLiteral("\nyawRadians=")), 1) << console.lastLine();
}

TEST_F(NativePreviewWindow, CopyViewAndSaveShot)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/part.stl"));
    ModelPreviewWindowView* view = open(path, MeshPreviewTheme({}, {}, false));
    ASSERT_TRUE(view);
    ConsoleCapture console;
    // What the window copies is recorded where it hands it over: the display's
    // clipboard is shared with every other program on the display, and another
    // program's copy can win over ours there.
    RecordingClipboard clipboard;

    view->copyPreviewOrientation();
    ASSERT_EQ(clipboard.copied.size(), 1);
    const QString copied = clipboard.copied.last();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("model=part.stl\nyawRadians=-13.0480\n"))) << copied.toStdString();
    EXPECT_TRUE(copied.endsWith(QStringLiteral("source Y -> scene -Z")));
    // The console gets the same text as the clipboard after a fixed prefix, as this file name has
    // nothing to escape.
    EXPECT_EQ(console.lastLine(), ("Brimwell preview orientation: " + copied).toStdString());
    EXPECT_TRUE(view->copiedViewBadgeShown());

    // With nowhere to write (the home folder is a file), the console and the
    // window say so, and no badge shows.
    const QString home = testHome();
    const QString documents = home + QStringLiteral("/Documents");
    writeFile(home + QStringLiteral("/not-a-folder"), "file");
    // The home path now leads to a plain file, so neither a Documents folder below it nor the home
    // folder itself can take the picture.
    qputenv("HOME", (home + QStringLiteral("/not-a-folder")).toUtf8());
    // An expectation and not an assertion: the test has to go on to the next line, which puts the
    // real home folder back.
    EXPECT_TRUE(view->savePreviewScreenshot().isEmpty());
    qputenv("HOME", home.toUtf8());
    EXPECT_NE(console.lastLine().find("Brimwell preview screenshot failed: "), std::string::npos);
    EXPECT_TRUE(view->noteText().startsWith(QStringLiteral("Screenshot not saved: ")))
        << view->noteText().toStdString();
    EXPECT_FALSE(view->savedShotBadgeShown());
    // The clipboard still holds the orientation copied earlier, so a failed shot does not
    // overwrite what the user has there.
    EXPECT_EQ(clipboard.copied, QStringList {copied}) << "a shot not saved copies nothing";

    // A missing Documents folder is made, and the window says where the shot went.
    QDir(documents).removeRecursively();
    const QString made = view->savePreviewScreenshot();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(QFileInfo(made).absolutePath(), QDir(documents).absolutePath());
    EXPECT_EQ(view->noteText(), QStringLiteral("Screenshot saved to ") + made);
    // A saved shot puts its path on the clipboard, the same path that the note shows.
    EXPECT_EQ(clipboard.copied.last(), made);
    // Where no Documents folder can be made (a file holds its name), the shot
    // goes into the home folder.
    QDir(documents).removeRecursively();
    // With a file called Documents in the way the folder can neither be found nor made, which
    // leads to the second choice, the home folder.
    writeFile(documents, "not a folder");
    const QString inHome = view->savePreviewScreenshot();
    ASSERT_FALSE(inHome.isEmpty());
    EXPECT_EQ(QFileInfo(inHome).absolutePath(), QDir(home).absolutePath());
    EXPECT_EQ(view->noteText(), QStringLiteral("Screenshot saved to ") + inHome);
    EXPECT_EQ(clipboard.copied.last(), inHome);
    // Clears the blocking file, or the folder could not be made for the last shot.
    QFile::remove(documents);

    QDir().mkpath(testHome() + QStringLiteral("/Documents"));
    const QString shot = view->savePreviewScreenshot();
    ASSERT_FALSE(shot.isEmpty());
    EXPECT_TRUE(QFileInfo(shot).fileName().startsWith(QStringLiteral("Brimwell Preview part.stl ")));
    EXPECT_EQ(QFileInfo(shot).absolutePath(), QDir(testHome() + QStringLiteral("/Documents")).absolutePath());
    // The written picture is read back and has the size of the scene's frame, not that of the
    // window with its toolbar.
    EXPECT_EQ(QImage(shot).size(), view->sceneView()->snapshotImage().size());
    // The whole history in order: the orientation, then the three shots that were saved. The
    // failed one left no entry.
    EXPECT_EQ(clipboard.copied, (QStringList {copied, made, inHome, shot}));
    EXPECT_EQ(console.lastLine(), ("Brimwell preview screenshot saved: " + shot).toStdString());
    EXPECT_TRUE(view->savedShotBadgeShown());
    // The badge goes after its time; a busy machine may take longer to say so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->savedShotBadgeShown(); }, 5000));
    // The badge on the copy button was set earlier and has run out too, so each one ends on its
    // own without a further click.
    EXPECT_FALSE(view->copiedViewBadgeShown());

    QList<std::pair<Workspace::Action, QString>> asked;
    // Returning true tells the window that the request was carried out; the paths are only
    // recorded and no program is started.
    Workspace::setHandler([&](Workspace::Action action, const QString& file) {
        asked.append({action, file});
        return true;
    });
    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Open")), Qt::LeftButton);
    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Reveal")), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 2);
    // Both buttons pass on the path of the opened file as it was given, and the clicks arrive in
    // order.
    EXPECT_EQ(asked[0], std::make_pair(Workspace::Action::open, path));
    EXPECT_EQ(asked[1], std::make_pair(Workspace::Action::reveal, path));
}

TEST_F(NativePreviewWindow, ANoteSaysWhyOpenOrRevealDidNothingAndLongNotesWrapWithinTheWindow)
{
    // A file name with no room on one line and no space to break at.
    const QString name = QStringLiteral("bracket-") + QString(150, QLatin1Char('x')) + QStringLiteral(".stl");
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/") + name);
    ModelPreviewWindowView* view = open(path, MeshPreviewTheme({}, {}, false));
    ASSERT_TRUE(view);
    view->window()->resize(780, 520);
    QCoreApplication::processEvents();

    // A note is shown whole: its text has the room it asks for, on several
    // lines, and the note lies inside the window.
    const auto expectShownWhole = [&](const QString& expected) {
        QCoreApplication::processEvents();
        auto* note = view->findChild<QWidget*>(QStringLiteral("note"));
        auto* text = view->findChild<PreviewLabel*>(QStringLiteral("noteText"));
        ASSERT_TRUE(note && text);
        EXPECT_EQ(view->noteText(), expected);
        const QRect inView(note->mapTo(view, QPoint(0, 0)), note->size());
        EXPECT_TRUE(view->rect().contains(inView)) << inView.x() << "+" << inView.width() << " in " << view->width();
        // A text given less than its size hint would be cut off, so width and height are both
        // tested against it.
        EXPECT_GE(text->width(), text->sizeHint().width());
        EXPECT_GE(text->height(), text->sizeHint().height());
        EXPECT_GE(text->height(), 3 * QFontMetrics(text->font()).height()) << "the name goes on over several lines";
    };

    RecordingWorkspace workspace;
    // Makes the recorder refuse each request, which is what brings up the notes.
    workspace.accepts = false;
    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Reveal")), Qt::LeftButton);
    // The answer may reach the window later than the click, so the note is waited for and not read
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->noteText().isEmpty(); }, 5000));
    EXPECT_EQ(workspace.asked, (QList<std::pair<Workspace::Action, QString>>{{Workspace::Action::reveal, path}}));
    expectShownWhole(QStringLiteral("No file manager can show ") + name);

    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Open")), Qt::LeftButton);
    // The note from Reveal may still be showing, so waiting for just any text would end too early;
    // this waits for the start of the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->noteText().startsWith(QStringLiteral("No application")); }, 5000));
    // Asking by value gives a default pair when there is no second request, so the comparison
    // fails instead of reading past the end of the list.
    EXPECT_EQ(workspace.asked.value(1), std::make_pair(Workspace::Action::open, path));
    expectShownWhole(QStringLiteral("No application can open ") + name);

    QDir().mkpath(testHome() + QStringLiteral("/Documents"));
    RecordingClipboard clipboard; // the display's clipboard is not this test's to change
    const QString shot = view->savePreviewScreenshot();
    ASSERT_FALSE(shot.isEmpty());
    expectShownWhole(QStringLiteral("Screenshot saved to ") + shot);
    grabWidgetToPng(view->window(), QStringLiteral("native-preview-long-note"));
}

TEST(PreviewToolbarButton, TheBadgeSwapsTheSymbolAndKeepsTheLabel)
{
    const MeshPreviewTheme theme({}, {}, false);
    PreviewToolbarButton button(QStringLiteral("Copy View"), QStringLiteral("edit-copy"), theme);
    // No layout gives the button a size here, so it takes the one it asks for and the pictures
    // show it as intended.
    button.resize(button.sizeHint());
    const QSize plainSize = button.sizeHint();
    const QImage plain = button.grab().toImage();

    button.setBadge(true);
    EXPECT_EQ(button.text(), QStringLiteral("Copy View"));
    EXPECT_EQ(button.sizeHint(), plainSize) << "nothing is added to the label";
    const QImage badged = button.grab().toImage();
    // Right of the symbol the button looks the same: the label, unmoved.
    const QRect label(12 + 20, 0, plain.width() - 12 - 20, plain.height());
    EXPECT_EQ(plain.copy(label), badged.copy(label));

    button.setBadge(false);
    // Taking the badge away has to bring back the very same picture, with no trace of the other
    // symbol.
    EXPECT_EQ(button.grab().toImage(), plain);
}

TEST_F(NativePreviewWindow, FilesThatCannotBeShownOpenNoWindow)
{
    const QString folder = testTempFolder();
    writeFile(folder + QStringLiteral("/part.obj"), "o part\n");
    writeFile(folder + QStringLiteral("/empty.stl"), "");
    writeFile(folder + QStringLiteral("/words.stl"), "solid nothing here\nendsolid\n");
    // The length is given because the bytes include a zero, at which a plain C string would end.
    // Repeated 30 times they make 120 bytes, more than a binary STL's 84 bytes of header and
    // count.
    writeFile(folder + QStringLiteral("/noise.stl"), QByteArray("\x01\x02\x00\xff", 4).repeated(30));
    // A folder passes the check of the extension and must fail on reading.
    QDir(folder).mkdir(QStringLiteral("folder.stl"));
    const struct {
        const char* file;
        NativePreviewResult::Kind kind;
        const char* message;
    } cases[] = {
        {"part.obj", NativePreviewResult::Kind::unsupported, ""},
        {"empty.stl", NativePreviewResult::Kind::failed, "No STL triangles were found."},
        {"words.stl", NativePreviewResult::Kind::failed, "No STL triangles were found."},
        {"noise.stl", NativePreviewResult::Kind::failed, "The STL file could not be read."},
    };
    const MeshPreviewTheme theme({}, {}, false);
    for (const auto& c : cases) {
        const auto result = ModelPreviewer::shared().openNativePreview(folder + QLatin1Char('/') + QLatin1String(c.file),
            QStringLiteral("T"), theme, nullptr);
        EXPECT_EQ(result.kind, c.kind) << c.file;
        EXPECT_EQ(result.message, QString::fromLatin1(c.message)) << c.file;
    }
    // The wording for these two may come from the system, so it only has to be there.
    for (const char* unreadable : {"gone.STL", "folder.stl"}) {
        const auto result = ModelPreviewer::shared().openNativePreview(
            folder + QLatin1Char('/') + QLatin1String(unreadable), QStringLiteral("T"), theme, nullptr);
        EXPECT_EQ(result.kind, NativePreviewResult::Kind::failed) << unreadable;
        EXPECT_FALSE(result.message.isEmpty()) << unreadable;
    }
    // The list of open windows must be empty, so a failed attempt leaves neither a visible nor a
    // hidden window behind.
    EXPECT_TRUE(ModelPreviewer::shared().windows().isEmpty());

    // Upper-case extensions are STL too.
    writeCubeSTL(folder + QStringLiteral("/part.STL"));
    EXPECT_EQ(ModelPreviewer::shared().openNativePreview(folder + QStringLiteral("/part.STL"), QStringLiteral("T"),
                  theme, nullptr).kind,
        NativePreviewResult::Kind::opened);
}

TEST_F(NativePreviewWindow, WindowsAreKeptUntilClosedAndRememberTheirFrame)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    AppSettings settings;
    const MeshPreviewTheme theme({}, {}, false);
    ModelPreviewWindowView* first = open(path, theme, &settings);
    ModelPreviewWindowView* second = open(path, theme, &settings);
    ASSERT_TRUE(first && second);
    // This pointer turns null once the window is deleted, which lets the test see the deletion
    // without touching the freed object.
    QPointer<QWidget> firstWindow = first->window();
    QWidget* secondWindow = second->window();
    EXPECT_EQ(ModelPreviewer::shared().windows(), (QList<QWidget*> {firstWindow, secondWindow}));
    // Opening and placing a window does not count as a change by the user, so nothing is stored
    // yet.
    EXPECT_FALSE(settings.previewWindowWidth());

    // Moves and resizes in quick succession are saved once, 0.2 s after the last.
    PreviewWindowDelegate* delegate = ModelPreviewer::shared().delegateOf(firstWindow);
    ASSERT_TRUE(delegate);
    QSignalSpy widthSaved(&settings, &AppSettings::previewWindowWidthChanged);
    // A loaded machine can take longer than 0.2 s between two events, so the
    // burst is tested against a longer pause; the 0.2 s itself is the default.
    delegate->setSaveDelay(3000);
    // Events are processed after each resize, so the delegate sees two separate changes and has to
    // merge them into one save.
    firstWindow->resize(900, 600);
    QCoreApplication::processEvents();
    firstWindow->resize(910, 610);
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate->hasPendingSave());
    EXPECT_EQ(widthSaved.count(), 0);
    EXPECT_TRUE(waitUntil([&] { return widthSaved.count() == 1; }, 10000));
    // The one save holds the last size, 910 by 610; the 900 in between does not reach the
    // settings.
    EXPECT_EQ(widthSaved.count(), 1);
    EXPECT_EQ(settings.previewWindowWidth(), 910);
    EXPECT_EQ(settings.previewWindowHeight(), 610);
    EXPECT_TRUE(settings.previewWindowX());

    // Closing saves once more at once and forgets the window; the other stays.
    firstWindow->resize(920, 620);
    firstWindow->close();
    // With the delay still at three seconds, nothing can be pending here unless closing wrote the
    // frame itself instead of waiting for the timer.
    EXPECT_FALSE(delegate->hasPendingSave());
    EXPECT_TRUE(waitUntil([&] { return !firstWindow; }, 1000));
    EXPECT_EQ(settings.previewWindowWidth(), 920);
    EXPECT_EQ(ModelPreviewer::shared().windows(), (QList<QWidget*> {secondWindow}));

    // The next window opens in the remembered frame.
    ModelPreviewWindowView* third = open(path, theme, &settings);
    ASSERT_TRUE(third);
    // The size comes from the closed window, 920 by 620, and not from the second one, which is
    // still open at its first size.
    EXPECT_EQ(third->window()->size(), QSize(920, 620));
}

TEST_F(NativePreviewWindow, UpAxisHookClosesTheWindowBeforeTheHandlerRuns)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    AppSettings settings;
    ModelPreviewWindowView* view = open(path, MeshPreviewTheme({}, {}, false), &settings);
    ASSERT_TRUE(view);
    QPointer<QWidget> window = view->window();
    // Leaves a new size that may still be waiting to be saved when the hook is called.
    window->resize(930, 640);
    QString received;
    // Starts as true, so the check below passes only if the handler ran and found the window gone
    // or hidden.
    bool windowVisibleAtHandler = true;
    std::optional<double> widthAtHandler;
    auto hook = previewUpAxisHook(window, [&](const QString& axis) {
        received = axis;
        windowVisibleAtHandler = window && window->isVisible();
        widthAtHandler = settings.previewWindowWidth();
    });
    hook(QStringLiteral("Y"));
    EXPECT_TRUE(received.isEmpty()); // not before the next turn
    // The hook returns at once and the handler runs from the event loop, so that whoever called it
    // from inside the window has returned before the window closes.
    EXPECT_TRUE(waitUntil([&] { return received == QStringLiteral("Y"); }, 1000));
    EXPECT_FALSE(windowVisibleAtHandler);
    // The closing window saved its frame first, so a reopened preview takes it.
    EXPECT_EQ(widthAtHandler, 930);
}

TEST_F(NativePreviewWindow, CtrlWAndEscapeCloseTheWindow)
{
    const QString path = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    const MeshPreviewTheme theme({}, QStringLiteral("Orange"), false);
    // Each shortcut needs its own window, as the first one has been deleted by the time the second
    // is tried.
    for (const QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        ModelPreviewWindowView* view = open(path, theme);
        ASSERT_TRUE(view);
        QPointer<QWidget> window = view->window();
        QApplication::setActiveWindow(window);
        // The key goes to the scene view, where the focus usually is, and still has to close the
        // window around it.
        view->sceneView()->setFocus();
        QTest::keyClick(view->sceneView(), keys.key(), keys.keyboardModifiers());
        // Waits for the deletion and not just for hiding; the previewer must have dropped the
        // window from its list by then.
        EXPECT_TRUE(waitUntil([&] { return !window; }, 5000)) << QKeySequence(keys).toString().toStdString();
        EXPECT_TRUE(ModelPreviewer::shared().windows().isEmpty());
    }
}

} // namespace
} // namespace brimwell
