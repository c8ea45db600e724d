/*
 * Drives the options card through simulated clicks and typing and checks the effects in the
 * widgets, in the settings held by AppState and in the JSON settings file. The fixture owns one
 * AppState and one card; tests pick a section first, because controls are looked up by title in
 * the section shown. Tests that need stored settings write the file before the fixture is built.
 * Work that finishes later, such as a program search, server discovery or a feedback report, is
 * awaited through AppState before the result is read.
 */
#include "views/OptionsFixtures.h"

#include "app/state/AppState.h"
#include "services/library/AppSettings.h"
#include "support/FakeLibraryServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/WidgetGrab.h"
#include "views/style/ElidedLabel.h"
#include "views/style/PathLabel.h"
#include "views/options/OptionsPanelView.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Members are destroyed in reverse order, so the card goes before the state it refers to. Keep
// state declared first.
struct OptionsPanelFixture {
    OptionsPanelFixture()
    {
        state.setIsOnboardingVisible(false);
        open();
    }

    // Can be called again to show a fresh card over the same state. The assignment builds the new
    // card before it destroys the old one; a test that needs the old card gone first resets panel
    // itself.
    void open()
    {
        state.setIsOptionsPanelOpen(true);
        panel = std::make_unique<OptionsPanelView>(state);
        panel->resize(OptionsPanelView::cardWidth, 700);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    // Clicks the section's button and lets queued events run, so that content() then gives the new
    // section. Widgets fetched before the switch belong to the earlier content and should be
    // looked up again.
    void select(OptionsSection section)
    {
        QTest::mouseClick(panel->sectionButton(section), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    QWidget* content() const { return panel->sectionContent(); }

    // Searches only the section shown, so select() has to come first for a switch elsewhere; with
    // a fresh state the card opens on App.
    ToggleSwitch* toggle(const QString& title) const { return control<ToggleSwitch>(content(), title); }

    AppState state;
    std::unique_ptr<OptionsPanelView> panel;
};

} // namespace

TEST(OptionsPanel, SectionsAreChosenInTheColumnAndTheCardClosesByItsButton)
{
    OptionsPanelFixture f;
    EXPECT_EQ(f.state.selectedOptionsSection(), OptionsSection::app);
    EXPECT_EQ(f.content()->objectName(), "section_content_app");
    QStringList titles;
    for (OptionsSection section : OptionsPanelView::allSections()) {
        titles << f.panel->sectionButton(section)->text();
        EXPECT_EQ(f.panel->sectionButton(section)->property("selected").toBool(), section == OptionsSection::app);
    }
    EXPECT_EQ(titles, (QStringList{"App", "Library", "Actions", "Viewer", "Connections", "Support"}));

    f.select(OptionsSection::library);
    EXPECT_EQ(f.state.selectedOptionsSection(), OptionsSection::library);
    EXPECT_EQ(f.content()->objectName(), "section_content_library");
    EXPECT_TRUE(f.panel->sectionButton(OptionsSection::library)->property("selected").toBool());
    EXPECT_FALSE(f.panel->sectionButton(OptionsSection::app)->property("selected").toBool());

    // The Library section is taller than the card: it scrolls, header and all.
    f.panel->resize(OptionsPanelView::cardWidth, 420);
    QCoreApplication::processEvents();
    EXPECT_GT(f.panel->contentArea()->verticalScrollBar()->maximum(), 0);

    EXPECT_EQ(f.panel->closeButton()->toolTip(), "Close options");
    QTest::mouseClick(f.panel->closeButton(), Qt::LeftButton);
    // The button only has to clear the flag in the state; the fixture still owns the card, so the
    // widget is alive after this.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.state.isOptionsPanelOpen(); }, 2000));

    // A new card opens on the section shown last.
    f.open();
    // The selection lives in AppState, so it outlasts the card on which it was made.
    EXPECT_EQ(f.content()->objectName(), "section_content_library");
}

TEST(OptionsPanel, EverySwitchWritesItsSettingAndTheFile)
{
    // The key does double duty: it names the Qt property of the settings object and the entry in
    // the JSON file.
    struct Case {
        OptionsSection section;
        QString title;
        QString key;
    };
    const QList<Case> cases = {
        {OptionsSection::app, "Start at login", "startWithMacOS"},
        {OptionsSection::app, "Diagnostic/testing mode", "diagnosticMode"},
        {OptionsSection::library, "Scan on startup", "scanOnStartup"},
        {OptionsSection::library, "Watch library folder", "watchLibraryFolder"},
        {OptionsSection::library, "Import loose files to selected folder", "importLooseFilesToSelectedFolder"},
        {OptionsSection::library, "Generate thumbnails for imported model files", "generateThumbnailOnImport"},
        {OptionsSection::actions, "Send ZIP archives directly to OrcaSlicer", "sendZipFilesDirectlyToSlicer"},
        {OptionsSection::actions, "Track slicer results", "trackSlicerResults"},
        {OptionsSection::viewer, "Random colours for separate preview bodies", "previewRandomBodyColors"},
        {OptionsSection::viewer, "Show printed status markers", "showPrintedStatusMarkers"},
        {OptionsSection::connections, "Require phone pairing for companion control", "requireCompanionPairing"},
        {OptionsSection::connections, "Connect to Brimwell Server", "useRemoteLibrary"},
    };
    OptionsPanelFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        f.select(c.section);
        ToggleSwitch* toggle = f.toggle(c.title);
        ASSERT_NE(toggle, nullptr);
        // Reads the starting value instead of assuming it, so a case works for switches that start
        // on as well as off.
        const bool before = f.state.settings().property(c.key.toLatin1()).toBool();
        EXPECT_EQ(toggle->isChecked(), before);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(f.state.settings().property(c.key.toLatin1()).toBool(), !before);
        EXPECT_EQ(settingsFile()[c.key].toBool(), !before);
        EXPECT_EQ(toggle->isChecked(), !before);
        // A change made elsewhere shows at once (the markers belong to the controller).
        if (c.key == "showPrintedStatusMarkers") {
            f.state.setShowPrintedStatusMarkers(before);
        } else {
            // Writing the property directly goes around the switch, so the check below shows that
            // the card listens to the settings. It also restores the old value before the next
            // case.
            f.state.settings().setProperty(c.key.toLatin1(), before);
        }
        EXPECT_EQ(f.toggle(c.title)->isChecked(), before);
    }
    EXPECT_TRUE(f.state.showPrintedStatusMarkers() == f.state.settings().showPrintedStatusMarkers());
}

TEST(OptionsPanel, SwitchesThatActBeyondTheirSetting)
{
    OptionsPanelFixture f;
    // The disabled switch stays off and writes nothing.
    const QByteArray before = readFile(testDataHome() + "/Brimwell/Settings/settings.json");
    ToggleSwitch* dock = f.toggle("Minimize to taskbar when closing");
    ASSERT_NE(dock, nullptr);
    EXPECT_FALSE(dock->isEnabled());
    QTest::mouseClick(dock, Qt::LeftButton);
    EXPECT_FALSE(dock->isChecked());
    EXPECT_EQ(readFile(testDataHome() + "/Brimwell/Settings/settings.json"), before);

    // The update switch goes through the update service and follows it.
    DirectUpdateService& updates = f.state.directUpdateService();
    const bool automatic = updates.automaticallyChecksForUpdates();
    ToggleSwitch* update = f.toggle("Automatically check for updates");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->isChecked(), automatic);
    QTest::mouseClick(update, Qt::LeftButton);
    EXPECT_EQ(updates.automaticallyChecksForUpdates(), !automatic);
    // Set on the service and not through the switch, so the next check shows that the switch
    // follows it.
    updates.setAutomaticChecks(automatic);
    EXPECT_EQ(update->isChecked(), automatic);

