/*
 * Exercises the loader of the preview library against small fake libraries, each lacking something
 * different or complete. Failures are provoked by creating a view and reading the kind and
 * description of the error thrown. Successes are checked through the list of calls that the
 * complete fake records, which shows the arguments as they arrive on the library's side. That
 * record is shared between calls, so it has to be reset just before the calls a check is about.
 */
#include "FakeRuntimeCalls.h"

#include "preview/FilamentPreviewRuntime.h"
#include "support/TestEnvironment.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace brimwell {
namespace {

using namespace brimwell::test;
using Kind = FilamentPreviewRuntimeError::Kind;

// The error a view creation throws, or none.
std::optional<FilamentPreviewRuntimeError> creationError(FilamentPreviewRuntime& runtime, const QString& scene)
{
    try {
        // The pointer owns the view, so one that is created after all is deleted on the way out
        // and the caller just sees an empty result.
        std::unique_ptr<QWidget> view(runtime.createPreviewRendererView(scene, MeshPreviewTheme({}, {}, false), false));
        return std::nullopt;
    } catch (const FilamentPreviewRuntimeError& error) {
        return error;
    }
}

TEST(FilamentPreviewRuntime, LibrariesThatCannotServeGiveTheirReason)
{
    const QString scene = testTempFolder() + QStringLiteral("/model.scene");
    writeFile(scene, "scene");
    const QString missing = testTempFolder() + QStringLiteral("/libBrimwellPreview.so");
    const QString notALibrary = testTempFolder() + QStringLiteral("/libText.so");
    // The file exists but holds plain text, so this case fails on its content, whereas the missing
    // one fails on its path.
    writeFile(notALibrary, "not a library");

    const struct {
        QString library;
        Kind kind;
        QString text; // the description begins with it
        bool exact;
    } cases[] = {
        {missing, Kind::runtimeUnavailable, QStringLiteral("The Filament preview runtime could not be loaded. ") + missing, false},
        {notALibrary, Kind::runtimeUnavailable, QStringLiteral("The Filament preview runtime could not be loaded. ") + notALibrary, false},
        {fakeRuntimePath("unresolved"), Kind::runtimeUnavailable,
            QStringLiteral("The Filament preview runtime could not be loaded. ") + fakeRuntimePath("unresolved"), false},
        {fakeRuntimePath("no_create"), Kind::symbolUnavailable,
            QStringLiteral("The Filament preview runtime is missing bw_filament_view_create."), true},
        {fakeRuntimePath("create_fails"), Kind::viewCreationFailed,
            QStringLiteral("The scene file could not be read: ") + scene, true},
        {fakeRuntimePath("create_fails_silently"), Kind::viewCreationFailed,
            QStringLiteral("Filament could not create the preview surface."), true},
        {fakeRuntimePath("create_fails_no_error"), Kind::viewCreationFailed,
            QStringLiteral("Filament could not create the preview surface."), true},
    };
    for (const auto& c : cases) {
        FilamentPreviewRuntime runtime(c.library, QStringLiteral("/materials"));
        // The second attempt on the same runtime must give the same reason as the first: a failed
        // load or creation leaves nothing behind that changes the next answer.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto error = creationError(runtime, scene);
            // An assertion rather than an expectation, because the lines below read through the
            // optional.
            ASSERT_TRUE(error) << c.library.toStdString();
            EXPECT_EQ(error->kind(), c.kind) << c.library.toStdString();
            if (c.exact) {
                EXPECT_EQ(error->description(), c.text);
            } else {
                EXPECT_TRUE(error->description().startsWith(c.text)) << error->description().toStdString();
                EXPECT_GT(error->description().size(), c.text.size()) << "the loader's own words follow";
            }
        }
    }
    // The loop has already shown that this library yields an error, so the result can be read
    // directly. The symbol's name in the text proves that the loader's own message is passed on.
    FilamentPreviewRuntime unresolved(fakeRuntimePath("unresolved"), {});
    EXPECT_NE(creationError(unresolved, scene)->description().indexOf(QStringLiteral("bw_fake_dependency_that_is_nowhere")), -1);
}

TEST(FilamentPreviewRuntime, CreatesViewsWithThePathsAndColoursItIsGiven)
{
    // The accented letter and the space check that the path reaches the library unchanged.
    const QString scene = testTempFolder() + QStringLiteral("/model é.scene");
    writeFile(scene, "scene");
    FilamentPreviewRuntime runtime(fakeRuntimePath("complete"), QStringLiteral("/opt/brimwell/BrimwellPreview"));
    ASSERT_TRUE(runtime.isLoaded());
    // Starts the record afresh, so that the comparison below sees the creation alone.
    resetFakeRuntimeCalls("complete");
    const MeshPreviewTheme theme(QStringLiteral("LightBlueGrey"), QStringLiteral("Orange"), false);
    std::unique_ptr<QWidget> view(runtime.createPreviewRendererView(scene, theme, true));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->objectName(), QStringLiteral("fake renderer"));
    // After the two paths comes 1 for the last argument, true, then the red, green and blue of the
    // LightBlueGrey background and of the Orange model, each with three decimals.
    EXPECT_EQ(fakeRuntimeCalls("complete"),
        QStringList {QStringLiteral("create %1 /opt/brimwell/BrimwellPreview 1 0.843 0.882 0.918 0.940 0.480 0.180").arg(scene)});

    // A scene the library refuses reports the library's words.
    const auto error = creationError(runtime, testTempFolder() + QStringLiteral("/gone.scene"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("No scene file at ") + testTempFolder() + QStringLiteral("/gone.scene"));

    EXPECT_TRUE(runtime.canFit() && runtime.canSelectPlate() && runtime.canSetGcodeProgress() && runtime.canClearMeasurements());
    // Clears what the creations above recorded, so the four controls stand alone and in the order
    // they are called.
    resetFakeRuntimeCalls("complete");
    runtime.fitView(view.get());
    runtime.selectPlate(view.get(), 3);
    runtime.setGcodeProgress(view.get(), 40);
    runtime.clearMeasurements(view.get());
    EXPECT_EQ(fakeRuntimeCalls("complete"),
        (QStringList {QStringLiteral("fit"), QStringLiteral("plate 3"), QStringLiteral("progress 40"), QStringLiteral("clear")}));

    // A library with only the creator makes views whose controls do nothing.
    FilamentPreviewRuntime bare(fakeRuntimePath("create_only"), {});
    std::unique_ptr<QWidget> bareView(bare.createPreviewRendererView(scene, theme, false));
    EXPECT_FALSE(bare.canFit() || bare.canSelectPlate() || bare.canSetGcodeProgress() || bare.canClearMeasurements());
    // Nothing is compared after these two calls: the test passes when they return without reaching
    // for a function the library does not have.
    bare.fitView(bareView.get());
    bare.selectPlate(bareView.get(), 1);
}

TEST(FilamentPreviewRuntime, TheSharedRuntimeLivesInTheFrameworksFolder)
{
    // Only the end of each path is fixed, since what comes before depends on where the program is
    // installed.
    EXPECT_TRUE(FilamentPreviewRuntime::bundledLibraryPath().endsWith(QStringLiteral("/lib/brimwell/libBrimwellPreview.so")));
    EXPECT_TRUE(FilamentPreviewRuntime::bundledMaterialFolder().endsWith(QStringLiteral("/share/brimwell/BrimwellPreview")));
    EXPECT_EQ(&FilamentPreviewRuntime::shared(), &FilamentPreviewRuntime::shared());
}

} // namespace
} // namespace brimwell
