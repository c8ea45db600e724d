/*
 * Searches real folders for the output a slicer writes after a model was sent to it, and checks
 * which file is taken for which send. The fixture lays out a home, a temporary folder and a model
 * file and fixes the send time. A test then takes a baseline of the outputs already there, writes
 * files with chosen dates and asks for the new one, in that order, because a file written before
 * the baseline counts as old. Other tests cover the folders searched, origin.txt files, the wait
 * that tells a finished file from a growing one, and the choice between rival sends.
 */
#include "services/local/SlicerOutputTrackingService.h"

#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;
using namespace std::chrono_literals;

namespace {

class SlicerOutputTrackingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = testHome();
        temporary = testTempFolder() + QStringLiteral("/system-tmp");
        QDir().mkpath(temporary);
        models = home + QStringLiteral("/Library/models");
        QDir().mkpath(models);
        // Both folders have to be set before the first call, since the service looks for outputs
        // below them.
        service.homeFolder = home;
        service.temporaryFolder = temporary;
        modelFile = models + QStringLiteral("/Benchy.stl");
        writeFile(modelFile, "solid benchy\n");
        // Read once and kept, so that every output date is an exact distance from it and no test
        // depends on how fast it runs.
        sendTime = QDateTime::currentDateTimeUtc();
    }

    // Writes a file whose modification time is `offsetFromSend` away from the send.
    QString writeOutput(const QString& path, const QByteArray& contents, std::chrono::milliseconds offsetFromSend = 0ms)
    {
        // The write itself dates the file to now, so the wanted date has to be set after it.
        writeFile(path, contents);
        QFile file(path);
        // setFileTime works on an open file only, and ReadWrite opens it without truncating what
        // was just written.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(sendTime.addMSecs(offsetFromSend.count()), QFileDevice::FileModificationTime));
        return path;
    }

    QString home;
    QString temporary;
    QString models;
    QString modelFile;
    QDateTime sendTime;
    SlicerOutputTrackingService service{5.0, {QStringLiteral("gcode"), QStringLiteral("gco"), QStringLiteral("bgcode")}};
};

} // namespace

// A baseline entry hides a file only while both its size and its date are as recorded. The test
// changes one of them at a time, so comparing just one would fail here.
TEST_F(SlicerOutputTrackingTest, UnchangedOutputsAreIgnoredAndRewrittenOnesFound)
{
    // Dated one second after the send, so only the baseline keeps this file from being reported.
    const QString old = writeOutput(models + QStringLiteral("/Benchy.gcode"), "G1 X0\n", 1000ms);
    const OutputBaseline baseline = service.baselineSnapshots(modelFile, {});
    ASSERT_TRUE(baseline.contains(old));
    EXPECT_EQ(service.detectNewOutputs(modelFile, {}, baseline, sendTime), std::nullopt);

    // Same size, new date: changed.
    writeOutput(old, "G1 X1\n", 3000ms);
    // Both texts are 6 bytes long; the date, moved from 1000 ms to 3000 ms, is the only
    // difference.
    EXPECT_EQ(service.detectNewOutputs(modelFile, {}, baseline, sendTime), old);
    // New size, same date as the baseline's: changed too.
    writeOutput(old, "G1 X0\nG1 X2\n", 1000ms);
    EXPECT_EQ(service.detectNewOutputs(modelFile, {}, baseline, sendTime), old);
}

// Files may be dated up to two seconds before the send: -2500 ms is outside that allowance and
// -1000 ms inside. Neither file is in the baseline, so the date alone decides.
TEST_F(SlicerOutputTrackingTest, OutputsFromBeforeTheSendAreIgnoredBeyondTwoSeconds)
{
    const OutputBaseline baseline = service.baselineSnapshots(modelFile, {});
    writeOutput(models + QStringLiteral("/copy-with-old-date.gcode"), "G1\n", -2500ms);
    EXPECT_EQ(service.detectNewOutputs(modelFile, {}, baseline, sendTime), std::nullopt);
    const QString justBefore = writeOutput(models + QStringLiteral("/just-before.gcode"), "G1\n", -1000ms);
    EXPECT_EQ(service.detectNewOutputs(modelFile, {}, baseline, sendTime), justBefore);
}