    // Tracking off stops every running tracking.
    f.select(OptionsSection::actions);
    // The token put into the map is a copy that shares its cancelled state with this one, which is
    // how the test can see the cancellation after the map is emptied.
    const CancellationToken running;
    f.state.slicerTrackingTasks.insert("m1", running);
    // Tracking is on in a fresh state, so this one click turns it off.
    QTest::mouseClick(f.toggle("Track slicer results"), Qt::LeftButton);
    EXPECT_TRUE(running.isCancelled());
    EXPECT_TRUE(f.state.slicerTrackingTasks.isEmpty());
}

TEST(OptionsPanel, EveryPickerStoresTheValueOfItsTitle)
{
    // Title is the row, choice the item shown and stored the value kept, which can differ: "Y up"
    // is kept as "Y" and "Light blue-grey" as "LightBlueGrey".
    struct Case {
        OptionsSection section;
        QString title;
        QString choice;
        QString key;
        QString stored;
    };
    // English comes before "System default" so that the empty value is a change from "en" and not
    // just an untouched default.
    const QList<Case> cases = {
        {OptionsSection::app, "App language", "English", "appLanguage", "en"},
        {OptionsSection::app, "App language", "System default", "appLanguage", ""},
        {OptionsSection::library, "Thumbnail generation detail", "Full", "thumbnailRenderQuality", "Full"},
        {OptionsSection::actions, "Default mode", "Resin", "defaultSlicerMode", "Resin"},
        {OptionsSection::viewer, "STEP preview quality", "Ultra", "stepPreviewQuality", "Ultra"},
        {OptionsSection::viewer, "Default model up axis", "Y up", "previewDefaultUpAxis", "Y"},
        {OptionsSection::viewer, "Preview background", "Light blue-grey", "previewBackground", "LightBlueGrey"},
        {OptionsSection::viewer, "Preview model colour", "Orange", "previewModelColor", "Orange"},
    };
    OptionsPanelFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.title + " " + c.choice).toStdString());
        f.select(c.section);
        auto* picker = control<QComboBox>(f.content(), c.title);
        ASSERT_NE(picker, nullptr);
        choose(picker, c.choice);
        EXPECT_EQ(f.state.settings().property(c.key.toLatin1()).toString(), c.stored);
        EXPECT_EQ(settingsFile()[c.key].toString(), c.stored);
    }
    f.select(OptionsSection::viewer);
    EXPECT_EQ(comboTitles(control<QComboBox>(f.content(), "Preview model colour")),
              (QStringList{"Blue", "Steel", "Silver", "Orange", "Green", "White"}));
    // A stored text that no item has selects nothing.
    f.state.settings().setStepPreviewQuality("Extreme");
    // An index of -1 is how QComboBox says that no item is selected; the picker does not fall back
    // to the first one.
    EXPECT_EQ(control<QComboBox>(f.content(), "STEP preview quality")->currentIndex(), -1);
}

