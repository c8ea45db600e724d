/*
 * Checks AppSettings against a settings file on disk, comparing what the object holds in memory
 * with what is written. Constructing the object loads an existing file and then saves, so a test
 * that plants a file, captures the console or counts construction writes has to set that up before
 * the constructor runs. Ordinary setters change the held value at once and save, while setting
 * bookmark data or assigning during a batch leaves the saving to a later call. Clean-up done for
 * writing, such as trimming, shows up in the file and leaves the held values alone. Results are
 * read back as JSON or through a second AppSettings.
 */
#include "support/ConsoleCapture.h"
#include "services/library/AppSettings.h"

#include "platform/Console.h"
#include "services/library/SettingsFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using namespace brimwell;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Slot = AppSettings::ProgramSlot;

// Parses the file afresh on each call, so callers see the state after the latest save. Text that
// is not a JSON object yields an empty object, and the comparison that follows then fails on a
// missing key instead of crashing.
QJsonObject fileObject()
{
    return QJsonDocument::fromJson(test::readFile(settingsFilePath())).object();
}

// Plain std::string elements let ElementsAre compare with literals and print readable text when a
// comparison fails.
std::vector<std::string> strings(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

// Counts the settings files written while it lives.
class WriteCounter {
public:
    // A difference from the starting count, so writes made by earlier steps or earlier tests in
    // the same process do not matter.
    int writes() const { return settingsFileWriteCount() - m_start; }

private:
    // Taken when the counter is constructed, which is why a counter has to be declared before the
    // action it measures.
    int m_start = settingsFileWriteCount();
};

} // namespace

TEST(AppSettings, ConstructionWithoutAFileHoldsDefaultsAndWritesOnce)
{
    // Both helpers come before the settings object because its constructor already does the work
    // being measured: one write and no console output.
    test::ConsoleCapture console;
    WriteCounter counter;
    AppSettings settings;

    EXPECT_EQ(counter.writes(), 1);
    EXPECT_FALSE(settings.isLoading());
    EXPECT_FALSE(settings.isBatchingSettingsUpdate());
    EXPECT_TRUE(console.lines().isEmpty());
    for (const char* folder : {"Settings", "Cache", "Logs"}) {
        EXPECT_TRUE(QFileInfo(test::testDataHome() + "/Brimwell/" + folder).isDir()) << folder;
    }

    EXPECT_EQ(settings.libraryFolderPath(), test::testHome() + "/Documents/Brimwell");
    EXPECT_TRUE(settings.generateThumbnailOnImport());
    EXPECT_TRUE(settings.trackSlicerResults());
    EXPECT_TRUE(settings.requireCompanionPairing());
    EXPECT_FALSE(settings.diagnosticMode());
    EXPECT_EQ(settings.modelBrowserView(), "Tiles");
    EXPECT_EQ(settings.previewDefaultUpAxis(), "Z");
    EXPECT_EQ(settings.mainWindowWidth(), std::nullopt);
    EXPECT_EQ(settings.libraryBookmarkData(), std::nullopt);

    // The comparison is byte for byte with the encoder's output for default data, so a change in
    // key order or formatting between the two routes would also fail here.
    EXPECT_EQ(test::readFile(settingsFilePath()), encodeSettings(writtenSettings(SettingsData())));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsFilePath()).constData(), &status), 0);
    // The mask keeps the permission and special bits and drops the file type. 0600 means that only
    // the owner can read or write the settings.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(AppSettings, ReadingTakesValuesAsFoundExceptSlicerModeAndUpAxis)
{
    // The values are deliberately irregular: unknown names, stray spaces, a duplicate folder, a
    // small width and a retired key. They have valid JSON types, so the load accepts the file and
    // the differences between held and written values become visible.
    test::writeFile(settingsFilePath(), R"({
        "defaultSlicerMode": "CNC",
        "previewDefaultUpAxis": "y-up",
        "modelBrowserSort": "Bogus",
        "remoteServerUrl": "  http://10.0.0.2:5225 ",
        "watchFolderPaths": [" b ", "a", "a"],
        "slicerPath": "/opt/slicer",
        "slicerBookmarkData": "AAEC",
        "resinProgramBookmarkData": "AwQF",
        "bambuStudioOutputBookmarkData": "BgcI",
        "watchFolderBookmarkDataByPath": {"/w/b": "CQ==", "/w/a": ""},
        "mainWindowWidth": 150,
        "previewWindowX": -300,
        "scanOnStartup": true,
        "someRetiredKey": 1
    })");
    AppSettings settings;

    // These two are normalised while loading: "CNC" is not kept as a mode and becomes "FDM", and
    // "y-up" is reduced to "Y". The unknown sort name on the following check is held as found and
    // replaced only when written.
    EXPECT_EQ(settings.defaultSlicerMode(), "FDM");
    EXPECT_EQ(settings.previewDefaultUpAxis(), "Y");
    EXPECT_EQ(settings.modelBrowserSort(), "Bogus");
    EXPECT_EQ(settings.remoteServerUrl(), "  http://10.0.0.2:5225 ");
    EXPECT_THAT(strings(settings.watchFolderPaths()), ElementsAre(" b ", "a", "a"));
    EXPECT_EQ(settings.mainWindowWidth(), 150.0);
    EXPECT_EQ(settings.previewWindowX(), -300.0);
    EXPECT_TRUE(settings.scanOnStartup());
    // The base64 text "AwQF" decodes to the bytes 03 04 05. It is held even though no resin
    // program path is set.
    EXPECT_EQ(settings.resinProgramBookmarkData(), QByteArray::fromHex("030405"));

    // The save at the end of construction normalised the file.
    const QJsonObject file = fileObject();
    EXPECT_EQ(file.value("defaultSlicerMode"), "FDM");
    EXPECT_EQ(file.value("previewDefaultUpAxis"), "Y");
    EXPECT_EQ(file.value("modelBrowserSort"), "title");
    EXPECT_EQ(file.value("remoteServerUrl"), "http://10.0.0.2:5225");
    // Writing trims first, then removes duplicates and sorts: " b ", "a", "a" becomes "a", "b".
    EXPECT_EQ(file.value("watchFolderPaths"), (QJsonArray{"a", "b"}));
    EXPECT_EQ(file.value("slicerBookmarkData"), "AAEC");
    EXPECT_FALSE(file.contains("resinProgramBookmarkData")); // its program has no path
    EXPECT_EQ(file.value("bambuStudioOutputBookmarkData"), "BgcI");
    EXPECT_EQ(file.value("watchFolderBookmarkDataByPath"), (QJsonObject{{"/w/a", ""}, {"/w/b", "CQ=="}}));
    // The width of 150 is held but left out of the file, whereas the negative window position
    // below is written unchanged.
    EXPECT_FALSE(file.contains("mainWindowWidth"));
    EXPECT_EQ(file.value("previewWindowX"), -300);
    EXPECT_FALSE(file.contains("someRetiredKey"));
    // Held values are untouched by writing.
    EXPECT_EQ(settings.resinProgramBookmarkData(), QByteArray::fromHex("030405"));
    EXPECT_EQ(settings.modelBrowserSort(), "Bogus");
}

