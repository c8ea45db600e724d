/*
 * Checks that diagnostic events reach the console and the log file while the diagnostic mode is on
 * and go nowhere while it is off. Tests build a recorder over a fixed library state, switch the
 * mode, log through the recorder or the loggers it hands out, then compare captured console lines
 * with the log file read back from disk. Timed tests spin the Qt event loop so that periodic
 * samples can arrive. Others feed the sample formatter and the payload counter fixed values, and
 * the last drives a whole AppState from a settings file.
 */
#include "support/ConsoleCapture.h"
#include "app/state/AppState.h"
#include "app/state/DiagnosticsRecorder.h"

#include "platform/Console.h"
#include "services/library/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace std::chrono_literals;

namespace {

QString logPath()
{
    return test::testTempFolder() + "/Logs/diagnostic.log";
}

// A file that can't be opened gives an empty list, the same as an empty file. Skipping empty parts
// drops the piece after the final newline, so the list size equals the number of lines written.
QStringList logLines()
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The state callback returns fixed, mostly distinct numbers so that a swapped field shows up in
// the sample line: 12 models, 5 visible, 3 folders, 2 selected, not loading, watching, not remote.
// The version and build set here reappear in the session line.
std::unique_ptr<DiagnosticsRecorder> makeRecorder()
{
    auto recorder = std::make_unique<DiagnosticsRecorder>(DiagnosticLogFile(logPath()), [] {
        return DiagnosticLibraryState{12, 5, 3, 2, false, true, false};
    });
    recorder->setVersion("1.2.3", "45");
    return recorder;
}

} // namespace

TEST(DiagnosticsRecorder, WritesNothingAnywhereWhileTheModeIsOff)
{
    test::ConsoleCapture console;
    auto recorder = makeRecorder();
    recorder->applyDiagnosticMode(false);
    recorder->log("library", "load snapshot started source=local");
    // The service logger takes a category and a message, the updater logger a message alone. Both
    // must obey the same switch as log().
    recorder->serviceLogger()("core-helper", "run started");
    recorder->updaterLogger()("check started");
    recorder->logRuntimeSample("periodic");
    EXPECT_TRUE(console.lines().isEmpty());
    EXPECT_FALSE(QFile::exists(logPath()));
    EXPECT_FALSE(recorder->isSamplerRunning());
    EXPECT_FALSE(recorder->lastDiagnosticMetricsAt().has_value());
}

TEST(DiagnosticsRecorder, WritesEachEventToTheConsoleAndTheFileWhileOn)
{
    test::ConsoleCapture console;
    auto recorder = makeRecorder();
    recorder->applyDiagnosticMode(true);
    recorder->log("library", "load snapshot started source=local");
    recorder->updaterLogger()("check started");
    // The logger is copied into a pool thread, so this covers logging away from the test's thread.
    // Waiting for the task fixes its line as the last one, which the ordered comparison below
    // relies on.
    QtConcurrent::run([logger = recorder->serviceLogger()] { logger("core-helper", "run finished elapsedMs=12"); }).waitForFinished();

    const QStringList expectedConsole{"Brimwell library: load snapshot started source=local", "Brimwell updater: check started",
                                      "Brimwell core-helper: run finished elapsedMs=12"};
    // The first two lines are the session line and the enabled sample that turning the mode on
    // writes. They are skipped here but counted in the file: 2 + 3 events = 5 lines.
    EXPECT_EQ(console.lines().mid(2), expectedConsole);
    const QStringList file = logLines();
    ASSERT_EQ(file.size(), 5);
    // The file line starts with a timestamp that changes from run to run, so the check covers the
    // tail from the closing Z onwards.
    EXPECT_TRUE(file[2].endsWith("Z [library] load snapshot started source=local")) << file[2].toStdString();
    EXPECT_TRUE(file[3].endsWith("Z [updater] check started"));
    EXPECT_TRUE(file[4].endsWith("Z [core-helper] run finished elapsedMs=12"));
}

TEST(DiagnosticsRecorder, TurningOnWritesTheSessionLineAndAnEnabledSampleOnce)
{
    test::ConsoleCapture console;
    auto recorder = makeRecorder();
    recorder->applyDiagnosticMode(true);
    recorder->applyDiagnosticMode(true); // the same value published again

    const QStringList lines = console.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Brimwell metrics: session started intervalSeconds=30 version=1.2.3 build=45 distribution=Direct architecture="))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(" os=Linux "));
    // The interval is 0 because no earlier sample exists in this session to measure from.
    EXPECT_TRUE(lines[1].startsWith("Brimwell metrics: runtime sample reason=enabled sampleIntervalMs=0 uptimeSec="))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(" windows=0 models=12 visibleModels=5 folders=3 selectedModels=2 loading=false watching=true remote=false "))
        << lines[1].toStdString();
    EXPECT_TRUE(recorder->isSamplerRunning());
    EXPECT_TRUE(recorder->lastDiagnosticMetricsAt().has_value());
    EXPECT_EQ(logLines().size(), 2);
}

