/*
 * Exercises how AppState finds installed programs and fills its slicer, resin and CNC slots: by
 * the search at start-up, by a search the user asks for, by applied choices and by a file panel.
 * The detection tests plant stub AppImages below the test home and hand the controller a detection
 * service that looks only there. Searches end asynchronously, so the tests run the event loop
 * until a log line or a flag shows the end. The start-up wait depends on diagnostic mode, which
 * therefore goes into the settings file before the controller is built.
 */
#include "app/state/AppState.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"
#include "support/ConsoleCapture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Writes a settings file that holds this one flag. A test that needs other settings too writes
// them in the same object, as the two-slot test does with its CNC path.
void turnOnDiagnostics()
{
    writeFile(testDataHome() + "/Brimwell/Settings/settings.json",
              QJsonDocument(QJsonObject{{"diagnosticMode", true}}).toJson());
}

// The content is the same stub for every program, so the detection has the file name and the
// permissions to go by. Returns the full path, which is what a filled slot is compared with.
QString installAppImage(const QString& name)
{
    const QString path = testHome() + "/Applications/" + name;
    writeFile(path, "#!/bin/sh\n");
    // setPermissions replaces the whole set of permissions, so the owner can read, write and
    // execute and nobody else gets any access.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Programs are looked for only among the test's own fake installs.
MacManufacturingProgramDetectionService fakeInstalls()
{
    // Three separate folder lists with one folder in each. On a case-sensitive file system the
    // first two are different folders, and installAppImage fills only the capitalised one.
    return MacManufacturingProgramDetectionService(
        ProgramSearchFolders{{testHome() + "/applications"}, {testHome() + "/Applications"}, {testHome() + "/bin"}});
}

// A controller whose start-up search looks at the fake installs only; waits
// until that search has been applied.
std::unique_ptr<AppState> startedAppState(ConsoleCapture& console)
{
    auto state = std::make_unique<AppState>();
    // Set before qWaitFor first runs the event loop, so that the start-up search finds this
    // service in place and not the default one.
    state->setProgramDetectionService(fakeInstalls());
    // The end of the search is read from the log, so without diagnosticMode this waits out its ten
    // seconds and fails. It is an EXPECT because the fatal ASSERT macros work only in functions
    // that return void.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console.linesContaining("scan completed reason=startup").isEmpty(); }, 10000));
    return state;
}

// Stands in for the user's dialogs for as long as it lives and answers an open panel at once. The
// destructor sets the current dialogs to null and does not restore an earlier object, so two of
// these must not overlap.
struct OpenPanelAnswer : UserDialogs {
    explicit OpenPanelAnswer(QStringList answer)
        : answer(std::move(answer))
    {
        UserDialogs::setCurrent(this);
    }
    ~OpenPanelAnswer() override { UserDialogs::setCurrent(nullptr); }
    QStringList runOpenPanel(const OpenPanelRequest& request) override
    {
        // Kept so that a test can check afterwards how the panel was asked for.
        requests << request;
        return answer;
    }
    int runAlert(const AlertRequest&) override { return 0; }
    QStringList answer;
    QList<OpenPanelRequest> requests;
};

} // namespace

TEST(AppStatePrograms, StartupFillsOnlySlotsThatExactlyOneProgramFits)
{
    installAppImage("OrcaSlicer.AppImage");
    installAppImage("UltiMaker-Cura-5.7.AppImage");
    const QString chitubox = installAppImage("CHITUBOX_Basic.AppImage");
    turnOnDiagnostics();
    ConsoleCapture console;
    auto state = startedAppState(console);

    // Two of the three programs fit the slicer slot, so neither is taken. One program fits the
    // resin slot and is applied, and none fits the CNC slot.
    EXPECT_EQ(state->settings().slicerPath(), "");
    EXPECT_EQ(state->settings().resinProgramPath(), chitubox);
    EXPECT_EQ(state->settings().cncProgramPath(), "");
    EXPECT_EQ(console.linesContaining("auto applied"),
              QStringList{"Brimwell program-detection: auto applied projectType=Resin app=CHITUBOX"});
    EXPECT_EQ(console.linesContaining("scan completed"),
              QStringList{"Brimwell program-detection: scan completed reason=startup programs=3 options=3"});
    // The detected lines in display-name order.
    const QStringList detected = console.linesContaining("detected id=");
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(detected.size(), 3);
    EXPECT_TRUE(detected[0].contains("name=CHITUBOX path=" + chitubox));
    EXPECT_TRUE(detected[2].contains("id=cura name=UltiMaker Cura"));
    // Nothing about it reaches the status line or the sheet.
    EXPECT_EQ(state->statusText(), "");
    EXPECT_FALSE(state->detectedProgramsSheet().has_value());
}

TEST(AppStatePrograms, StartupGivesATwoTypeProgramBothSlotsAndKeepsSetOnes)
{
    const QString prusa = installAppImage("PrusaSlicer-2.8.1+linux-x64-GTK3.AppImage");
    writeFile(testDataHome() + "/Brimwell/Settings/settings.json",
              QJsonDocument(QJsonObject{{"diagnosticMode", true}, {"cncProgramPath", "/opt/cnc"}}).toJson());
    ConsoleCapture console;
    auto state = startedAppState(console);
    // One program that handles both filament and resin printing counts as one program with two
    // options. It is the sole candidate for both slots and fills both, which gives programs=1
    // options=2 and a single detected line.
    EXPECT_EQ(state->settings().slicerPath(), prusa);
    EXPECT_EQ(state->settings().resinProgramPath(), prusa);
    EXPECT_EQ(state->settings().cncProgramPath(), "/opt/cnc");
    EXPECT_EQ(console.linesContaining("scan completed"),
              QStringList{"Brimwell program-detection: scan completed reason=startup programs=1 options=2"});
    EXPECT_EQ(console.linesContaining("detected id=").size(), 1);
}