TEST(OptionsPanel, SegmentedPickersOfTheViewer)
{
    OptionsPanelFixture f;
    f.select(OptionsSection::viewer);
    // Looks for the row first and then for the button inside it, so that the same title in another
    // row cannot match. Gives null when the row is not there.
    auto segment = [&](const QString& row, const QString& title) -> QPushButton* {
        QWidget* segments = control<QWidget>(f.content(), row);
        return segments ? buttonTitled(segments, title) : nullptr;
    };
    // "Millimeters" is shown as "Millimetres".
    ASSERT_EQ(f.state.settings().previewMeasurementUnits(), "Millimeters");
    EXPECT_TRUE(segment("Preview measurement units", "Millimetres")->isChecked());
    QTest::mouseClick(segment("Preview measurement units", "Imperial"), Qt::LeftButton);
    EXPECT_EQ(settingsFile()["previewMeasurementUnits"].toString(), "Imperial");
    EXPECT_FALSE(segment("Preview measurement units", "Millimetres")->isChecked());

    EXPECT_TRUE(segment("Default browser view", "Large tiles")->isChecked());
    QTest::mouseClick(segment("Default browser view", "List"), Qt::LeftButton);
    EXPECT_EQ(f.state.viewMode(), ViewMode::list);
    EXPECT_EQ(settingsFile()["modelBrowserView"].toString(), "List");
    QTest::mouseClick(segment("Default browser view", "Large tiles"), Qt::LeftButton);
    EXPECT_EQ(f.state.viewMode(), ViewMode::large);
    // Three names stand for one choice: the segment says "Large tiles", the state holds
    // ViewMode::large and the file keeps "Tiles".
    EXPECT_EQ(settingsFile()["modelBrowserView"].toString(), "Tiles");
    f.state.setViewMode(ViewMode::compact);
    EXPECT_TRUE(segment("Default browser view", "Compact tiles")->isChecked());
}

