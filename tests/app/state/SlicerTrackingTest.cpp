// Capturing the G-code a slicer exports for a sent model, end to end: a fake
// slicer started through a desktop entry or as an executable writes G-code
// next to the model, and the real Core helper stores it as the model's result.

#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "app/state/SlicerFixtures.h"
#include "services/library/AppSettings.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"

#include <QDateTime>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// A scanned library of two models and a controller whose tracking polls fast.
struct TrackingSession {
    QString library;
    std::unique_ptr<AppState> state;

    explicit TrackingSession(const QJsonObject& extraSettings = {})
    {
        library = makeDirectory("Library");
        writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
        writeFile(library + "/Parts/Cube.stl", stlModel("cube"));
        QJsonObject settings{{"libraryFolderPath", library}, {"scanOnStartup", true}};
        for (auto it = extraSettings.begin(); it != extraSettings.end(); ++it) {
            settings.insert(it.key(), it.value());
        }
        writeSessionSettings(settings);
        state = std::make_unique<AppState>();
        state->localConnectorOptions.port = 0;
        SlicerOutputTrackingService tracker = state->slicerOutputTracker();
        tracker.pollInterval = 0.2;
        state->setSlicerOutputTracker(tracker);
        waitForTask(state->startLibrarySession());
    }

    ModelItem model(const QString& title) const
    {
        for (const ModelItem& item : state->models()) {
            if (item.title == title) {
                return item;
            }
        }
        ADD_FAILURE() << "no model " << title.toStdString();
        return {};
    }

    // Opens the model's file with the program and starts tracking, as a send does.
    void send(const ModelItem& model, const QString& program)
    {
        const QDateTime sendTime = QDateTime::currentDateTimeUtc();
        const QUrl programURL = QUrl::fromLocalFile(program);
        const SlicerProcessSession launched = openWithProgram(model.fileURL, programURL);
        state->startSlicerOutputTracking(model, model.fileURL, programURL, launched, sendTime);
    }
};

bool waitForLine(const ConsoleCapture& console, const QString& text, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return !console.linesContaining(text).isEmpty(); }, timeoutMs);
}

} // namespace

TEST(SlicerTracking, ExportsOfASentModelBecomeItsSlicerResult)
{
    TrackingSession session;
    ConsoleCapture console;
    const ModelItem gear = session.model("Gear");
    FakeSlicerBehaviour behaviour;
    behaviour.exports = 2;
    behaviour.runFor = 9;
    const QString program = writeFakeSlicer("fake-slicer", behaviour);
    const QString entry = writeFakeSlicerEntry("fake-slicer.desktop", program);

    session.send(gear, entry);
    EXPECT_EQ(console.linesContaining("tracking started"),
              QStringList{"Brimwell slicer-output: tracking started model=" + gear.id + " slicer=fake-slicer authorisedFolders="});
    EXPECT_TRUE(session.state->slicerTrackingTasks.contains(gear.id));

    ASSERT_TRUE(waitForLine(console, "tracking ended model=" + gear.id + " capturedOutputs=2")) << console.lines().join("\n").toStdString();
    EXPECT_EQ(recordedArguments(program), QStringList{session.library + "/Parts/Gear.stl"});
    EXPECT_EQ(console.linesContaining("save finished model=" + gear.id + " ok=true").size(), 2);
    EXPECT_EQ(console.linesContaining("output detected model=" + gear.id + " path=" + session.library + "/Parts/Gear.gcode").size(), 1);
    EXPECT_EQ(console.linesContaining("output detected").size(), 2);
    EXPECT_EQ(session.state->statusText(), "Saved slicer result for Gear");
    const ModelItem saved = session.model("Gear");
    ASSERT_TRUE(saved.slicerResult.has_value());
    EXPECT_EQ(saved.slicerResult->estimatedPrintTimeSeconds, 3723);
    ASSERT_TRUE(session.state->selectedModel().has_value());
    EXPECT_EQ(session.state->selectedModel()->id, gear.id);
    EXPECT_FALSE(session.state->slicerTrackingTasks.contains(gear.id));
    EXPECT_FALSE(session.state->slicerTrackingSessionIDs.contains(gear.id));
}

