// Which program serves a model, how programs are named and keyed, and
// opening a file with a desktop entry or an executable.

#include "app/rules/SlicerPrograms.h"
#include "app/state/SlicerTrackingRun.h"
#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "app/state/SlicerFixtures.h"
#include "services/library/AppSettings.h"

#include <QDateTime>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

// The project type is first resolved against the default mode, and the slot and the wording are
// then taken from the resolved type. Letter case and outer spaces don't matter: "resin" gives
// "Resin" and " CNC " gives "CNC". A recognised type beats the default, so "fdm" stays FDM under a
// Resin default. An empty type takes a Resin default but turns a CNC default into FDM, and the
// unknown "laser" with no default is FDM too.
TEST(SlicerPrograms, ProjectTypePicksTheSlotAndItsWording)
{
    struct Case {
        const char* projectType;
        const char* defaultMode;
        const char* effective;
        AppSettings::ProgramSlot slot;
        const char* wording;
    };
    const Case cases[] = {
        {"resin", "FDM", "Resin", AppSettings::ProgramSlot::resin, "resin slicer"},
        {" CNC ", "Resin", "CNC", AppSettings::ProgramSlot::cnc, "CNC software"},
        {"", "Resin", "Resin", AppSettings::ProgramSlot::resin, "resin slicer"},
        {"", "CNC", "FDM", AppSettings::ProgramSlot::fdm, "FDM slicer"},
        {"laser", "", "FDM", AppSettings::ProgramSlot::fdm, "FDM slicer"},
        {"fdm", "Resin", "FDM", AppSettings::ProgramSlot::fdm, "FDM slicer"},
    };
    for (const Case& test : cases) {
        const QString effective = effectiveProjectType(test.projectType, test.defaultMode);
        EXPECT_EQ(effective, test.effective) << test.projectType << "/" << test.defaultMode;
        // The slot lookup gets the resolved type, not the raw one: for an empty project type under
        // a Resin default it is asked about "Resin".
        EXPECT_EQ(programSlotFor(effective), test.slot) << test.projectType;
        EXPECT_EQ(programSlotWording(effective), test.wording) << test.projectType;
    }
}

TEST(SlicerPrograms, DisplayNamesAndKeys)
{
    // The name comes from the file name without its folder and extension. Some programs get a
    // fixed spelling, as "super-slicer" becomes "SuperSlicer", and a dotted application id is
    // reduced to the program's name. "OrcaSlicer-nightly" keeps its suffix, so a variant build
    // stays recognisable.
    const std::pair<const char*, const char*> names[] = {
        {"/opt/Creality Print.desktop", "Creality Print"},
        {"/home/u/Applications/UltiMaker Cura.AppImage", "Cura"},
        {"/usr/bin/super-slicer", "SuperSlicer"},
        {"/usr/share/applications/Slic3r.desktop", "Slic3r"},
        {"/usr/bin/prusa-slicer", "Prusa Slicer"},
        {"/home/u/OrcaSlicer-nightly.AppImage", "OrcaSlicer-nightly"},
        {"/var/lib/flatpak/exports/share/applications/com.bambulab.BambuStudio.desktop", "Bambu Studio"},
    };
    for (const auto& [path, name] : names) {
        EXPECT_EQ(slicerDisplayName(QUrl::fromLocalFile(path)), name) << path;
    }
    // The key drops folder, extension, spaces, hyphens and underscores and lowers the case.
    // "Orca_Slicer.AppImage" and "orca-slicer" therefore share the key "orcaslicer", and the same
    // program is recognised however it was installed.
    EXPECT_EQ(programKey("/opt/Orca_Slicer.AppImage"), "orcaslicer");
    EXPECT_EQ(programKey("/usr/bin/orca-slicer"), "orcaslicer");
    EXPECT_EQ(programKey("/usr/share/applications/Bambu Studio.desktop"), "bambustudio");
    // This test is looser than comparing keys: a suffix such as "-nightly" or a dotted prefix in
    // front of the name still counts.
    EXPECT_TRUE(programKeyIsOrcaSlicer("/home/u/OrcaSlicer-nightly.AppImage"));
    EXPECT_TRUE(programKeyIsOrcaSlicer("/x/io.github.softfever.OrcaSlicer.desktop"));
    EXPECT_FALSE(programKeyIsOrcaSlicer("/usr/bin/prusa-slicer"));

    // The program decides where under the temporary folder output is also looked for: a subfolder
    // of its own, the temporary folder itself, or nowhere for a program without a rule. With an
    // empty temporary folder the list is empty even for a program that has one, so no path such as
    // "/orcaslicer_model" is formed.
    EXPECT_EQ(slicerTrackingExtraFolders("/usr/bin/orca-slicer", "/tmp"), QStringList{"/tmp/orcaslicer_model"});
    EXPECT_EQ(slicerTrackingExtraFolders("/usr/bin/prusa-slicer", "/tmp"), QStringList{"/tmp"});
    EXPECT_EQ(slicerTrackingExtraFolders("/a/Bambu_Studio.AppImage", "/tmp"), QStringList{"/tmp/bamboo_model"});
    EXPECT_EQ(slicerTrackingExtraFolders("/usr/bin/cura", "/tmp"), QStringList{});
    EXPECT_EQ(slicerTrackingExtraFolders("/usr/bin/orca-slicer", ""), QStringList{});
}