TEST(OptionsPanel, WatchedAndExcludedFoldersAreListedAddedAndRemoved)
{
    // "Old" is listed twice to show below that one removal takes both copies. The startup scan is
    // off so that it cannot disturb the check for a running scan.
    writeSettingsFile(QJsonObject{{"excludedLibraryFolders", QJsonArray{"Old", "Drafts", "Old"}}, {"scanOnStartup", false}});
    RecordingDialogs dialogs;
    OptionsPanelFixture f;
    f.select(OptionsSection::library);
    EXPECT_TRUE(visibleTexts(f.content()).contains("No watched folders"));
    EXPECT_FALSE(visibleTexts(f.content()).contains("No excluded folders"));

    const QString folder = testHome() + "/Elsewhere/Prints";
    QDir().mkpath(folder);
    // The answer is queued before the click, because the folder dialog takes it from here instead
    // of asking a user.
    dialogs.openPanelAnswers << QStringList{folder};
    QTest::mouseClick(buttonTitled(f.content(), "Add folder"), Qt::LeftButton);
    // The folder may reach the settings some time after the click, hence the wait; the events
    // processed next let the list show it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state.settings().watchFolderPaths() == QStringList{folder}; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(visibleTexts(f.content()).contains("No watched folders"));
    QPushButton* remove = control<QPushButton>(f.content(), "Remove watched folder");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), "Remove watched folder");
    // The scanning row shows while the watched folders are indexed.
    f.state.setIsScanningWatchFolders(true);
    EXPECT_TRUE(visibleTexts(f.content()).contains("Scanning watched folders"));
    f.state.setIsScanningWatchFolders(false);
    EXPECT_FALSE(visibleTexts(f.content()).contains("Scanning watched folders"));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state.settings().watchFolderPaths().isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibleTexts(f.content()).contains("No watched folders"));
    EXPECT_EQ(settingsFile()["watchFolderPaths"].toArray().size(), 0);

    // Removing an excluded entry removes every copy of it and rescans nothing.
    const int scansBefore = f.state.isCoreScanRunning ? 1 : 0;
    QTest::mouseClick(control<QPushButton>(f.content(), "Remove Old"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.state.settings().excludedLibraryFolders(), QStringList{"Drafts"});
    EXPECT_EQ(settingsFile()["excludedLibraryFolders"].toArray(), QJsonArray{"Drafts"});
    EXPECT_EQ(f.state.isCoreScanRunning ? 1 : 0, scansBefore);
    QTest::mouseClick(control<QPushButton>(f.content(), "Remove Drafts"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibleTexts(f.content()).contains("No excluded folders"));
}

TEST(OptionsPanel, ProgramSlotsAreChosenAndCleared)
{
    // One slot filled and one empty, so that both looks of a row are there from the start.
    writeSettingsFile(QJsonObject{{"cncProgramPath", "/opt/cnc/Carve.AppImage"}});
    RecordingDialogs dialogs;
    OptionsPanelFixture f;
    f.select(OptionsSection::actions);
    // The button carries the row's title, so its parent is the row, where the path label is found
    // by object name.
    auto pathText = [&](const QString& title) {
        QWidget* row = control<QPushButton>(f.content(), title)->parentWidget();
        return row->findChild<PathLabel*>("pathText")->text();
    };
    EXPECT_EQ(pathText("FDM slicer"), "Not set");
    EXPECT_FALSE(buttonTitled(f.content(), "Clear FDM slicer")->isEnabled());
    EXPECT_EQ(pathText("CNC software"), "/opt/cnc/Carve.AppImage");
    EXPECT_TRUE(buttonTitled(f.content(), "Clear CNC software")->isEnabled());

    const QString slicer = testHome() + "/Applications/PrusaSlicer.AppImage";
    writeFile(slicer, "#!/bin/sh\n");
    QFile::setPermissions(slicer, QFile::ReadOwner | QFile::ExeOwner);
    dialogs.openPanelAnswers << QStringList{slicer};
    QTest::mouseClick(control<QPushButton>(f.content(), "FDM slicer"), Qt::LeftButton);
    ASSERT_EQ(dialogs.openPanels.size(), 1);
    EXPECT_EQ(dialogs.openPanels[0].title, "Choose FDM Slicer");
    EXPECT_EQ(f.state.settings().slicerPath(), slicer);
    EXPECT_EQ(pathText("FDM slicer"), slicer);
    EXPECT_TRUE(buttonTitled(f.content(), "Clear FDM slicer")->isEnabled());

    // Gives the slot bookmark data as well, to show that clearing the path also removes the
    // bookmark from the file.
    f.state.settings().setCncProgramBookmarkData(QByteArray("bookmark"));
    QTest::mouseClick(buttonTitled(f.content(), "Clear CNC software"), Qt::LeftButton);
    EXPECT_EQ(pathText("CNC software"), "Not set");
    EXPECT_FALSE(buttonTitled(f.content(), "Clear CNC software")->isEnabled());
    EXPECT_EQ(settingsFile()["cncProgramPath"].toString(), "");
    EXPECT_FALSE(settingsFile().contains("cncProgramBookmarkData"));
    EXPECT_EQ(settingsFile()["slicerPath"].toString(), slicer);
}

TEST(OptionsPanel, DetectionButtonWaitsForTheSearchAndOffersWhatItFound)
{
    const QString slicer = testHome() + "/Applications/OrcaSlicer.AppImage";
    writeFile(slicer, "#!/bin/sh\n");
    QFile::setPermissions(slicer, QFile::ReadOwner | QFile::ExeOwner);
    OptionsPanelFixture f;
    // The search folders all lie under the test home, so programs installed on the machine cannot
    // turn up and the count at the end is exactly one.
    f.state.setProgramDetectionService(MacManufacturingProgramDetectionService(
        ProgramSearchFolders{{testHome() + "/applications"}, {testHome() + "/Applications"}, {testHome() + "/bin"}}));
    f.select(OptionsSection::actions);
    auto* detect = qobject_cast<BusyButton*>(buttonTitled(f.content(), "Detect installed software"));
    ASSERT_NE(detect, nullptr);
    QList<QString> seen;
    // Records the button at every change of the flag. Qt runs directly connected slots in the
    // order of connection, so this one, connected after the card was built, sees the button
    // already updated by the card.
    QObject::connect(&f.state, &AppState::isDetectingInstalledProgramsChanged, [&] {
        seen << detect->text() + (detect->isEnabled() ? " enabled" : " disabled");
    });
    QTest::mouseClick(detect, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state.detectedProgramsSheet().has_value(); }, 10000));
    // Two entries mean the flag changed twice: on when the search began, off when it ended.
    EXPECT_EQ(seen, (QList<QString>{"Detecting installed software disabled", "Detect installed software enabled"}));
    EXPECT_EQ(f.state.detectedProgramsSheet()->programs.size(), 1);
}