TEST(SlicerTracking, OutputOfAnotherModelSentAtTheSameTimeIsNotTaken)
{
    TrackingSession session;
    ConsoleCapture console;
    const ModelItem gear = session.model("Gear");
    const ModelItem cube = session.model("Cube");
    // The model without output stays open after the other's slicer has quit,
    // so its run keeps seeing the other model's G-code after that run ended.
    FakeSlicerBehaviour silent;
    silent.writeAfter = -1;
    silent.runFor = 6;
    FakeSlicerBehaviour exporting;
    exporting.writeAfter = 0.5;
    exporting.runFor = 3;

    session.send(gear, writeFakeSlicer("slicer-one", silent));
    session.send(cube, writeFakeSlicer("slicer-two", exporting));

    ASSERT_TRUE(waitForLine(console, "tracking ended model=" + cube.id + " capturedOutputs=1")) << console.lines().join("\n").toStdString();
    ASSERT_TRUE(waitForLine(console, "tracking ended without output model=" + gear.id)) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(console.linesContaining("model=" + gear.id + " path=").isEmpty());
    EXPECT_FALSE(session.model("Gear").slicerResult.has_value());
    EXPECT_TRUE(session.model("Cube").slicerResult.has_value());
}

TEST(SlicerTracking, RunsEndWithTheProgramAreReplacedByANewSendAndStopWhenSwitchedOff)
{
    TrackingSession session;
    ConsoleCapture console;
    const ModelItem gear = session.model("Gear");

    // A program that has quit before the first look: no poll at all.
    FakeSlicerBehaviour gone;
    gone.writeAfter = -1;
    gone.runFor = 0;
    const QString quitting = writeFakeSlicer("quitting", gone);
    session.send(gear, quitting);
    ASSERT_TRUE(waitForLine(console, "tracking ended without output model=" + gear.id));
    EXPECT_TRUE(console.linesContaining("output detected").isEmpty());

    // Sent twice while the slicer stays open: the first run ends silently and
    // the second one's entries stay until the slicer quits.
    console.clear();
    FakeSlicerBehaviour open;
    open.writeAfter = -1;
    open.runFor = 3;
    const QString staying = writeFakeSlicer("staying", open);
    session.send(gear, staying);
    const QUuid firstRun = session.state->slicerTrackingSessionIDs.value(gear.id);
    session.send(gear, staying);
    const QUuid secondRun = session.state->slicerTrackingSessionIDs.value(gear.id);
    EXPECT_NE(firstRun, secondRun);
    QTest::qWait(800);
    EXPECT_EQ(session.state->slicerTrackingSessionIDs.value(gear.id), secondRun);
    ASSERT_TRUE(waitForLine(console, "tracking ended without output model=" + gear.id));
    EXPECT_EQ(console.linesContaining("tracking started").size(), 2);
    EXPECT_EQ(console.linesContaining("tracking ended").size(), 1);

    // Switched off while a run waits: it ends without a line.
    console.clear();
    session.send(gear, staying);
    session.state->setSlicerOutputTracking(false);
    EXPECT_TRUE(session.state->slicerTrackingTasks.isEmpty());
    QTest::qWait(4000);
    EXPECT_TRUE(console.linesContaining("tracking ended").isEmpty()) << console.lines().join("\n").toStdString();

    // Off: a send only says so.
    session.send(gear, staying);
    EXPECT_EQ(console.linesContaining("tracking skipped"),
              QStringList{"Brimwell slicer-output: tracking skipped because disabled model=" + gear.id + " slicer=staying"});
    EXPECT_TRUE(session.state->slicerTrackingTasks.isEmpty());
}

// A server's model id of a megabyte takes a bounded share of every line the
// tracking of its send writes, tracking on or off.
TEST(SlicerTracking, ALongModelIdIsQuotedCut)
{
    TrackingSession session;
    ConsoleCapture console;
    ModelItem remote = session.model("Gear");
    remote.id = QString(1 << 20, QLatin1Char('r'));
    FakeSlicerBehaviour gone;
    gone.writeAfter = -1;
    gone.runFor = 0;
    const QString quitting = writeFakeSlicer("quitting", gone);
    session.send(remote, quitting);
    ASSERT_TRUE(waitForLine(console, "tracking ended without output model=rrrr"));
    session.state->setSlicerOutputTracking(false);
    session.send(remote, quitting);
    const QStringList named = console.linesContaining("model=rrrr");
    ASSERT_EQ(named.size(), 3) << console.lines().join("\n").left(2000).toStdString();
    for (const QString& line : named) {
        EXPECT_LT(line.size(), 1000) << line.left(200).toStdString();
        EXPECT_TRUE(line.contains(" characters left out)")) << line.left(200).toStdString();
    }
}

