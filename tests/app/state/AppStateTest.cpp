/*
 * Checks what AppState takes from its settings file and writes back to it, when it logs and when
 * its library session starts. The tests go through the JSON file itself: they write it before they
 * build a controller and read it afterwards, because construction both restores the browser state
 * and saves it in normalised form. Deleting the file between two steps is how a test tells whether
 * an assignment caused a save.
 */
#include "support/ConsoleCapture.h"
#include "app/state/AppState.h"
#include "platform/Console.h"
#include "services/library/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brimwell;

namespace {

QString settingsPath()
{
    return test::testDataHome() + "/Brimwell/Settings/settings.json";
}

void writeSettings(const QJsonObject& object)
{
    test::writeFile(settingsPath(), QJsonDocument(object).toJson());
}

// Text that is not valid JSON gives an empty object, so a damaged file shows up as empty values in
// the comparisons that follow.
QJsonObject readSettings()
{
    return QJsonDocument::fromJson(test::readFile(settingsPath())).object();
}

} // namespace

TEST(AppState, StartsWithThePublishedDefaultsAndWritesTheSettingsFile)
{
    AppState state;
    EXPECT_TRUE(state.folders().isEmpty());
    EXPECT_TRUE(state.models().isEmpty());
    EXPECT_FALSE(state.selectedModel().has_value());
    EXPECT_EQ(state.viewMode(), ViewMode::large);
    EXPECT_EQ(state.sortMode(), SortMode::title);
    EXPECT_EQ(state.remoteServerStatusText(), "Not connected");
    EXPECT_EQ(state.selectedOptionsSection(), OptionsSection::app);
    EXPECT_TRUE(state.statusText().isEmpty());
    EXPECT_TRUE(state.isOnboardingVisible());
    EXPECT_DOUBLE_EQ(state.slicerOutputTracker().pollInterval, 5.0);
    EXPECT_EQ(state.slicerOutputTracker().outputExtensions, (QSet<QString>{"gcode", "gco", "bgcode"}));
    EXPECT_EQ(state.remoteServerClient().requestTimeout(), std::chrono::seconds(12));

    ASSERT_TRUE(QFile::exists(settingsPath()));
    // The word struct is needed because stat is also the name of the function called below.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsPath()).constData(), &info), 0);
    // The mask removes the file type bits and leaves the permissions. 0600 lets the owner read and
    // write and gives nobody else access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QJsonObject stored = readSettings();
    // The large view mode is stored under the name "Tiles", so the stored word and the enumerator
    // differ.
    EXPECT_EQ(stored.value("modelBrowserView").toString(), "Tiles");
    EXPECT_EQ(stored.value("modelBrowserSort").toString(), "title");

    // Construction reads no library: the library folder is not even created.
    EXPECT_FALSE(QFileInfo::exists(state.libraryRootPath()));
}

TEST(AppState, RestoresTheBrowserStateAndWritesItBackNormalised)
{
    struct Case {
        QString view;
        QString sort;
        ViewMode expectedView;
        SortMode expectedSort;
        QString storedView;
        QString storedSort;
    };
    // Stored names are matched with their exact case. "compact" and "Newest" are therefore
    // unknown, fall back to large and title, and are written back as "Tiles" and "title". Each
    // value falls back by itself: in the last row the empty view becomes "Tiles" while the sort
    // "group" is kept.
    const Case cases[] = {
        {"Compact", "newest", ViewMode::compact, SortMode::newest, "Compact", "newest"},
        {"List", "size", ViewMode::list, SortMode::size, "List", "size"},
        {"compact", "Newest", ViewMode::large, SortMode::title, "Tiles", "title"},
        {"", "group", ViewMode::large, SortMode::group, "Tiles", "group"},
    };
    for (const auto& c : cases) {
        writeSettings({{"modelBrowserView", c.view}, {"modelBrowserSort", c.sort}, {"hasCompletedOnboarding", true},
                       {"collapsedFolderIDs", QJsonArray{"b", " ", "A"}}});
        AppState state;
        EXPECT_EQ(state.viewMode(), c.expectedView) << c.view.toStdString();
        EXPECT_EQ(state.sortMode(), c.expectedSort) << c.sort.toStdString();
        EXPECT_FALSE(state.isOnboardingVisible());
        // The set in memory keeps the blank id. The copy written to the file drops it and is
        // sorted, so "b", " ", "A" is stored as "A", "b".
        EXPECT_EQ(state.collapsedFolderIDs(), (QSet<QString>{"A", "b", " "}));
        const QJsonObject stored = readSettings();
        EXPECT_EQ(stored.value("modelBrowserView").toString(), c.storedView);
        EXPECT_EQ(stored.value("modelBrowserSort").toString(), c.storedSort);
        EXPECT_EQ(stored.value("collapsedFolderIDs").toArray(), (QJsonArray{"A", "b"}));
    }
}