TEST(OptionsPanel, ConnectionsTestAndDiscoverAgainstTheLoopbackServer)
{
    FakeLibraryServer server(QHostAddress(QStringLiteral("127.0.50.50")));
    server.setConfig(QJsonObject{{"resolvedLibraryPath", "/srv/prints"}});
    // Slow answers keep the requests running long enough for the busy buttons to be checked.
    server.setDelay(300);
    OptionsPanelFixture f;
    RemoteDiscoveryNetwork network;
    // Multicast is kept on the loopback address, so the search does not go out to the real
    // network.
    network.multicastGroup = QHostAddress(QHostAddress::LocalHost);
    network.multicastPort = 9;
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    network.multicastListenPort = 0;
    network.localIPv4Addresses = QStringList{"127.0.50.51"};
    network.probePort = server.port();
    // Well above the server's delay of 300 ms, so that its late answer still counts.
    network.probeTimeout = std::chrono::milliseconds(2500);
    f.state.remoteServerClient().setDiscoveryNetwork(network);
    f.state.remoteServerDiscoveryTimeout = 1.0;
    f.select(OptionsSection::connections);
    auto* status = f.content()->findChild<QLabel*>("serverStatus");
    EXPECT_EQ(status->text(), "Not connected");

    // Typing saves on every keystroke; the PIN is masked.
    auto* address = control<QLineEdit>(f.content(), "Server address");
    auto* pin = control<QLineEdit>(f.content(), "Server PIN");
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    typeInto(address, "nas");
    EXPECT_EQ(settingsFile()["remoteServerUrl"].toString(), "nas");
    typeInto(address, "   ");
    // The settings object keeps exactly what was typed, three blanks included, so the field is not
    // changed under the user's hands.
    EXPECT_EQ(f.state.settings().remoteServerUrl(), "   ");
    // The file keeps no blank address.
    EXPECT_FALSE(settingsFile().contains("remoteServerUrl"));
    QTest::mouseClick(buttonTitled(f.content(), "Test server"), Qt::LeftButton);
    // Three blanks count as no address, so the click gives this hint instead of a connection
    // result.
    EXPECT_EQ(status->text(), "Enter a server address first");

    typeInto(pin, "42");
    EXPECT_EQ(settingsFile()["remoteServerToken"].toString(), "42");

    // Fetched by object name, because a busy button has an empty text and could not be found by
    // its title.
    auto* discover = qobject_cast<BusyButton*>(f.content()->findChild<QPushButton*>("discoverButton"));
    auto* test = qobject_cast<BusyButton*>(f.content()->findChild<QPushButton*>("testButton"));
    QTest::mouseClick(discover, Qt::LeftButton);
    EXPECT_TRUE(discover->isBusy());
    EXPECT_EQ(discover->text(), "");
    EXPECT_FALSE(discover->isEnabled());
    EXPECT_FALSE(test->isEnabled());
    EXPECT_EQ(status->text(), "Discovering servers");
    // The test that follows the discovery keeps both buttons waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.state.isDiscoveringRemoteServer(); }, 10000));
    // Discovery passes straight into a connection test: the second flag is already up when the
    // first one drops. The server's delay keeps the test from finishing before these checks.
    EXPECT_TRUE(f.state.isTestingRemoteServer());
    EXPECT_TRUE(test->isBusy());
    EXPECT_FALSE(discover->isEnabled());
    EXPECT_EQ(address->text(), server.address());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.state.isTestingRemoteServer(); }, 10000));
    EXPECT_EQ(status->text(), "Connected");
    // The switch was not clicked here; the successful test turned it on.
    EXPECT_TRUE(control<ToggleSwitch>(f.content(), "Connect to Brimwell Server")->isChecked());
    EXPECT_TRUE(discover->isEnabled());
    EXPECT_EQ(test->text(), "Test server");
    // The PIN was given for the address typed, not for the server found: it
    // stays saved and is not sent there.
    EXPECT_FALSE(server.requests("/api/config").last().headers.contains("x-brimwell-token"));
    EXPECT_EQ(settingsFile()["remoteServerToken"].toString(), "42");
}