TEST(AppStatePrograms, UserDetectionReportsWhatItFoundOnce)
{
    turnOnDiagnostics();
    ConsoleCapture console;
    auto state = startedAppState(console);

    // Nothing installed.
    state->detectInstalledPrograms();
    // The flag and the status text are checked before the event loop runs again, so both have to
    // be set by the call itself.
    EXPECT_TRUE(state->isDetectingInstalledPrograms());
    EXPECT_EQ(state->statusText(), "Detecting installed software");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isDetectingInstalledPrograms(); }, 10000));
    EXPECT_EQ(state->statusText(), "No compatible manufacturing software was detected.");
    EXPECT_FALSE(state->detectedProgramsSheet().has_value());

    // One entry: the singular word.
    installAppImage("OrcaSlicer.AppImage");
    state->detectInstalledPrograms();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isDetectingInstalledPrograms(); }, 10000));
    EXPECT_EQ(state->statusText(), "Detected 1 compatible software option");

    // Three entries from two programs; pressing twice starts one search.
    installAppImage("PrusaSlicer.AppImage");
    // Drops the lines of the earlier searches, so that the count below covers only the two presses
    // that follow.
    console.clear();
    state->detectInstalledPrograms();
    state->detectInstalledPrograms();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isDetectingInstalledPrograms(); }, 10000));
    // Gives a wrongly started second search time to log its own end before the lines are counted.
    QTest::qWait(50);
    EXPECT_EQ(console.linesContaining("scan completed"),
              QStringList{"Brimwell program-detection: scan completed reason=manual programs=2 options=3"})
        << console.linesContaining("scan completed").join("\n").toStdString();
    EXPECT_EQ(state->statusText(), "Detected 3 compatible software options");
    ASSERT_TRUE(state->detectedProgramsSheet().has_value());
    // The sheet has a row for each option and not for each program: one from the first program and
    // two from the second make three.
    EXPECT_EQ(state->detectedProgramsSheet()->programs.size(), 3);
}

TEST(AppStatePrograms, ApplyingChoicesFillsSlotsAndClosesTheSheet)
{
    ConsoleCapture console;
    AppState state;
    state.setProgramDetectionService(fakeInstalls());
    // An empty sheet is enough here. The applied paths come from the arguments, and the sheet only
    // has to be open so that its closing can be seen.
    state.setDetectedProgramsSheet(DetectedMacProgramsSheet{});
    state.setStatusText("before");
    // With no choice at all the sheet still closes, but the status line keeps its text.
    state.applyDetectedPrograms(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(state.detectedProgramsSheet().has_value());
    EXPECT_EQ(state.statusText(), "before");

    state.setDetectedProgramsSheet(DetectedMacProgramsSheet{});
    // The arguments are the slicer, resin and CNC choices in that order. The missing middle one
    // leaves the resin slot empty.
    state.applyDetectedPrograms(QUrl::fromLocalFile("/opt/orca.AppImage"), std::nullopt, QUrl::fromLocalFile("/opt/cnc"));
    EXPECT_FALSE(state.detectedProgramsSheet().has_value());
    EXPECT_EQ(state.statusText(), "Detected software applied");
    EXPECT_EQ(state.settings().slicerPath(), "/opt/orca.AppImage");
    EXPECT_EQ(state.settings().resinProgramPath(), "");
    EXPECT_EQ(state.settings().cncProgramPath(), "/opt/cnc");
    // Saved, not only held.
    AppSettings reread;
    EXPECT_EQ(reread.slicerPath(), "/opt/orca.AppImage");
}

TEST(AppStatePrograms, ChoosingAProgramInThePanel)
{
    AppState state;
    state.setProgramDetectionService(fakeInstalls());
    {
        // An empty list stands for a cancelled panel. The block ends this object's life before the
        // next one registers itself; otherwise its destructor would remove the later one.
        OpenPanelAnswer cancelled(QStringList{});
        state.chooseProgramApplication("Choose Resin Slicer", AppSettings::ProgramSlot::resin);
        ASSERT_EQ(cancelled.requests.size(), 1);
        EXPECT_EQ(cancelled.requests[0].title, "Choose Resin Slicer");
        EXPECT_EQ(cancelled.requests[0].prompt, "Choose");
        EXPECT_TRUE(cancelled.requests[0].canChooseFiles);
        EXPECT_FALSE(cancelled.requests[0].canChooseDirectories);
        EXPECT_FALSE(cancelled.requests[0].allowsMultipleSelection);
    }
    // A cancelled panel changes neither the slot nor the status line.
    EXPECT_EQ(state.settings().resinProgramPath(), "");
    EXPECT_EQ(state.statusText(), "");

    OpenPanelAnswer chosen(QStringList{"/opt/Lychee Slicer.AppImage"});
    state.chooseProgramApplication("Choose Resin Slicer", AppSettings::ProgramSlot::resin);
    EXPECT_EQ(state.settings().resinProgramPath(), "/opt/Lychee Slicer.AppImage");
    EXPECT_EQ(state.statusText(), "Program updated");
}