TEST(AppSettings, UnreadableFileKeepsDefaultsAndIsNotOverwritten)
{
    // One value of the wrong type, a string where scanOnStartup needs a boolean, makes the whole
    // load fail. The valid diagnosticMode beside it shows that nothing is taken over piecemeal.
    const QByteArray original = R"({"diagnosticMode": true, "scanOnStartup": "yes", "remoteServerToken": "1234"})";
    test::writeFile(settingsFilePath(), original);
    test::ConsoleCapture console;
    WriteCounter counter;

    AppSettings settings;

    // Every key holds its default, also the ones that were valid in the file.
    EXPECT_FALSE(settings.diagnosticMode());
    EXPECT_FALSE(settings.scanOnStartup());
    EXPECT_EQ(settings.remoteServerToken(), "");
    EXPECT_EQ(counter.writes(), 1);
    // The settings path ends up holding fresh defaults. What survives is the original content,
    // under another name in the same folder, as checked next.
    EXPECT_EQ(test::readFile(settingsFilePath()), encodeSettings(writtenSettings(SettingsData())));

    const QStringList copies = QDir(test::testDataHome() + "/Brimwell/Settings")
                                   .entryList({"settings.json.unreadable-*"}, QDir::Files | QDir::Hidden);
    // Has to stop the test when it fails, because copies[0] is used below. The exact count also
    // shows that one failed load leaves one copy.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(test::readFile(test::testDataHome() + "/Brimwell/Settings/" + copies[0]), original);
    ASSERT_EQ(console.lines().size(), 2);
    // The first line names the key that broke the load and the second names the copy, so a user
    // can find both the cause and the old file.
    EXPECT_THAT(console.line(0), StartsWith("Brimwell settings load failed: "));
    EXPECT_THAT(console.line(0), HasSubstr("scanOnStartup"));
    EXPECT_THAT(console.line(1), HasSubstr(copies[0].toStdString()));
}