TEST(OptionsPanel, SupportFormSendsOnlyAMessageAndStartsAfreshWithANewCard)
{
    // Answers any request with status 200 and an empty JSON object, and keeps it for the checks.
    // The service address is set only later, so its list shows whether anything was sent too
    // early.
    LoopbackHttpServer endpoint([](const RecordedHttpRequest&) { return FakeHttpResponse{200, "{}"}; });
    OptionsPanelFixture f;
    f.select(OptionsSection::support);
    auto* send = qobject_cast<BusyButton*>(f.content()->findChild<QPushButton*>("sendButton"));
    auto* editor = f.content()->findChild<QPlainTextEdit*>("feedbackMessage");
    auto* placeholder = f.content()->findChild<QLabel*>("messagePlaceholder");
    auto* note = f.content()->findChild<QLabel*>("diagnosticsNote");
    auto* status = f.content()->findChild<QLabel*>("feedbackStatus");
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(comboTitles(control<QComboBox>(f.content(), "Report type")), (QStringList{"Bug", "Suggestion", "Other feedback"}));

    // Blanks hide the placeholder but cannot be sent.
    editor->setFocus();
    QTest::keyClicks(editor, "  ");
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_FALSE(send->isEnabled());

    // Unconfigured: the form says so and nothing leaves.
    QTest::keyClicks(editor, "It crashed");
    EXPECT_TRUE(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.state.isSendingAnonymousFeedback(); }, 5000));
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->text().contains("not set up")) << status->text().toStdString();
    EXPECT_TRUE(endpoint.requests().isEmpty());

    // Configured: sent once without diagnostics when the switch is off.
    f.state.settings().setFeedbackServiceUrl(endpoint.baseUrl().toString());
    f.state.settings().setFeedbackProjectId("demo");
    f.state.settings().setFeedbackApiKey("key");
    choose(control<QComboBox>(f.content(), "Report type"), "Suggestion");
    typeInto(control<QLineEdit>(f.content(), "Short title (optional)"), "Idea");
    // Diagnostics are on in a fresh form, so one click turns them off and hides the note about
    // them.
    QTest::mouseClick(control<ToggleSwitch>(f.content(), "Include anonymous diagnostics"), Qt::LeftButton);
    EXPECT_FALSE(note->isVisible());
    // The form survives a trip to another section.
    f.select(OptionsSection::app);
    f.select(OptionsSection::support);
    // Looked up again because the section was left and shown anew; the pointer from before may no
    // longer be valid.
    send = qobject_cast<BusyButton*>(f.content()->findChild<QPushButton*>("sendButton"));
    EXPECT_EQ(f.content()->findChild<QPlainTextEdit*>("feedbackMessage")->toPlainText(), "  It crashed");
    EXPECT_FALSE(f.content()->findChild<QLabel*>("diagnosticsNote")->isVisible());
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_TRUE(send->isBusy());
    EXPECT_FALSE(send->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.state.isSendingAnonymousFeedback(); }, 5000));
    ASSERT_EQ(endpoint.requests().size(), 1);
    // The report type decides the last part of the path: "Suggestion" goes to /suggestions.
    EXPECT_TRUE(endpoint.requests()[0].path.endsWith("/suggestions"));
    // Each field wraps its value in an object that names its type, such as {"stringValue":
    // "Idea"}, so the checks go one level deeper.
    const QJsonObject fields = QJsonDocument::fromJson(endpoint.requests()[0].body).object()["fields"].toObject();
    EXPECT_EQ(fields["title"].toObject()["stringValue"], "Idea");
    EXPECT_EQ(fields["diagnosticsIncluded"].toObject()["booleanValue"], false);
    EXPECT_EQ(f.content()->findChild<QLabel*>("feedbackStatus")->text(), "Anonymous feedback sent. Thank you.");

    // A new card: an empty form with diagnostics on; the last status stays.
    f.panel.reset();
    f.open();
    EXPECT_EQ(f.content()->findChild<QPlainTextEdit*>("feedbackMessage")->toPlainText(), "");
    EXPECT_TRUE(control<ToggleSwitch>(f.content(), "Include anonymous diagnostics")->isChecked());
    EXPECT_EQ(control<QComboBox>(f.content(), "Report type")->currentText(), "Bug");
    // The status text comes from the state and not from the form, so it outlasts the card.
    EXPECT_EQ(f.content()->findChild<QLabel*>("feedbackStatus")->text(), "Anonymous feedback sent. Thank you.");
}

