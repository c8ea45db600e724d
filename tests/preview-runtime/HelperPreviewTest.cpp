// The previews of files prepared by our own Core helper: its scene file in the
// runtime window, its HTML page in the web window, without any network.

#include "common/scene/PreviewSceneFile.h"

#include "../preview/PreviewFixtures.h"
#include "platform/ApplicationBundle.h"
#include "preview/FilamentModelPreviewWindowView.h"
#include "preview/FilamentPreviewRuntime.h"
#include "preview/ModelPreviewer.h"
#include "preview/WebModelPreviewWindowView.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLWidget>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace brimwell {
namespace {

using namespace brimwell::test;

// Starts the helper with the arguments, waits up to 120 seconds for it to end and parses its
// standard output as one JSON object. A non-zero exit code fails the test with both output streams
// in the message, but the function still returns. Output that is not a JSON object gives an empty
// object, so the callers assert "ok" before they use a path from it.
QJsonObject runHelper(const QStringList& arguments)
{
    QProcess helper;
    helper.start(ApplicationBundle::helperPath(QStringLiteral("BrimwellCoreHelper")), arguments);
    EXPECT_TRUE(helper.waitForFinished(120000));
    // Reading takes the bytes out of the process's buffer, so they are kept for both the failure
    // message and the parsing.
    const QByteArray output = helper.readAllStandardOutput();
    EXPECT_EQ(helper.exitCode(), 0) << output.toStdString() << helper.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(output).object();
}

// Reads the state the page's script leaves in the body's data-state attribute. runJavaScript
// answers later through its callback, so a local event loop runs until then. The result is empty
// when there is no body, no state or no answer in time.
QString pageState(QWebEngineView* view)
{
    QString state;
    QEventLoop loop;
    view->page()->runJavaScript(QStringLiteral("document.body ? (document.body.dataset.state || '') : ''"),
        [&](const QVariant& value) {
            state = value.toString();
            loop.quit();
        });
    // Without this limit a page that never answers would hang the test. The loop is the timer's
    // context object, so the timer does nothing once the loop is gone.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return state;
}

// One cube goes through both routes: as a scene file drawn by the runtime, then as an HTML page
// run by the web engine.
TEST(HelperPreviews, TheHelpersSceneAndPageOpenInTheirWindows)
{
    const QString stl = writeCubeSTL(testTempFolder() + QStringLiteral("/cube.stl"));
    const MeshPreviewTheme theme({}, QStringLiteral("Orange"), false);

    const QJsonObject scene = runHelper({QStringLiteral("preview"), QStringLiteral("scene"), QStringLiteral("--path"), stl,
        QStringLiteral("--cache-root"), testTempFolder() + QStringLiteral("/scenes"), QStringLiteral("--step-quality"),
        QStringLiteral("High"), QStringLiteral("--model-color"), QStringLiteral("Orange"), QStringLiteral("--up-axis"),
        QStringLiteral("Z")});
    ASSERT_TRUE(scene.value(QStringLiteral("ok")).toBool());
    FilamentPreviewDocument document;
    document.sourceURL = stl;
    document.title = QStringLiteral("Cube");
    document.format = scene.value(QStringLiteral("sourceFormat")).toString();
    document.upAxis = QStringLiteral("Z");
    // The QPointer turns null when the window is deleted, which the last check of this test relies
    // on.
    QPointer<QWidget> runtimeWindow = ModelPreviewer::shared().openRuntimePreview(
        scene.value(QStringLiteral("scenePath")).toString(), document, theme, false, nullptr);
    ASSERT_TRUE(runtimeWindow);
    auto* view = qobject_cast<QOpenGLWidget*>(
        runtimeWindow->findChild<FilamentModelPreviewWindowView*>()->document().rendererView.data());
    ASSERT_TRUE(view);
    // The result of the wait is not checked: grabFramebuffer renders a frame itself, so a missed
    // signal alone does not fail the test.
    QSignalSpy swapped(view, &QOpenGLWidget::frameSwapped);
    swapped.wait(5000);
    const QImage frame = view->grabFramebuffer();
    const QString runtimeShot = grabWidgetToPng(runtimeWindow, QStringLiteral("helper-scene-in-runtime"));
    // The centre must be clearly more red than blue (red 200 passes with blue 150, not with 170),
    // while the corner keeps the theme's background. Together they show a cube that is drawn,
    // coloured and does not fill the frame.
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_GT(centre.red(), centre.blue() + 40) << runtimeShot.toStdString(); // the orange cube
    EXPECT_TRUE(near(frame.pixelColor(2, 2), theme.background, 8)) << runtimeShot.toStdString();
    runtimeWindow->close();

    const QJsonObject page = runHelper({QStringLiteral("preview"), QStringLiteral("html"), QStringLiteral("--path"), stl,
        QStringLiteral("--title"), QStringLiteral("Cube"), QStringLiteral("--step-quality"), QStringLiteral("High"),
        QStringLiteral("--background"), QStringLiteral("DarkBlue"), QStringLiteral("--model-color"),
        QStringLiteral("Orange"), QStringLiteral("--measurement-units"), QStringLiteral("Millimeters")});
    ASSERT_TRUE(page.value(QStringLiteral("ok")).toBool());
    QPointer<QWidget> webWindow = ModelPreviewer::shared().openWebPreview(page.value(QStringLiteral("htmlPath")).toString(),
        QStringLiteral("Cube"), theme, nullptr);
    ASSERT_TRUE(webWindow);
    auto* web = webWindow->findChild<WebModelPreviewWindowView*>()->webView();
    // The page's own script has run from the local file and decoded its
    // model. Whether it then draws depends on WebGL, which the web engine
    // refuses on a software-only GL (Mesa llvmpipe under Xvfb): "failed" there.
    // The viewer script arrives beside the page after the page itself: the
    // state the page starts in ("loading") is not yet the script's answer.
    EXPECT_TRUE(waitUntil([&] { return !pageState(web).isEmpty() && pageState(web) != QLatin1String("loading"); }, 30000));
    EXPECT_TRUE(pageState(web) == QLatin1String("ready") || pageState(web) == QLatin1String("failed"))
        << pageState(web).toStdString();
    // Leaves the page half a second to draw before the screenshot is taken.
    QTest::qWait(500);
    grabWidgetToPng(webWindow, QStringLiteral("helper-page-in-web-window"));
    webWindow->close();
    // Closing must delete both windows, not just hide them. Deletion may need the event loop,
    // hence the wait of up to 3 seconds.
    EXPECT_TRUE(waitUntil([&] { return !webWindow && !runtimeWindow; }, 3000));
}

TEST(HelperPreviews, AToolpathOfMoreLayersThanAListHoldsOpensAndStepsThroughItsLayers)
{
    // 50,000 layers of one move each: the helper takes neighbouring layers
    // together, and the runtime draws every entry it lists.
    QByteArray text = "M83\n";
    for (int k = 1; k <= 50000; ++k) {
        text += "G1 X" + QByteArray::number(k % 2 * 10) + " Z" + QByteArray::number(0.05 * k, 'f', 2) + " E1\n";
    }
    const QString path = testTempFolder() + QStringLiteral("/tower.gcode");
    writeFile(path, text);
    const QJsonObject scene = runHelper({QStringLiteral("preview"), QStringLiteral("scene"), QStringLiteral("--path"), path,
        QStringLiteral("--cache-root"), testTempFolder() + QStringLiteral("/scenes")});
    ASSERT_TRUE(scene.value(QStringLiteral("ok")).toBool());
    // For a toolpath the "plates" array lists the layer entries. At most 20000 entries for 50000
    // layers means at least 2.5 layers in an entry on average.
    const int entries = int(scene.value(QStringLiteral("plates")).toArray().size());
    EXPECT_GT(entries, 1);
    EXPECT_LE(entries, 20000);

    const MeshPreviewTheme theme({}, QStringLiteral("Orange"), false);
    FilamentPreviewRuntime& runtime = FilamentPreviewRuntime::shared();
    // The view is made without a parent and put in no window, so the test deletes it itself at the
    // end.
    QWidget* view = runtime.createPreviewRendererView(scene.value(QStringLiteral("scenePath")).toString(), theme, false);
    ASSERT_TRUE(view);
    ASSERT_TRUE(runtime.canSelectPlate() && runtime.canSetGcodeProgress());
    view->resize(400, 300);
    view->show();
    // Tries both ends and the middle of the list; 20000 entries would give 0, 10000 and 19999. The
    // grab renders at once, and only the arrival of an image is checked, not what it shows.
    for (const int index : {0, entries / 2, entries - 1}) {
        runtime.selectPlate(view, index);
        runtime.setGcodeProgress(view, 50);
        auto* gl = qobject_cast<QOpenGLWidget*>(view);
        ASSERT_TRUE(gl);
        const QImage frame = gl->grabFramebuffer();
        EXPECT_FALSE(frame.isNull()) << index;
    }
    delete view;
}

} // namespace
} // namespace brimwell