TEST(SlicerPrograms, ResultCommandLineNamesTheWatchedFolderOnlyForItsModels)
{
    // externalSettingsFolder is left unset for a library model, and the command line then has no
    // --external-settings-folder at all.
    SlicerTrackingRun run;
    run.libraryRoot = "/lib";
    run.sourceModelID = "m1";
    run.sourceModelFile = "/lib/a.stl";
    run.slicerName = "Orca Slicer";
    EXPECT_EQ(slicerResultCommandLine(run, "/lib/a.gcode"),
              (QStringList{"library", "slicer-result", "--library-root", "/lib", "--model-id", "m1",
                           "--source-model-path", "/lib/a.stl", "--output-path", "/lib/a.gcode", "--slicer-name",
                           "Orca Slicer"}));
    // The same run is turned into one from a watched folder. An empty slicer name removes the
    // --slicer-name option together with its value, and the settings folder now adds its own. The
    // source file is not changed, so /lib/a.stl stays in the expected line.
    run.slicerName.clear();
    run.libraryRoot = "/watched";
    run.sourceModelID = "inner-7";
    run.externalSettingsFolder = "/support/Settings";
    EXPECT_EQ(slicerResultCommandLine(run, "/o.gcode"),
              (QStringList{"library", "slicer-result", "--library-root", "/watched", "--model-id", "inner-7",
                           "--source-model-path", "/lib/a.stl", "--output-path", "/o.gcode",
                           "--external-settings-folder", "/support/Settings"}));
}

TEST(SlicerPrograms, OutputNamedAfterNoModelGoesOnlyToASendWhoseProgramRuns)
{
    // A fixed start makes the order exact: Gear is sent at t0, Cube 10 s later, and the output
    // appears at 20 s. It is newer than both sends, so its time alone rules out neither.
    const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    const QUuid gearRun = QUuid::createUuid();
    const QUuid cubeRun = QUuid::createUuid();
    const QHash<QUuid, TrackedSlicerSend> sends{{gearRun, {QStringLiteral("/lib/Gear.stl"), t0}},
                                                {cubeRun, {QStringLiteral("/lib/Cube.stl"), t0.addSecs(10)}}};
    const struct {
        const char* output;
        QList<QUuid> currentRuns;
        bool gearsOwn;
    } cases[] = {
        // Both programs run: the later send takes what names neither model.
        {"plate_1.gcode", {gearRun, cubeRun}, false},
        // The later send's program has ended: it writes nothing more.
        {"plate_1.gcode", {gearRun}, true},
        // A name still decides, ended or not.
        {"Cube_PLA.gcode", {gearRun}, false},
        {"Gear_PLA.gcode", {gearRun, cubeRun}, true},
    };
    for (const auto& c : cases) {
        // The result leaves out gearRun itself, so Cube's send is the one rival. Its
        // programRunning flag comes from whether cubeRun is among the current runs.
        const QList<TrackedSlicerSend> beside = slicerSendsBeside(sends, gearRun, c.currentRuns);
        ASSERT_EQ(beside.size(), 1);
        EXPECT_EQ(beside.first().programRunning, c.currentRuns.contains(cubeRun));
        // The question is asked from Gear's side. For plate_1.gcode with both programs running,
        // Cube was sent later and wins, so the answer is false; with cubeRun gone from the list
        // the rival is out and the answer is true.
        EXPECT_EQ(outputBelongsToSend(QStringLiteral("/out/") + QLatin1String(c.output), t0.addSecs(20), sends.value(gearRun),
                                      beside),
                  c.gearsOwn)
            << c.output << " with " << c.currentRuns.size() << " runs going";
    }
}