// A title from outside may be a megabyte and hold line breaks: the status
// line names the model whose result was saved on one line, cut to what the
// line shows, and the reload after the save keeps it so.
TEST(SlicerTracking, TheSavedResultNamesALongTitleCut)
{
    TrackingSession session;
    ModelItem gear = session.model("Gear");
    gear.title = "Part " + QString(1 << 20, QLatin1Char('t')) + "\nsecond line";
    FakeSlicerBehaviour behaviour;
    behaviour.runFor = 1;
    session.send(gear, writeFakeSlicer("fake-slicer", behaviour));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.state->slicerTrackingTasks.isEmpty(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.state->isLoadingLibrary(); }, 30000));
    const QString status = session.state->statusText();
    EXPECT_TRUE(status.startsWith("Saved slicer result for Part ttt")) << status.left(200).toStdString();
    EXPECT_LE(status.size(), 260) << status.left(300).toStdString();
    EXPECT_TRUE(status.contains(QChar(0x2026))) << status.left(300).toStdString();
    EXPECT_FALSE(status.contains(QLatin1Char('\n')));
}

TEST(SlicerTracking, AFailedSaveShowsItsErrorAndTheRunGoesOn)
{
    TrackingSession session;
    ConsoleCapture console;
    ModelItem gear = session.model("Gear");
    // Output for a model the library does not hold: the helper refuses it.
    gear.id = "no-such-model";
    session.send(gear, writeFakeSlicer("fake-slicer"));
    ASSERT_TRUE(waitForLine(console, "tracking ended model=no-such-model capturedOutputs=1")) << console.lines().join("\n").toStdString();
    EXPECT_EQ(console.linesContaining("save failed model=no-such-model path=" + session.library + "/Parts/Gear.gcode error=").size(), 1);
    EXPECT_FALSE(session.state->statusText().isEmpty());
    EXPECT_FALSE(session.state->statusText().startsWith("Saved slicer result"));
}

TEST(SlicerTracking, ASlicerThatHandsTheFileToItsRunningInstanceIsFollowedThere)
{
    TrackingSession session;
    ConsoleCapture console;
    const ModelItem gear = session.model("Gear");
    // A program of its own (a copy of sleep): the instance the user has open
    // runs it, and so does the one the send starts, which takes the model's
    // path for a duration it cannot read and quits at once, the way a
    // single-instance slicer hands the file over.
    const QString program = testHome() + QStringLiteral("/bin/single-instance-slicer");
    QDir().mkpath(testHome() + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess instance;
    instance.start(program, {QStringLiteral("60")});
    ASSERT_TRUE(instance.waitForStarted());

    session.send(gear, program);
    ASSERT_TRUE(waitForLine(console, "tracking started model=" + gear.id));
    QTest::qWait(1500);
    EXPECT_TRUE(console.linesContaining("tracking ended").isEmpty()) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(session.state->slicerTrackingTasks.contains(gear.id));

    // The instance exports; the output is captured for the sent model.
    writeFile(session.library + "/Parts/Gear.gcode", prusaStyleGcode("Gear.stl"));
    ASSERT_TRUE(waitForLine(console, "save finished model=" + gear.id + " ok=true")) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.model("Gear").slicerResult.has_value(); }, 10000));

    // The instance quits: tracking ends.
    instance.kill();
    instance.waitForFinished();
    ASSERT_TRUE(waitForLine(console, "tracking ended model=" + gear.id + " capturedOutputs=1")) << console.lines().join("\n").toStdString();
    EXPECT_FALSE(session.state->slicerTrackingTasks.contains(gear.id));
}

TEST(SlicerTracking, AnotherProgramsProcessesAreNotFollowed)
{
    TrackingSession session;
    ConsoleCapture console;
    const ModelItem gear = session.model("Gear");
    // Scripts share their interpreter with every other script that runs:
    // only one running the same script would count.
    FakeSlicerBehaviour quick;
    quick.writeAfter = -1;
    quick.runFor = 0;
    FakeSlicerBehaviour lasting;
    lasting.writeAfter = -1;
    lasting.runFor = 20;
    QProcess other;
    other.start(writeFakeSlicer("other-slicer", lasting), {session.library + "/Parts/Cube.stl"});
    ASSERT_TRUE(other.waitForStarted());
    session.send(gear, writeFakeSlicer("quitting-slicer", quick));
    EXPECT_TRUE(waitForLine(console, "tracking ended without output model=" + gear.id, 10000))
        << console.lines().join("\n").toStdString();
    other.kill();
    other.waitForFinished();
}