TEST(DiagnosticsRecorder, SamplesPeriodicallyUntilTurnedOffAndRestartsTheIntervalCount)
{
    test::ConsoleCapture console;
    auto recorder = makeRecorder();
    // The short interval is set before the mode goes on, so the sampler starts with it rather than
    // with the 30 seconds named in the session line.
    recorder->setSampleInterval(150ms);
    recorder->applyDiagnosticMode(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.linesContaining("reason=periodic").size() >= 2; }, 5000));
    const QString periodic = console.linesContaining("reason=periodic").first();
    // Takes the text after the key, then cuts it at the next space: "sampleIntervalMs=152
    // uptimeSec=3" gives 152.
    const qint64 interval = periodic.section("sampleIntervalMs=", 1).section(' ', 0, 0).toLongLong();
    // The bounds are loose on purpose: a timer may fire slightly before 150 ms, and a busy machine
    // may deliver it much later.
    EXPECT_GE(interval, 140) << periodic.toStdString();
    EXPECT_LT(interval, 2000) << periodic.toStdString();

    recorder->applyDiagnosticMode(false);
    EXPECT_FALSE(recorder->isSamplerRunning());
    EXPECT_FALSE(recorder->lastDiagnosticMetricsAt().has_value());
    const qsizetype linesWhenOff = console.lines().size();
    // 400 ms spans more than two sample intervals, so a sampler still running would add lines.
    QTest::qWait(400);
    EXPECT_EQ(console.lines().size(), linesWhenOff) << "no samples while off";

    recorder->applyDiagnosticMode(true);
    EXPECT_EQ(console.linesContaining("session started").size(), 2);
    // Zero again although samples were taken before the pause: time spent off must not be reported
    // as an interval.
    EXPECT_TRUE(console.lines().last().contains("reason=enabled sampleIntervalMs=0 "));
}

TEST(DiagnosticsRecorder, ASamplerOutlivingItsRecorderStopsQuietly)
{
    test::ConsoleCapture console;
    auto recorder = makeRecorder();
    recorder->setSampleInterval(50ms);
    recorder->applyDiagnosticMode(true);
    // This copy outlives the recorder, so it must not depend on the recorder object when it is
    // called below.
    const DiagnosticLogger logger = recorder->serviceLogger();
    recorder.reset();
    // Four sample intervals pass with the recorder gone; a sampler still firing would write a
    // periodic line.
    QTest::qWait(200);
    EXPECT_TRUE(console.linesContaining("reason=periodic").isEmpty());
    logger("core-helper", "after the controller"); // the flag it last saw still applies
    EXPECT_EQ(console.linesContaining("after the controller").size(), 1);
}

TEST(DiagnosticsRecorder, FormatsTheRuntimeSampleLine)
{
    RuntimeSample sample;
    sample.reason = "periodic";
    sample.sampleIntervalMs = 30012;
    sample.uptimeSeconds = 86400;
    // Sizes are printed in units of 1048576 bytes with two decimals: 104857600 becomes 100.00. CPU
    // seconds are rounded the same way, 1.234 to 1.23.
    sample.usage = {104857600, 52428800, 1073741824, 1.234, 0.5};
    sample.windows = 1;
    sample.library = {100, 40, 7, 1, true, false, true};
    sample.payload = {30, 3145728, 2, 1048576, 524288};
    // One hit and three misses make 1 / (1 + 3), printed as 25.00 percent.
    sample.cache = {1, 3, 3, 1, 2, 2097152, 1};
    EXPECT_EQ(runtimeSampleMessage(sample),
              "runtime sample reason=periodic sampleIntervalMs=30012 uptimeSec=86400 residentMB=100.00 footprintMB=50.00"
              " virtualMB=1024.00 cpuUserSec=1.23 cpuSystemSec=0.50 thermal=unknown lowPower=false windows=1 models=100"
              " visibleModels=40 folders=7 selectedModels=1 loading=true watching=false remote=true thumbnails=30"
              " thumbnailPayloadMB=3.00 extraImages=2 extraImagePayloadMB=1.00 descriptionPayloadMB=0.50 cacheHits=1"
              " cacheMisses=3 cacheHitPercent=25.00 cacheDecodes=3 cacheFallbackDecodes=1 cacheFailures=2"
              " cumulativeDecodedCostMB=2.00 cacheClears=1");
    // With no hits and no misses the percentage must come out as 0.00, not as the result of
    // dividing by zero.
    sample.cache = {};
    EXPECT_TRUE(runtimeSampleMessage(sample).contains(" cacheHitPercent=0.00 "));
}