TEST(AppSettings, EveryAssignmentSignalsAndSavesUnlessBatching)
{
    AppSettings settings;
    QSignalSpy scanSpy(&settings, &AppSettings::scanOnStartupChanged);
    QSignalSpy diagnosticSpy(&settings, &AppSettings::diagnosticModeChanged);

    struct Step {
        const char* name;
        std::function<void()> act;
        int writes;
    };
    // The steps share one settings object and run in order. The batching flag set midway stays on
    // for the three assignments after it, and the explicit save at the end is what writes them.
    const std::vector<Step> steps = {
        {"assigning the held value still saves", [&] { settings.setScanOnStartup(settings.scanOnStartup()); }, 1},
        {"a generic write by name saves", [&] { settings.setProperty("diagnosticMode", true); }, 1},
        {"a window value", [&] { settings.setMainWindowWidth(900.0); }, 1},
        {"a program path", [&] { settings.setProgramPath("/opt/cnc", Slot::cnc); }, 1},
        {"bookmarks are plain state", [&] { settings.setLibraryBookmarkData(QByteArray("x")); }, 0},
        {"the batching flag itself", [&] { settings.setBatchingSettingsUpdate(true); }, 0},
        {"three assignments while batching",
            [&] {
                settings.setAppLanguage("en");
                settings.setTrackSlicerResults(false);
                settings.setMainWindowHeight(700.0);
            },
            0},
        {"ending the batch", [&] { settings.setBatchingSettingsUpdate(false); }, 0},
        {"the closing save", [&] { settings.saveSettings(); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A fresh counter for each step makes the expected number that step's own writes, not a
        // running total.
        WriteCounter counter;
        step.act();
        EXPECT_EQ(counter.writes(), step.writes);
    }

    // The one assignment repeated the value already held, so the change signal fires even when
    // nothing differs.
    EXPECT_EQ(scanSpy.count(), 1);
    ASSERT_EQ(diagnosticSpy.count(), 1);
    EXPECT_EQ(diagnosticSpy.at(0).at(0).toBool(), true);
    EXPECT_TRUE(settings.property("diagnosticMode").toBool());

    // Values assigned during the batch are here because the closing save writes the full state.
    // The bookmark, which caused no write of its own, is carried along as well: "eA==" is base64
    // for "x".
    const QJsonObject file = fileObject();
    EXPECT_EQ(file.value("diagnosticMode"), true);
    EXPECT_EQ(file.value("appLanguage"), "en");
    EXPECT_EQ(file.value("trackSlicerResults"), false);
    EXPECT_EQ(file.value("mainWindowWidth"), 900);
    EXPECT_EQ(file.value("mainWindowHeight"), 700);
    EXPECT_EQ(file.value("cncProgramPath"), "/opt/cnc");
    EXPECT_EQ(file.value("libraryBookmarkData"), "eA==");

    // A later object reads back what was written.
    AppSettings reread;
    EXPECT_TRUE(reread.diagnosticMode());
    EXPECT_EQ(reread.mainWindowHeight(), 700.0);
    EXPECT_EQ(reread.libraryBookmarkData(), QByteArray("x"));
}

TEST(AppSettings, ProgramSlotsMapToTheirPathProperties)
{
    AppSettings settings;
    struct Case {
        Slot slot;
        std::function<QString()> property;
    };
    const Case cases[] = {
        {Slot::fdm, [&] { return settings.slicerPath(); }},
        {Slot::resin, [&] { return settings.resinProgramPath(); }},
        {Slot::cnc, [&] { return settings.cncProgramPath(); }},
    };
    // The slot's number goes into the path, so each slot gets different text and a mix-up between
    // two of them would show.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.slot));
        // An unset path gives no URL at all, not an empty one. This has to be checked before the
        // slot is assigned.
        EXPECT_EQ(settings.programURL(c.slot), std::nullopt);
        const QString path = " /opt/Program " + QString::number(static_cast<int>(c.slot));
        settings.setProgramPath(path, c.slot);
        EXPECT_EQ(c.property(), path); // stored untrimmed
        EXPECT_EQ(settings.programPath(c.slot), path);
        EXPECT_EQ(settings.programURL(c.slot), QUrl::fromLocalFile(path));
    }
    // The leading space reaches the file too, so program paths are not trimmed on writing, unlike
    // the server URL and the watch folders.
    EXPECT_EQ(fileObject().value("resinProgramPath"), " /opt/Program 1");
}

TEST(AppSettings, AddingWatchFoldersIgnoresCaseKeepsOrderAndWritesOnce)
{
    AppSettings settings;
    // Assigned before the spy exists, so this signal is not part of the count of 4 further down.
    settings.setWatchFolderPaths({" /m/Spaced ", "/m/Beta"});
    QSignalSpy spy(&settings, &AppSettings::watchFolderPathsChanged);

    struct Step {
        QString url;
        std::vector<std::string> held;
    };
    // Each row continues from the list the previous row left. "/m/x/../Gamma/" is stored as
    // "/m/Gamma", with the dots resolved and the final slash dropped, so "/m/gamma" then counts as
    // already listed.
    const Step steps[] = {
        {"/m/alpha", {" /m/Spaced ", "/m/alpha", "/m/Beta"}},
        {"/m/BETA", {" /m/Spaced ", "/m/alpha", "/m/Beta"}}, // listed already, ignoring case
        {"/m/x/../Gamma/", {" /m/Spaced ", "/m/alpha", "/m/Beta", "/m/Gamma"}},
        {"/m/gamma", {" /m/Spaced ", "/m/alpha", "/m/Beta", "/m/Gamma"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.url.toStdString());
        WriteCounter counter;
        settings.addWatchFolder(QUrl::fromLocalFile(step.url));
        // One write even when the folder was already listed, and one rather than two when it is
        // appended and sorted. The next check makes sure that batching is off again afterwards.
        EXPECT_EQ(counter.writes(), 1);
        EXPECT_FALSE(settings.isBatchingSettingsUpdate());
        EXPECT_EQ(strings(settings.watchFolderPaths()), step.held);
    }
    EXPECT_EQ(spy.count(), 4); // appended, then sorted: two assignments per added folder
    EXPECT_TRUE(settings.watchFolderBookmarkDataByPath().isEmpty()); // no bookmark is made
    // Spaced comes first in memory but last here, because the file's list is trimmed before it is
    // sorted.
    EXPECT_EQ(fileObject().value("watchFolderPaths"), (QJsonArray{"/m/alpha", "/m/Beta", "/m/Gamma", "/m/Spaced"}));

    const QList<QUrl> urls = settings.watchFolderURLs();
    ASSERT_EQ(urls.size(), 4);
    // The URL form ends in a slash although the held path does not, so comparing it with a URL
    // made from the bare path would fail.
    EXPECT_EQ(urls[1], QUrl::fromLocalFile("/m/alpha/"));
}

TEST(AppSettings, RemovingAWatchFolderDropsEveryCaseAndOnlyTheExactBookmark)
{
    AppSettings settings;
    // Two spellings of one folder are listed, and neither is the spelling passed to the removal.
    // Paths match without regard to case, while bookmark keys must match exactly.
    settings.setWatchFolderPaths({"/m/Beta", "/m/alpha", "/m/BETA", "/m/gamma"});
    settings.setWatchFolderBookmarkDataByPath({{"/m/beta", "b1"}, {"/m/BETA", "b2"}, {"/m/gamma", "g"}});

    WriteCounter counter;
    settings.removeWatchFolder("/m/beta");

    EXPECT_EQ(counter.writes(), 1);
    EXPECT_THAT(strings(settings.watchFolderPaths()), ElementsAre("/m/alpha", "/m/gamma"));
    // "/m/BETA" keeps its bookmark although its path has gone from the list. Only the key spelled
    // "/m/beta" is removed.
    EXPECT_EQ(settings.watchFolderBookmarkDataByPath(), (QMap<QString, QByteArray>{{"/m/BETA", "b2"}, {"/m/gamma", "g"}}));
    EXPECT_EQ(fileObject().value("watchFolderBookmarkDataByPath"), (QJsonObject{{"/m/BETA", "YjI="}, {"/m/gamma", "Zw=="}}));
}

TEST(AppSettings, FailedSaveKeepsValuesAndTheNextChangeWritesAgain)
{
    AppSettings settings;
    const QString folder = test::testDataHome() + "/Brimwell/Settings";
    // A plain file takes the folder's place, so the settings file cannot be created below it and
    // the save fails. The object is constructed earlier so that its own save succeeds.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    test::writeFile(folder, "in the way");
    test::ConsoleCapture console;

    settings.setRemoteServerToken("1234");
    EXPECT_EQ(settings.remoteServerToken(), "1234");
    ASSERT_FALSE(console.lines().isEmpty());
    EXPECT_THAT(console.lastLine(), StartsWith("Brimwell settings save failed: "));

    ASSERT_TRUE(QFile::remove(folder));
    // Changing an unrelated value is enough to recover: the save recreates the folder and writes
    // everything held, including the token whose own save failed.
    settings.setScanOnStartup(true);
    EXPECT_EQ(fileObject().value("remoteServerToken"), "1234");
    EXPECT_EQ(fileObject().value("scanOnStartup"), true);
}