// The latest date wins. At equal dates the folder searched first wins, and the model's own folder
// comes before the authorised ones.
TEST_F(SlicerOutputTrackingTest, NewestOutputWinsAndEqualDatesKeepFolderOrder)
{
    const QString authorised = testTempFolder() + QStringLiteral("/orca-out");
    QDir().mkpath(authorised + QStringLiteral("/deep/er"));
    // The baseline needs the same authorised folders as the later search; an output in a folder it
    // did not cover could pass for new.
    const OutputBaseline baseline = service.baselineSnapshots(modelFile, {authorised});

    const QString inModelFolder = writeOutput(models + QStringLiteral("/a.gcode"), "G1\n", 2000ms);
    const QString deep = writeOutput(authorised + QStringLiteral("/deep/er/b.gcode"), "G1\n", 2000ms);
    EXPECT_EQ(service.detectNewOutputs(modelFile, {authorised}, baseline, sendTime), inModelFolder);

    writeOutput(deep, "G1\n", 4000ms);
    EXPECT_EQ(service.detectNewOutputs(modelFile, {authorised}, baseline, sendTime), deep);
}

TEST_F(SlicerOutputTrackingTest, ExtensionsMatchWithoutRegardToCase)
{
    const struct {
        const char* name;
        bool isOutput;
    } cases[] = {
        {"upper.GCODE", true}, {"mixed.BGCode", true}, {"short.gco", true},
        {"partial.gcode.tmp", false}, {"model.stl", false}, {"gcode", false},
    };
    for (const auto& c : cases) {
        writeOutput(models + QLatin1Char('/') + QLatin1String(c.name), "G1\n", 1000ms);
    }
    QDir().mkpath(models + QStringLiteral("/folder.gcode"));

    // The second member is the recursive flag, so only the folder itself is listed here.
    const QStringList found = service.outputFiles({models, false});
    for (const auto& c : cases) {
        EXPECT_EQ(found.contains(models + QLatin1Char('/') + QLatin1String(c.name)), c.isOutput) << c.name;
    }
    // A folder with an output name is listed but never reported: it has no file snapshot.
    EXPECT_FALSE(SlicerOutputTrackingService::snapshot(models + QStringLiteral("/folder.gcode")).exists);
}

TEST_F(SlicerOutputTrackingTest, CandidateFoldersInOrderWithoutDuplicatesOrMissingFolders)
{
    QDir().mkpath(home + QStringLiteral("/Downloads"));
    QDir().mkpath(temporary + QStringLiteral("/orcaslicer_model"));
    // No Desktop folder, no crealityprint_model folder.
    const QString downloadedModel = home + QStringLiteral("/Downloads/Boat.stl");
    writeFile(downloadedModel, "solid\n");
    // This folder is never created, so it has to drop out although it is passed as authorised.
    const QString outside = testTempFolder() + QStringLiteral("/missing-folder");

    const QList<SlicerOutputFolder> folders =
        service.candidateFolders(downloadedModel, {temporary + QStringLiteral("/orcaslicer_model"), temporary, outside});
    // The model's own folder leads, then the authorised ones in the order given. This test does
    // not create Documents, so the last entry relies on testHome() having made it.
    const QList<SlicerOutputFolder> expected{
        {home + QStringLiteral("/Downloads"), false},
        {temporary + QStringLiteral("/orcaslicer_model"), true},
        // The temporary folder itself is searched flat even when a slicer authorises it.
        {temporary, false},
        {home + QStringLiteral("/Documents"), false},
    };
    // The loop below indexes both lists up to the expected size, so a shorter result has to end
    // the test here.
    ASSERT_EQ(folders.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(folders[i].path, expected[i].path) << i;
        EXPECT_EQ(folders[i].recursive, expected[i].recursive) << i;
    }
}