TEST(SlicerPrograms, OpensWithADesktopEntryOrAnExecutableAndReportsLaunchFailures)
{
    // The space, the semicolon and the $(id) would be split or run if the path ever passed through
    // a shell. The recorded arguments must therefore hold exactly one item, equal to this path.
    const QString model = testTempFolder() + "/My Models/Gear; $(id).stl";
    writeFile(model, stlModel("gear"));
    FakeSlicerBehaviour quick;
    quick.writeAfter = -1;
    quick.runFor = 0.5;

    const QString entryProgram = writeFakeSlicer("entry slicer", quick);
    // The extension is in capitals, and the session must still be of kind application, so desktop
    // entries are recognised without regard to case.
    const QString entry = writeFakeSlicerEntry("Fake.Slicer.DESKTOP", entryProgram);
    const SlicerProcessSession application = openWithProgram(QUrl::fromLocalFile(model), QUrl::fromLocalFile(entry));
    EXPECT_EQ(application.kind, SlicerProcessSession::Kind::application);
    // The recorded arguments are read once the program has ended, so they are not looked at while
    // it is still starting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !application.isRunning(); }, 10000));
    EXPECT_EQ(recordedArguments(entryProgram), QStringList{model});

    const QString executable = writeFakeSlicer("prusa-slicer", quick);
    const SlicerProcessSession process = openWithProgram(QUrl::fromLocalFile(model), QUrl::fromLocalFile(executable));
    EXPECT_EQ(process.kind, SlicerProcessSession::Kind::process);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !process.isRunning(); }, 10000));
    EXPECT_EQ(recordedArguments(executable), QStringList{model});

    // A desktop entry whose program is gone, one without a command line, and a
    // missing executable: each is a launch error, never a session.
    const QString brokenEntry = writeFakeSlicerEntry("gone.desktop", testHome() + "/bin/no-such-slicer");
    const QString emptyEntry = testDataHome() + "/applications/empty.desktop";
    // The entry is well formed but has no Exec line, so there is nothing to launch.
    writeFile(emptyEntry, "[Desktop Entry]\nType=Application\nName=Empty\n");
    for (const QString& program : {brokenEntry, emptyEntry, testHome() + "/bin/missing"}) {
        // The error must come out of openWithProgram itself, so a caller that receives a session
        // can rely on a launch having taken place.
        EXPECT_THROW(openWithProgram(QUrl::fromLocalFile(model), QUrl::fromLocalFile(program)), ProgramLaunchError)
            << program.toStdString();
    }
}

TEST(SlicerPrograms, ResolvingAMissingProgramAsksForConfiguration)
{
    const QString fdm = writeFakeSlicer("orca-slicer");
    const QString resin = writeFakeSlicer("chitubox");
    // The CNC path names a file that is never created, which stands for a program deleted after it
    // was configured. The settings are written before AppState is built so that it starts with
    // them.
    writeSessionSettings({{"slicerPath", fdm},
                          {"resinProgramPath", resin},
                          {"cncProgramPath", testHome() + "/bin/deleted-cnc"},
                          {"defaultSlicerMode", "Resin"}});
    AppState state;
    EXPECT_EQ(state.resolveSlicerApplication("RESIN"), QUrl::fromLocalFile(resin));
    EXPECT_EQ(state.resolveSlicerApplication(""), QUrl::fromLocalFile(resin)) << "the default mode stands in";
    EXPECT_EQ(state.resolveSlicerApplication("fdm"), QUrl::fromLocalFile(fdm));
    // The default is changed on the live settings, and the next lookup must follow it: the same
    // empty project type gave the resin program a moment ago.
    state.settings().setDefaultSlicerMode("CNC");
    EXPECT_EQ(state.resolveSlicerApplication(""), QUrl::fromLocalFile(fdm)) << "a CNC default means FDM";
    // The successful lookups left the panel closed, so its opening below can be put down to the
    // failed one.
    EXPECT_FALSE(state.isOptionsPanelOpen());

    // The CNC program was deleted: configured but gone counts as unset.
    try {
        state.resolveSlicerApplication("CNC");
        // Reached only if the lookup returns; without it a lookup that did not throw would pass
        // unnoticed.
        ADD_FAILURE() << "resolved a deleted program";
    } catch (const AppStateError& error) {
        EXPECT_EQ(error.kind(), AppStateError::Kind::configurationRequired);
        EXPECT_EQ(error.description(), "Configure your CNC software in Options.");
    }
    // The failure is reported twice with the same wording, in the exception for the caller and in
    // the status line for the user.
    EXPECT_EQ(state.statusText(), "Configure your CNC software in Options.");
    // The wait runs the event loop, so the panel may open shortly after the exception instead of
    // before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.isOptionsPanelOpen(); }, 5000));
    EXPECT_EQ(state.selectedOptionsSection(), OptionsSection::actions);
}