TEST(DiagnosticsRecorder, PayloadMetricsCountUtf8Bytes)
{
    ModelItem withThumbnail;
    withThumbnail.thumbnailImageBase64 = QString("abcd");
    withThumbnail.richDescription = "é<b>x</b>"; // 10 bytes
    withThumbnail.extraImages = {ModelImageItem{"1", "m", "xyz", "", false}, ModelImageItem{"2", "m", "12", "", false}};
    ModelItem emptyThumbnail;
    emptyThumbnail.thumbnailImageBase64 = QString();
    // One model has a thumbnail of 4 bytes; models with an empty or unset one are not counted. The
    // two extra images add 3 + 2 = 5 bytes. The description counts its tags too, and its accented
    // letter takes two bytes: 2 + 3 + 1 + 4 = 10.
    EXPECT_EQ(diagnosticLibraryPayloadMetrics({withThumbnail, emptyThumbnail, ModelItem()}),
              (DiagnosticLibraryPayloadMetrics{1, 4, 2, 5, 10}));
}

TEST(DiagnosticsRecorder, PayloadMetricsCountTheUtf8BytesOfEveryKindOfCharacter)
{
    // Half of a surrogate pair is not a valid character by itself. The two strings below place
    // such halves between letters and in the wrong order, so neither may be counted as a four-byte
    // pair.
    const QChar loneHigh(char16_t(0xD83D));
    const QChar loneLow(char16_t(0xDE00));
    const QString highInside = QString("x") + loneHigh + "y";
    const QString pairReversed = QString(loneLow) + loneHigh;
    // Expected sizes are written out for valid text, for example 1 + 2 + 3 + 4 + 1 = 11 for the
    // mixed string. For the broken surrogates they come from toUtf8(), so the count must agree
    // with Qt's own conversion.
    const struct {
        QString text;
        qint64 bytes;
    } cases[] = {
        {"a", 1},
        {QString::fromUtf8("\u00e9"), 2},
        {QString::fromUtf8("\u20ac"), 3},
        {QString::fromUtf8("\U0001F600"), 4},
        {QString::fromUtf8("a\u00e9\u20ac\U0001F600z"), 11},
        // ASCII runs of every length around the others, at every alignment.
        {QString::fromUtf8("abcd\u00e9"), 6},
        {QString::fromUtf8("abcdefgh\u20ac"), 11},
        {QString::fromUtf8("ab\U0001F600cdefg"), 11},
        {QString::fromUtf8("abc\U0001F600defgh\u00e9ijklmnopq"), 3 + 4 + 5 + 2 + 9},
        {highInside, highInside.toUtf8().size()},
        {pairReversed, pairReversed.toUtf8().size()},
    };
    // The same text goes into all three fields, so each of the three byte totals is checked
    // against every case.
    for (const auto& c : cases) {
        ModelItem model;
        model.thumbnailImageBase64 = c.text;
        model.richDescription = c.text;
        model.extraImages = {ModelImageItem{"1", "m", c.text, "", false}};
        const DiagnosticLibraryPayloadMetrics metrics = diagnosticLibraryPayloadMetrics({model});
        EXPECT_EQ(metrics.thumbnailPayloadBytes, c.bytes) << c.text.toStdString();
        EXPECT_EQ(metrics.extraImagePayloadBytes, c.bytes) << c.text.toStdString();
        EXPECT_EQ(metrics.richDescriptionBytes, c.bytes) << c.text.toStdString();
    }
    // A stored thumbnail not read yet counts with the size the load measured.
    ModelItem unread;
    unread.unreadThumbnail = UnreadThumbnail{"/library.db", "m", 1234, 5};
    ModelItem none;
    const DiagnosticLibraryPayloadMetrics unreadMetrics = diagnosticLibraryPayloadMetrics({unread, none});
    EXPECT_EQ(unreadMetrics.thumbnailModels, 1);
    EXPECT_EQ(unreadMetrics.thumbnailPayloadBytes, 1234);
}

TEST(DiagnosticsRecorder, TheControllerLogsThroughItAndRunsTheSamplerWhileTheModeIsOn)
{
    // The settings file must exist before AppState is constructed, since the mode is expected to
    // be on from startup.
    test::writeFile(test::testDataHome() + "/Brimwell/Settings/settings.json",
                    QJsonDocument(QJsonObject{{"diagnosticMode", true}}).toJson());
    test::ConsoleCapture console;
    AppState state;
    // Waits for the sampler first, so that the startup lines are in the file before it is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.diagnostics().isSamplerRunning(); }, 2000));
    const QString file = QString::fromUtf8(test::readFile(test::testDataHome() + "/Brimwell/Logs/diagnostic.log"));
    EXPECT_TRUE(file.contains("Z [app] initialized library=")) << file.toStdString();
    EXPECT_TRUE(file.contains("Z [metrics] session started intervalSeconds=30 "));
    EXPECT_TRUE(file.contains("Z [metrics] runtime sample reason=enabled sampleIntervalMs=0 "));
    EXPECT_EQ(console.linesContaining("session started").size(), 1);

    state.settings().setDiagnosticMode(false);
    // The log call below is made after the sampler has stopped, which shows that the new setting
    // has reached the recorder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.diagnostics().isSamplerRunning(); }, 2000));
    state.log("app", "not written");
    EXPECT_TRUE(console.linesContaining("not written").isEmpty());
}