// For an output in a work folder, the origin.txt found on the way up names the model it was sliced
// from. The whole path has to match, not just the file name.
TEST_F(SlicerOutputTrackingTest, OriginFileDecidesWhoseWorkFolderOutputItIs)
{
    const QString work = temporary + QStringLiteral("/orcaslicer_model");
    const OutputBaseline baseline = service.baselineSnapshots(modelFile, {});

    writeFile(work + QStringLiteral("/1/origin.txt"), "/somewhere/Other.stl\n");
    writeOutput(work + QStringLiteral("/1/Metadata/plate_1.gcode"), "G1\n", 1000ms);
    EXPECT_EQ(service.detectNewOutputs(modelFile, {}, baseline, sendTime), std::nullopt);

    // The spaces and the newline around the path have to be trimmed before it is compared.
    writeFile(work + QStringLiteral("/2/origin.txt"), ("  " + modelFile + "\n").toUtf8());
    const QString ours = writeOutput(work + QStringLiteral("/2/Metadata/plate_1.gcode"), "G1\n", 1000ms);
    // The plate in folder 1 has the same date and is still there; its origin.txt rules it out.
    EXPECT_EQ(service.detectNewOutputs(modelFile, {}, baseline, sendTime), ours);

    const struct {
        const char* originText;
        bool matches;
    } cases[] = {
        {"", false},
        {"   \n", false},
        {"/private/var/folders/x/Benchy.stl", false},
    };
    for (const auto& c : cases) {
        // Each pass overwrites the same file. The text of the last case stays behind for the check
        // after the loop, so the order of the cases matters.
        writeFile(work + QStringLiteral("/3/origin.txt"), c.originText);
        EXPECT_EQ(SlicerOutputTrackingService::originMatchesModel(work + QStringLiteral("/3/out.gcode"), modelFile),
                  c.matches)
            << c.originText;
    }
    // A path under /private/var names the same file as under /var.
    EXPECT_TRUE(SlicerOutputTrackingService::originMatchesModel(work + QStringLiteral("/3/out.gcode"),
                                                                QStringLiteral("/private/var/folders/x/Benchy.stl")));
    // Two rewrites at once: x/.. cancels out and the /private prefix is dropped.
    EXPECT_EQ(normalisedOutputPath(QStringLiteral("/private/var/x/../y.stl")), QStringLiteral("/var/y.stl"));

    // An origin.txt five folders above the output is out of reach.
    writeFile(work + QStringLiteral("/4/origin.txt"), "/somewhere/Other.stl");
    // Five folders are looked in, starting with the output's own: d, c, b, a and 4. The last holds
    // an origin.txt for another model, hence no match.
    EXPECT_FALSE(SlicerOutputTrackingService::originMatchesModel(work + QStringLiteral("/4/a/b/c/d/out.gcode"), modelFile));
    // With e in between, folder 4 would be the sixth and is not reached. An output without any
    // origin.txt in reach is accepted.
    EXPECT_TRUE(SlicerOutputTrackingService::originMatchesModel(work + QStringLiteral("/4/a/b/c/d/e/out.gcode"), modelFile));
}

// A snapshot is returned only for a file that exists, is not empty and is the same at the end of
// the wait as at its start.
TEST_F(SlicerOutputTrackingTest, StabilityNeedsAnUnchangedNonEmptyFile)
{
    const QString empty = writeOutput(models + QStringLiteral("/empty.gcode"), "", 0ms);
    EXPECT_EQ(waitForTask(SlicerOutputTrackingService::stableSnapshot(empty, {}, 100ms)), std::nullopt);

    const QString done = writeOutput(models + QStringLiteral("/done.gcode"), "G1 X1\n", 0ms);
    const auto stable = waitForTask(SlicerOutputTrackingService::stableSnapshot(done, {}, 100ms));
    ASSERT_TRUE(stable.has_value());
    EXPECT_EQ(stable->length, 6);

    const QString growing = writeOutput(models + QStringLiteral("/growing.gcode"), "G1\n", 0ms);
    // Fires 30 ms into a 200 ms wait, which is possible because waitForTask keeps the event loop
    // turning. Size and date both change.
    QTimer::singleShot(30, [&] { writeOutput(growing, "G1\nG1\n", 500ms); });
    EXPECT_EQ(waitForTask(SlicerOutputTrackingService::stableSnapshot(growing, {}, 200ms)), std::nullopt);
    EXPECT_EQ(waitForTask(SlicerOutputTrackingService::stableSnapshot(QStringLiteral("/no/such.gcode"), {}, 50ms)),
              std::nullopt);
}