TEST(OptionsPanel, AppButtonsOpenTheDataFolderAndShowOnboardingAgain)
{
    // Collects the paths the app asks the desktop to open, so the click can be checked by its
    // argument.
    PathRecordingWorkspace workspace;
    OptionsPanelFixture f;
    QTest::mouseClick(buttonTitled(f.content(), "Open app data folder"), Qt::LeftButton);
    ASSERT_EQ(workspace.calls.size(), 1);
    EXPECT_EQ(QDir::cleanPath(workspace.calls[0]), testDataHome() + "/Brimwell");

    QTest::mouseClick(buttonTitled(f.content(), "Show onboarding again"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.state.isOnboardingVisible(); }, 2000));
    // The same click closes the card as well, so the two are not open together.
    EXPECT_FALSE(f.state.isOptionsPanelOpen());
}

TEST(OptionsPanel, ARequestToSetAProgramShowsOnTheCardBesideTheCloseButton)
{
    struct Case {
        const char* status;
        const char* notice;
    };
    // Only a full "Configure your ... in Options." sentence becomes a notice. Other statuses give
    // an empty text, and so does the same sentence cut off before "in Options.".
    const Case cases[] = {
        {"Configure your FDM slicer in Options.", "Configure your FDM slicer in Options."},
        {"Configure your CNC software in Options.", "Configure your CNC software in Options."},
        {"Sent to slicer", ""},
        {"Configure your FDM slicer", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optionsNoticeText(c.status), c.notice) << c.status;
    }

    OptionsPanelFixture f;
    QWidget* body = f.panel->contentArea()->widget();
    // Right edge of the close button in the coordinates of the scrolled body, so the values before
    // and after the notice can be compared even if the button's parent moves.
    auto closeRight = [&] { return f.panel->closeButton()->mapTo(body, f.panel->closeButton()->rect().topRight()).x(); };
    const int rightWithout = closeRight();
    EXPECT_FALSE(f.panel->notice()->isVisible());
    f.state.setStatusText("Configure your FDM slicer in Options.");
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.panel->notice()->isVisible());
    EXPECT_EQ(f.panel->notice()->text(), "Configure your FDM slicer in Options.");
    EXPECT_EQ(closeRight(), rightWithout) << "the close button keeps its place";
    EXPECT_LT(f.panel->notice()->geometry().right(), f.panel->closeButton()->geometry().left());
    f.state.setStatusText("Library refreshed");
    // Read right after the setter without running events, so the notice has to hide at once.
    EXPECT_FALSE(f.panel->notice()->isVisible()) << "the notice follows the status";
}