TEST(AppState, PersistsViewStateOnEveryAssignmentExceptUnchangedMarkers)
{
    AppState state;
    const auto fileWritten = [] { return QFile::exists(settingsPath()); };

    // The file is removed before each assignment, so its existence afterwards shows that this very
    // assignment saved.
    QFile::remove(settingsPath());
    state.setViewMode(state.viewMode());
    EXPECT_TRUE(fileWritten()) << "an unchanged view mode is still saved";

    QFile::remove(settingsPath());
    state.assignSortMode(SortMode::size);
    EXPECT_TRUE(fileWritten());
    EXPECT_EQ(state.settings().modelBrowserSort(), "size");

    QFile::remove(settingsPath());
    // Relies on the setting being false by default, which makes this assignment one that changes
    // nothing.
    state.setShowPrintedStatusMarkers(false);
    EXPECT_FALSE(fileWritten()) << "markers equal to the settings are not saved";
    state.setShowPrintedStatusMarkers(true);
    EXPECT_TRUE(fileWritten());
    EXPECT_TRUE(state.settings().showPrintedStatusMarkers());

    state.setCollapsedFolderIDs({"folder:b", "folder:A", "  "});
    // The set has no order of its own, so the settings store a sorted list, without the blank id.
    EXPECT_EQ(state.settings().collapsedFolderIDs(), (QStringList{"folder:A", "folder:b"}));
}

TEST(AppState, LogsOnlyInDiagnosticMode)
{
    {
        // The capture starts before the controller, because the line looked for is logged while
        // the controller is built. The block ends both before the second capture begins.
        test::ConsoleCapture console;
        AppState state;
        QTest::qWait(20);
        EXPECT_TRUE(console.lines().filter("initialized").isEmpty());
    }
    writeSettings({{"diagnosticMode", true}, {"libraryFolderPath", "/data/My Models"}});
    test::ConsoleCapture console;
    AppState state;
    // There is no wait here, so the line has to be out by the time the constructor returns.
    ASSERT_EQ(console.lines().filter("initialized").size(), 1) << console.lines().join("\n").toStdString();
    // remote=false and onboarding=true are what the settings give when neither useRemoteLibrary
    // nor hasCompletedOnboarding is written.
    EXPECT_EQ(console.lines().filter("initialized").first(),
              "Brimwell app: initialized library=/data/My Models remote=false onboarding=true");
}

TEST(AppState, LibrarySessionIsDeferredDuringOnboardingAndStartsOnce)
{
    AppState state;
    // Port 0 lets the system pick a free port, so a connector that is already running does not get
    // in the way.
    state.localConnectorOptions.port = 0;
    // During onboarding the call completes without starting anything and leaves the flag clear, so
    // the same call can still start the session later.
    QCoro::waitFor(state.startLibrarySession());
    EXPECT_FALSE(state.hasStartedLibrarySession);

    state.setIsOnboardingVisible(false);
    QCoro::waitFor(state.startLibrarySession());
    EXPECT_TRUE(state.hasStartedLibrarySession);
}