TEST_F(SlicerOutputTrackingTest, CancelledStabilityWaitNeverAcceptsTheFile)
{
    // The file does not change while the wait runs; only the full wait may call it finished.
    const QString half = writeOutput(models + QStringLiteral("/half.gcode"), "G1 X1\n", 0ms);
    CancellationToken token;
    // The lambda cancels its own copy of the token, so this also relies on copies sharing one
    // state.
    QTimer::singleShot(50, [token] { token.cancel(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(waitForTask(SlicerOutputTrackingService::stableSnapshot(half, token, 5000ms)), std::nullopt);
    // A wait that looked at the token only after its 5000 ms would return nothing as well, but
    // would fail here.
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(SlicerOutputTrackingTest, SlowlyWritingSlicerIsCapturedOnlyWhenFinished)
{
    // A fake slicer writes its G-code in pieces, with pauses shorter than the stability wait.
    const QString output = temporary + QStringLiteral("/orcaslicer_model/7/Metadata/plate_1.gcode");
    // Python's open() creates no folders, so the path has to exist before the script starts.
    QDir().mkpath(QFileInfo(output).absolutePath());
    writeFile(temporary + QStringLiteral("/orcaslicer_model/7/origin.txt"), modelFile.toUtf8());
    const OutputBaseline baseline = service.baselineSnapshots(modelFile, {});

    // The format is applied before the repetition: each pass writes 50 lines of 9 bytes, 450
    // bytes, and eight passes make 3600. The flush puts each piece on disk before the pause.
    const QString script = QStringLiteral(
        "import sys, time\n"
        "with open(sys.argv[1], 'w') as f:\n"
        "    for i in range(8):\n"
        "        f.write('G1 X%d Y%d\\n' % (i, i) * 50)\n"
        "        f.flush()\n"
        "        time.sleep(0.15)\n");
    QProcess slicer;
    // With -c, Python passes the first argument after the script as sys.argv[1].
    slicer.start(QStandardPaths::findExecutable(QStringLiteral("python3")), {QStringLiteral("-c"), script, output});
    ASSERT_TRUE(slicer.waitForStarted());

    std::optional<OutputSnapshot> captured;
    QElapsedTimer timer;
    timer.start();
    // The file is detected from early on, but a wait during which it grew returns nothing and the
    // loop tries again, for 15 seconds at most.
    while (!captured && timer.elapsed() < 15000) {
        QTest::qWait(100);
        const auto candidate = service.detectNewOutputs(modelFile, {}, baseline, sendTime);
        if (candidate) {
            EXPECT_EQ(*candidate, output);
            captured = waitForTask(SlicerOutputTrackingService::stableSnapshot(*candidate));
        }
    }
    // waitForFinished() returns false for a process that has already ended, so the state is looked
    // at first.
    ASSERT_TRUE(slicer.state() == QProcess::NotRunning || slicer.waitForFinished());
    EXPECT_EQ(slicer.exitCode(), 0);
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->length, QFileInfo(output).size());
}

TEST_F(SlicerOutputTrackingTest, ConcurrentSendsEachCaptureTheirOwnOutput)
{
    const QString other = models + QStringLiteral("/Boat.stl");
    writeFile(other, "solid boat\n");
    const TrackedSlicerSend benchySend{modelFile, sendTime};
    // Sent ten seconds after the other. By time alone both outputs, dated 12 s and 13 s, would go
    // to this send; the names have to outrank the times.
    const TrackedSlicerSend boatSend{other, sendTime.addSecs(10)};
    const QString outputs = home + QStringLiteral("/Desktop");
    QDir().mkpath(outputs);
    const OutputBaseline benchyBaseline = service.baselineSnapshots(modelFile, {outputs});
    const OutputBaseline boatBaseline = service.baselineSnapshots(other, {outputs});

    const QString boatOutput = writeOutput(outputs + QStringLiteral("/Boat_0.2mm_PLA_1h2m.gcode"), "G1\n", 12000ms);
    EXPECT_EQ(service.detectNewOutputs(modelFile, {outputs}, benchyBaseline, sendTime, {boatSend}), std::nullopt);
    EXPECT_EQ(service.detectNewOutputs(other, {outputs}, boatBaseline, boatSend.sendTime, {benchySend}), boatOutput);

    const QString benchyOutput = writeOutput(outputs + QStringLiteral("/MK4_Benchy.gcode"), "G1\n", 13000ms);
    EXPECT_EQ(service.detectNewOutputs(modelFile, {outputs}, benchyBaseline, sendTime, {boatSend}), benchyOutput);
    // The other model's file is now the newest in the folder, so files of rival sends have to be
    // ruled out before the newest is picked.
    EXPECT_EQ(service.detectNewOutputs(other, {outputs}, boatBaseline, boatSend.sendTime, {benchySend}), boatOutput);
}

// Works on paths and times alone; none of these files exist.
TEST(SlicerOutputOwnership, NamesThenSendTimesDecide)
{
    const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    const TrackedSlicerSend part{QStringLiteral("/lib/part.stl"), t0};
    const TrackedSlicerSend partV2{QStringLiteral("/lib/part v2.stl"), t0.addSecs(5)};
    const TrackedSlicerSend cura{QStringLiteral("/lib/Cura.3mf"), t0.addSecs(20)};
    const TrackedSlicerSend curator{QStringLiteral("/lib/Curator.stl"), t0.addSecs(30)};
    // Sent later, to a program that has ended since.
    const TrackedSlicerSend partV2Ended{QStringLiteral("/lib/part v2.stl"), t0.addSecs(5), false};
    const struct {
        const char* output;
        // Counted from t0, when `part` was sent; `part v2` follows at 5. A file dated 4 falls in
        // the two-second allowance before that send, which starts at 3, while one dated 2 does
        // not.
        int modifiedSeconds;
        TrackedSlicerSend own;
        // With Curator sent at 30, a file dated 10 is too early for it and stays with `part`,
        // while one dated 40 goes to Curator.
        QList<TrackedSlicerSend> others;
        bool belongs;
    } cases[] = {
        {"anything.gcode", 100, part, {}, true},
        {"part_PLA.gcode", 100, part, {partV2}, true},
        // The longer name held whole is the better fit.
        {"part_v2_PLA.gcode", 100, part, {partV2}, false},
        {"part_v2_PLA.gcode", 100, partV2, {part}, true},
        // Names count only as whole words.
        {"Curator_PETG.gcode", 100, cura, {curator}, false},
        {"Curator_PETG.gcode", 100, curator, {cura}, true},
        // No name fits: the send last before the file was written.
        {"plate_1.gcode", 10, part, {partV2}, false},
        {"plate_1.gcode", 10, partV2, {part}, true},
        {"plate_1.gcode", 4, part, {partV2}, false}, // within 2 seconds of the later send
        {"plate_1.gcode", 2, part, {partV2}, true},
        // The same model file tracked twice is not a rival.
        {"plate_1.gcode", 100, part, {part}, true},
        // A send whose program has ended competes by name, never by time.
        {"plate_1.gcode", 10, part, {partV2Ended}, true},
        {"plate_1.gcode", 10, part, {partV2Ended, curator}, true},
        {"plate_1.gcode", 40, part, {partV2Ended, curator}, false},
        {"part_v2_PLA.gcode", 100, part, {partV2Ended}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outputBelongsToSend(QStringLiteral("/out/") + QLatin1String(c.output), t0.addSecs(c.modifiedSeconds),
                                      c.own, c.others),
                  c.belongs)
            << c.output << " for " << c.own.modelFilePath.toStdString();
    }
}
