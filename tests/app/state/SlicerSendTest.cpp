// Sending models to the slicer and the archive contents sheet's entry
// actions, end to end: fake slicers (a desktop entry and executables in the
// test's home) record what they were opened with, the real Core helper lists
// and extracts fixture archives, and the desktop's workspace is recorded.

#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "app/state/SlicerFixtures.h"
#include "platform/Workspace.h"
#include "services/library/AppSettings.h"
#include "support/ArchiveFixture.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Records what the desktop was asked to open while it lives.
struct WorkspaceRecorder {
    // The handler captures this, so the recorder has to stay at its address while it lives.
    // Actions other than open are answered with true but leave no trace in opened.
    WorkspaceRecorder()
    {
        Workspace::setHandler([this](Workspace::Action action, const QString& path) {
            if (action == Workspace::Action::open) {
                opened << path;
            }
            return true;
        });
    }
    // Clears the handler before opened is destroyed, so no later open request can write to a dead
    // list. It sets null instead of the handler that was there before, so two recorders must not
    // overlap: the end of one would silence the other.
    ~WorkspaceRecorder() { Workspace::setHandler(nullptr); }
    QStringList opened;
};

// Behaviour for slicers that need to record their arguments and nothing more: a writeAfter of -1
// goes with slicers that write no G-code, and the short run keeps tracking from outliving the test
// by much.
FakeSlicerBehaviour openBriefly()
{
    FakeSlicerBehaviour behaviour;
    behaviour.writeAfter = -1;
    behaviour.runFor = 1;
    return behaviour;
}

// Builds the model by hand instead of scanning the library, so a test picks its own id and may
// give one file to two models. Nothing checks that the file exists. "Parts/Gear.stl" gives title
// "Gear", folder "Parts" and type "STL", the type the log line is later compared with.
ModelItem libraryModel(const QString& library, const QString& id, const QString& relativePath)
{
    ModelItem model;
    model.id = id;
    model.title = QFileInfo(relativePath).completeBaseName();
    model.relativePath = relativePath;
    model.fileName = QFileInfo(relativePath).fileName();
    // QFileInfo::path() gives "." for a file without a folder, such as "One.zip"; the model's
    // folder is empty in that case.
    model.folder = QFileInfo(relativePath).path() == "." ? QString() : QFileInfo(relativePath).path();
    model.fileType = QFileInfo(relativePath).suffix().toUpper();
    model.fileURL = QUrl::fromLocalFile(library + "/" + relativePath);
    return model;
}

ModelItem packageModel(const QString& library, const QString& id, const QString& relativePath)
{
    ModelItem model = libraryModel(library, id, relativePath);
    model.isPackage = true;
    return model;
}

// A library folder with a few files, the FDM slot on a fake slicer's desktop
// entry and tracking on (the fake slicers export nothing).
struct SendSession {
    QString library;
    QString slicer;
    // Held by pointer because the state must be created after the library, the slicer and the
    // settings file exist, which the constructor body sets up first.
    std::unique_ptr<AppState> state;

    explicit SendSession(const QJsonObject& extraSettings = {})
    {
        library = makeDirectory("Library");
        writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
        writeFile(library + "/Parts/Cube.stl", stlModel("cube"));
        writeFile(library + "/Parts/Notes.txt", "notes");
        writeFile(library + "/Parts/Scene.glb", "glTF");
        slicer = writeFakeSlicer("fake-slicer", openBriefly());
        QJsonObject settings{{"libraryFolderPath", library},
                             {"slicerPath", writeFakeSlicerEntry("fake-slicer.desktop", slicer)}};
        // Runs after the defaults are in place, and insert replaces the value of a key that is
        // already there, so a test can override the library or slicer path as well as add
        // settings.
        for (auto it = extraSettings.begin(); it != extraSettings.end(); ++it) {
            settings.insert(it.key(), it.value());
        }
        writeSessionSettings(settings);
        state = std::make_unique<AppState>();
        state->localConnectorOptions.port = 0;
    }

    ModelItem model(const QString& id, const QString& relativePath) const
    {
        return libraryModel(library, id, relativePath);
    }

    // Sends and waits for the send's last line.
    void send(const QList<ModelItem>& models, const ConsoleCapture& console)
    {
        // The console may still hold outcome lines of earlier sends, so the check is that their
        // number grows, not that one exists. It is read as soon as the task ends, which means a
        // send has to log its outcome before its task finishes.
        const qsizetype before = finishedOrFailed(console);
        waitForTask(state->sendModelsToSlicer(models));
        EXPECT_GT(finishedOrFailed(console), before);
    }
    static qsizetype finishedOrFailed(const ConsoleCapture& console)
    {
        // Counts the three ways a send can end: finished, failed or requires configuration. The
        // leading "Brimwell slicer: send " keeps out the "model send started" lines, which have
        // "model" between the prefix and "send".
        return console.linesContaining("Brimwell slicer: send ").filter(QRegularExpression("send (finished|failed|requires)")).size();
    }
};

// The arguments are recorded by another process, which may still be starting when the send is
// over, so they are polled for up to ten seconds. Recordings of successive starts add up, so count
// is the total since the slicer was written. More than count also passes; callers compare the
// exact list afterwards.
bool waitForArguments(const QString& program, qsizetype count)
{
    return QTest::qWaitFor([&] { return recordedArguments(program).size() >= count; }, 10000);
}

} // namespace

// Takes openModel down both of its paths. An STL goes to the slicer and starts tracking, while a
// GLB is handed to the desktop through the recorder. The slicer path needs a wait for the other
// process; the desktop path is checked right after the call.
TEST(SlicerSend, OpenSendsSlicerReadyModelsAndOpensTheRestWithTheirApplication)
{
    SendSession session;
    WorkspaceRecorder workspace;
    ConsoleCapture console;
    const ModelItem gear = session.model("gear", "Parts/Gear.stl");

    session.state->openModel(gear);
    ASSERT_TRUE(waitForArguments(session.slicer, 1));
    EXPECT_EQ(recordedArguments(session.slicer), QStringList{session.library + "/Parts/Gear.stl"});
    EXPECT_EQ(session.state->statusText(), "Sent to slicer");
    // The line quotes the configured path, here the desktop entry, although the arguments above
    // were recorded by the executable that the entry starts.
    EXPECT_EQ(console.linesContaining("Brimwell slicer: model send started"),
              QStringList{"Brimwell slicer: model send started id=gear type=STL package=false archiveBacked=false slicer="
                          + session.state->settings().slicerPath()});
    const QStringList finished = console.linesContaining("send finished");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().contains("requested=1 sent=1")) << finished.first().toStdString();
    EXPECT_EQ(console.linesContaining("tracking started model=gear").size(), 1);

    // Without this the lines of the STL send would still be there, and the check that the GLB
    // writes no slicer line would fail.
    console.clear();
    session.state->openModel(session.model("scene", "Parts/Scene.glb"));
    EXPECT_EQ(workspace.opened, QStringList{session.library + "/Parts/Scene.glb"});
    EXPECT_EQ(session.state->statusText(), "Opened Scene.glb");
    EXPECT_TRUE(console.linesContaining("Brimwell slicer:").isEmpty());
    EXPECT_EQ(console.linesContaining("default application open requested id=scene type=GLB").size(), 1);
}

TEST(SlicerSend, TheSendCommandTakesTheSlicerReadyTargetsAndStopsAtAMissingProgram)
{
    SendSession session;
    ConsoleCapture console;
    const ModelItem gear = session.model("gear", "Parts/Gear.stl");
    const ModelItem cube = session.model("cube", "Parts/Cube.stl");
    const ModelItem notes = session.model("notes", "Parts/Notes.txt");
    // The selection below is made of ids, so the models have to be in the state for those ids to
    // stand for something.
    session.state->setModels({gear, cube, notes});

    // Nothing is selected yet. The command answers this as it answers a selection with no
    // slicer-ready file, which follows next, and the check for "send started" after both covers
    // the two calls together.
    session.state->sendSelectedToSlicer();
    EXPECT_EQ(session.state->statusText(), "The selected files open with their default applications");

    session.state->setIsSelectionMode(true);
    session.state->setSelectedModelIDs({"notes"});
    session.state->sendSelectedToSlicer();
    EXPECT_EQ(session.state->statusText(), "The selected files open with their default applications");
    EXPECT_TRUE(console.linesContaining("send started").isEmpty());

    // The text file is dropped without stopping the others: three are selected and the status
    // counts two.
    session.state->setSelectedModelIDs({"gear", "cube", "notes"});
    session.state->sendSelectedToSlicer();
    // The command gives the test no task to wait for, so the finished line marks the end of the
    // send.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console.linesContaining("send finished").isEmpty(); }, 10000));
    EXPECT_EQ(session.state->statusText(), "Sent 2 models to slicer");
    ASSERT_TRUE(waitForArguments(session.slicer, 2));
    EXPECT_EQ(recordedArguments(session.slicer),
              (QStringList{session.library + "/Parts/Gear.stl", session.library + "/Parts/Cube.stl"}));

    // The second model needs CNC software that is not configured: the first
    // is sent, the batch stops there.
    console.clear();
    // The project type moves this model from the FDM slot, which the session fills, to one that it
    // leaves empty.
    ModelItem milled = cube;
    milled.projectType = "CNC";
    // A model that could be sent on its own, since its file is the existing Gear.stl. If the batch
    // went on after the milled one, it would add a second "model send started" line, and the count
    // of one below would fail.
    const ModelItem third = session.model("third", "Parts/Gear.stl");
    session.send({gear, milled, third}, console);
    EXPECT_EQ(session.state->statusText(), "Configure your CNC software in Options.");
    EXPECT_EQ(console.linesContaining("model send started").size(), 1);
    EXPECT_EQ(console.linesContaining("send requires configuration").size(), 1);
    EXPECT_TRUE(console.linesContaining("send finished").isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.state->isOptionsPanelOpen(); }, 5000));
    EXPECT_EQ(session.state->selectedOptionsSection(), OptionsSection::actions);

    // Nothing to send: the started and finished lines only.
    console.clear();
    // An empty list still ends with a finished line, which the helper's growth check depends on.
    session.send({}, console);
    EXPECT_EQ(console.lines().filter("Brimwell slicer:").size(), 2);
    EXPECT_TRUE(console.linesContaining("Brimwell slicer: send finished").first().endsWith("requested=0 sent=0"));
}

TEST(SlicerSend, AProgramThatDoesNotStartIsReportedAsAFailure)
{
    SendSession session;
    ConsoleCapture console;
    // A configured program that exists but cannot run.
    const QString broken = testHome() + "/bin/broken-slicer";
    // The file exists, so the send gets past a check for a missing program and fails at the start
    // itself. Tracking must not begin in that case, as there is no process to follow.
    writeFile(broken, "not a program");
    session.state->settings().setSlicerPath(broken);
    session.send({session.model("gear", "Parts/Gear.stl")}, console);
    EXPECT_TRUE(session.state->statusText().startsWith("Could not open broken-slicer")) << session.state->statusText().toStdString();
    EXPECT_EQ(console.linesContaining("send failed").size(), 1);
    EXPECT_TRUE(console.linesContaining("send finished").isEmpty());
    EXPECT_TRUE(console.linesContaining("tracking started").isEmpty());
}

TEST(SlicerSend, ArchivesSendTheirOneSlicerReadyEntryOrOfferAChoice)
{
    SendSession session;
    ConsoleCapture console;
    // One of the two entries is slicer-ready, so there is nothing to choose: readme.txt does not
    // count and Bracket.stl is extracted and sent.
    writeFixtureArchive(session.library + "/One.zip", FixtureFormat::zip,
                        {{"Parts/Bracket.stl", stlText("bracket")}, {"readme.txt", "read me"}});
    // Three of the four entries are slicer-ready, and photo.jpg must be missing from the offer.
    // The 3MF holds a single letter and is still expected there, so being offered does not depend
    // on valid content.
    writeFixtureArchive(session.library + "/Three.zip", FixtureFormat::zip,
                        {{"a.stl", stlText("a")}, {"b.stl", stlText("b")}, {"c.3mf", "x"}, {"photo.jpg", "jpg"}});
    const ModelItem one = packageModel(session.library, "one", "One.zip");
    const ModelItem three = packageModel(session.library, "three", "Three.zip");

    session.send({one}, console);
    ASSERT_TRUE(waitForArguments(session.slicer, 1));
    const QString extracted = recordedArguments(session.slicer).first();
    EXPECT_EQ(QFileInfo(extracted).fileName(), "Bracket.stl") << "the slicer shows the entry's own name";
    EXPECT_EQ(readFile(extracted), stlText("bracket"));
    EXPECT_EQ(session.state->statusText(), "Sent to slicer");

    // Three slicer-ready entries sent alone: the choice sheet with those three.
    session.send({three}, console);
    ASSERT_TRUE(session.state->archiveContentsSheet().has_value());
    QStringList offered;
    for (const ArchiveEntryItem& entry : session.state->archiveContentsSheet()->entries) {
        offered << entry.entryPath;
    }
    // Sorted because the test makes no demand on the order in which the entries are offered.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"a.stl", "b.stl", "c.3mf"}));
    EXPECT_EQ(session.state->statusText(), "Choose a file to send");

    // Sent with another model: no choice, the other model still goes.
    session.state->setArchiveContentsSheet(std::nullopt);
    // The archive comes first on purpose: it is passed over and the batch goes on to the gear,
    // unlike a model whose program is not configured, which ends the batch.
    session.send({three, session.model("gear", "Parts/Gear.stl")}, console);
    EXPECT_FALSE(session.state->archiveContentsSheet().has_value());
    EXPECT_EQ(session.state->statusText(), "Sent to slicer");
    // Two in total: the bracket from the first send and the gear from this one.
    ASSERT_TRUE(waitForArguments(session.slicer, 2));
    EXPECT_EQ(recordedArguments(session.slicer).last(), session.library + "/Parts/Gear.stl");
}

// The first send meets the conditions for handing over the whole zip. The four after it each break
// one of them, by tag, archive format, slicer or setting, and must end with the same refusal.
TEST(SlicerSend, AZipWithoutModelsGoesWholeOnlyToOrcaSlicerWhenAllowed)
{
    SendSession session({{"sendZipFilesDirectlyToSlicer", true}});
    ConsoleCapture console;
    const QList<FixtureEntry> pictures{{"photo.jpg", "jpg"}, {"plan.png", "png"}};
    writeFixtureArchive(session.library + "/Pictures.zip", FixtureFormat::zip, pictures);
    writeFixtureArchive(session.library + "/Pictures.tar", FixtureFormat::tar, pictures);
    const ModelItem zip = packageModel(session.library, "zip", "Pictures.zip");
    const QString orca = writeFakeSlicer("OrcaSlicer", openBriefly());
    const QString prusa = writeFakeSlicer("prusa-slicer", openBriefly());
    const QString noModels = "This archive does not contain slicer-ready model files";

    session.state->settings().setSlicerPath(orca);
    session.send({zip}, console);
    ASSERT_TRUE(waitForArguments(orca, 1));
    EXPECT_EQ(recordedArguments(orca), QStringList{session.library + "/Pictures.zip"});
    EXPECT_EQ(session.state->statusText(), "Sent to slicer");

    ModelItem pack = zip;
    pack.tags = {"printable"};
    session.send({pack}, console);
    EXPECT_EQ(session.state->statusText(), noModels) << "a model pack";
    session.send({packageModel(session.library, "tar", "Pictures.tar")}, console);
    EXPECT_EQ(session.state->statusText(), noModels) << "not a zip";
    session.state->settings().setSlicerPath(prusa);
    session.send({zip}, console);
    EXPECT_EQ(session.state->statusText(), noModels) << "not OrcaSlicer";
    // Back to the slicer that accepted the zip, so that the setting is the one condition that
    // differs in the last case.
    session.state->settings().setSlicerPath(orca);
    session.state->settings().setSendZipFilesDirectlyToSlicer(false);
    session.send({zip}, console);
    EXPECT_EQ(session.state->statusText(), noModels) << "setting off";
    // Recordings add up, so a total of one shows that none of the refused sends reached this
    // slicer.
    EXPECT_EQ(recordedArguments(orca).size(), 1);
    EXPECT_TRUE(recordedArguments(prusa).isEmpty());
}

TEST(ArchiveContents, ListsAnArchiveAndOpensOrSendsItsEntries)
{
    SendSession session;
    WorkspaceRecorder workspace;
    ConsoleCapture console;
    writeFixtureArchive(session.library + "/Pack.zip", FixtureFormat::zip,
                        {{"Parts/Bracket.stl", stlText("bracket")}, {"readme.txt", "read me"}});
    // Holds a directory entry and no file, which is what makes the listing come out empty below.
    writeFixtureArchive(session.library + "/Empty.zip", FixtureFormat::zip, {{"folder/", "", {}, FixtureEntry::Kind::directory}});
    const ModelItem pack = packageModel(session.library, "pack", "Pack.zip");

    // Not a package: opened with its application, no listing.
    session.state->openArchive(session.model("gear", "Parts/Gear.stl"));
    EXPECT_EQ(workspace.opened, QStringList{session.library + "/Parts/Gear.stl"});
    EXPECT_NE(session.state->statusText(), "Opening archive");
    // Emptied so that the later check for one opened file counts the archive entry and not the
    // gear.
    workspace.opened.clear();

    session.state->openArchive(pack);
    // The status is set before the call returns; the listing arrives later, which is why the sheet
    // is waited for.
    EXPECT_EQ(session.state->statusText(), "Opening archive");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.state->archiveContentsSheet().has_value(); }, 10000));
    // A copy, so the entry calls below keep working with this listing and it can be compared with
    // the state's sheet after the next load.
    const ArchiveContentsSheet sheet = *session.state->archiveContentsSheet();
    EXPECT_EQ(session.state->statusText(), "");
    EXPECT_EQ(sheet.model.id, "pack");
    ASSERT_EQ(sheet.entries.size(), 2);
    // Finds an entry by path, so the test does not rely on the listing's order. A missing path
    // records a failure and yields a default entry, and the test runs on.
    const auto entryAt = [&sheet](const QString& path) {
        for (const ArchiveEntryItem& entry : sheet.entries) {
            if (entry.entryPath == path) {
                return entry;
            }
        }
        ADD_FAILURE() << "no entry " << path.toStdString();
        return ArchiveEntryItem();
    };
    const ArchiveEntryItem bracket = entryAt("Parts/Bracket.stl");
    const ArchiveEntryItem readme = entryAt("readme.txt");
    EXPECT_TRUE(bracket.canSendToSlicer);
    EXPECT_FALSE(readme.canSendToSlicer);

    // An archive without files leaves the earlier sheet alone.
    waitForTask(session.state->loadArchiveContents(packageModel(session.library, "empty", "Empty.zip")));
    EXPECT_EQ(session.state->statusText(), "No files in archive");
    EXPECT_EQ(session.state->archiveContentsSheet(), sheet);

    // Opening an entry extracts it and hands the copy to the desktop, even for a slicer-ready file
    // such as this one. The recorded path is therefore checked by name and content, not by an
    // expected location.
    waitForTask(session.state->openArchiveEntry(bracket, sheet));
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(QFileInfo(workspace.opened.first()).fileName(), "Bracket.stl");
    EXPECT_EQ(readFile(workspace.opened.first()), stlText("bracket"));
    EXPECT_EQ(session.state->statusText(), "Opened Bracket.stl");
    waitForTask(session.state->openArchiveEntry(readme, sheet));
    EXPECT_EQ(session.state->statusText(), "Opened readme.txt");

    session.state->sendArchiveEntryToSlicer(bracket, sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.state->statusText() == "Sent Bracket.stl to slicer"; }, 10000))
        << session.state->statusText().toStdString();
    ASSERT_TRUE(waitForArguments(session.slicer, 1));
    EXPECT_EQ(readFile(recordedArguments(session.slicer).first()), stlText("bracket"));
    EXPECT_EQ(QFileInfo(recordedArguments(session.slicer).first()).fileName(), "Bracket.stl");
    // Tracking runs under the id of the archive's model, since an entry has no model of its own.
    EXPECT_EQ(console.linesContaining("tracking started model=pack").size(), 1);
    EXPECT_EQ(console.linesContaining("entry send extracted id=pack entry=Parts/Bracket.stl").size(), 1);

    // An entry that cannot be sent: nothing at all.
    console.clear();
    session.state->setStatusText("unchanged");
    session.state->sendArchiveEntryToSlicer(readme, sheet);
    // There is no event to wait for when nothing should happen, so a fixed pause gives a late
    // status or log line time to show up.
    QTest::qWait(200);
    EXPECT_EQ(session.state->statusText(), "unchanged");
    EXPECT_TRUE(console.linesContaining("entry send").isEmpty());
}

TEST(ArchiveContents, EntryFailuresShowInTheStatusLine)
{
    SendSession session;
    WorkspaceRecorder workspace;
    ConsoleCapture console;
    writeFixtureArchive(session.library + "/Pack.zip", FixtureFormat::zip, {{"Bracket.stl", stlText("bracket")}});
    ModelItem pack = packageModel(session.library, "pack", "Pack.zip");
    waitForTask(session.state->loadArchiveContents(pack));
    ASSERT_TRUE(session.state->archiveContentsSheet().has_value());
    const ArchiveContentsSheet sheet = *session.state->archiveContentsSheet();
    const ArchiveEntryItem bracket = sheet.entries.first();

    // The resin slicer the model needs is not configured: nothing is extracted.
    ArchiveContentsSheet resin = sheet;
    resin.model.projectType = "Resin";
    session.state->sendArchiveEntryToSlicer(bracket, resin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console.linesContaining("entry send failed").isEmpty(); }, 10000));
    EXPECT_EQ(session.state->statusText(), "Configure your resin slicer in Options.");
    EXPECT_TRUE(console.linesContaining("entry send extract started").isEmpty());
    EXPECT_TRUE(recordedArguments(session.slicer).isEmpty());

    // The archive is gone: the listing, opening and sending an entry fail
    // with the helper's text, and no program starts.
    QFile::remove(session.library + "/Pack.zip");
    // The resin case left an "entry send failed" line. If it stayed, the wait for the next failed
    // send would be met at once, before that send had run.
    console.clear();
    waitForTask(session.state->loadArchiveContents(pack));
    EXPECT_EQ(console.linesContaining("open failed id=pack").size(), 1);
    EXPECT_FALSE(session.state->statusText().isEmpty());
    waitForTask(session.state->openArchiveEntry(bracket, sheet));
    EXPECT_EQ(console.linesContaining("entry open failed id=pack entry=Bracket.stl error=").size(), 1);
    EXPECT_TRUE(workspace.opened.isEmpty());
    session.state->sendArchiveEntryToSlicer(bracket, sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console.linesContaining("entry send failed").isEmpty(); }, 10000));
    EXPECT_TRUE(console.linesContaining("tracking started").isEmpty());
    EXPECT_TRUE(recordedArguments(session.slicer).isEmpty());
    waitForTask(session.state->previewArchiveSheetEntry(bracket, sheet));
    EXPECT_EQ(console.linesContaining("Brimwell preview: archive entry preview failed model=pack entry=Bracket.stl error=").size(), 1);
}

// An entry's path from outside may run to thousands of characters (a deep
// folder tree of long names): every line of its events quotes it cut, and
// the status line names the entry cut to what it shows.
TEST(ArchiveContents, ALongEntryPathIsQuotedCutInTheLogAndTheStatusLine)
{
    SendSession session;
    WorkspaceRecorder workspace;
    ConsoleCapture console;
    QStringList folders;
    for (int i = 0; i < 10; ++i) {
        folders << QString(200, QLatin1Char('a' + i));
    }
    // With the suffix the name has 254 characters, just under the 255 that common file systems
    // allow, so the entry can still be extracted. The full path has ten folders of 200, ten
    // slashes and this name: 2264 characters.
    const QString name = QString(250, QLatin1Char('n')) + ".stl";
    const QString entryPath = folders.join('/') + '/' + name;
    writeFixtureArchive(session.library + "/Deep.zip", FixtureFormat::zip, {{entryPath, stlText("deep")}});
    const ModelItem deep = packageModel(session.library, "deep", "Deep.zip");
    waitForTask(session.state->loadArchiveContents(deep));
    ASSERT_TRUE(session.state->archiveContentsSheet().has_value()) << session.state->statusText().toStdString();
    const ArchiveContentsSheet sheet = *session.state->archiveContentsSheet();
    ASSERT_EQ(sheet.entries.size(), 1);
    const ArchiveEntryItem entry = sheet.entries.first();
    // The sheet keeps the full path, which extraction needs; the cut applies to the log and the
    // status line.
    ASSERT_EQ(entry.entryPath, entryPath);

    waitForTask(session.state->openArchiveEntry(entry, sheet));
    ASSERT_EQ(workspace.opened.size(), 1);
    // Copied at once because the next action replaces the status line.
    const QString opened = session.state->statusText();
    EXPECT_TRUE(opened.startsWith("Opened nnnn")) << opened.toStdString();
    session.state->sendArchiveEntryToSlicer(entry, sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.state->statusText().startsWith("Sent nnnn"); }, 10000))
        << session.state->statusText().toStdString();
    const QString sent = session.state->statusText();
    // With the archive gone, the next open and the preview fail, which brings the failure lines
    // into the log too.
    QFile::remove(session.library + "/Deep.zip");
    waitForTask(session.state->openArchiveEntry(entry, sheet));
    waitForTask(session.state->previewArchiveSheetEntry(entry, sheet));

    for (const QString& status : {opened, sent}) {
        EXPECT_TRUE(status.contains(QChar(0x2026))) << status.toStdString();
        // Uncut, the opened status would be "Opened " plus 254 characters, 261 in all, so this
        // limit cannot be met without a cut.
        EXPECT_LE(status.size(), 220) << status.toStdString();
    }
    const QStringList lines = console.linesContaining("entry=aaaa");
    // Two opens were started, of which the first extracted and the second failed after the archive
    // was removed; the one send succeeded and the one preview failed.
    const std::pair<const char*, qsizetype> events[] = {
        {"entry open extract started", 2}, {"entry open extracted", 1}, {"entry open failed", 1},
        {"entry send extract started", 1}, {"entry send extracted", 1}, {"archive entry preview failed", 1}};
    for (const auto& [event, count] : events) {
        EXPECT_EQ(lines.filter(event).size(), count) << event;
    }
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(" characters left out)")) << line.left(200).toStdString();
        // The entry path alone is 2264 characters, so a line that quoted it whole would break this
        // limit.
        EXPECT_LT(line.size(), 1000) << line.left(200).toStdString();
    }
}

// A file whose path cannot be listed safely is counted on the sheet with its
// reason; an archive of only such files still opens its sheet to say so.
TEST(ArchiveContents, TheSheetCountsTheFilesItCannotList)
{
    SendSession session;
    writeFixtureArchive(session.library + "/Odd.tar", FixtureFormat::tar,
                        {{"Bracket.stl", stlText("bracket")}, {"../escape.stl", stlText("escape")}});
    writeFixtureArchive(session.library + "/Out.tar", FixtureFormat::tar, {{"/absolute.stl", stlText("absolute")}});
    // Both archives expect the same value: a path that climbs out with ".." and an absolute one
    // are counted under one reason, one file each.
    const QList<UnlistedArchiveFiles> outside{{1, "path leads outside the archive"}};

    waitForTask(session.state->loadArchiveContents(packageModel(session.library, "odd", "Odd.tar")));
    ASSERT_TRUE(session.state->archiveContentsSheet().has_value()) << session.state->statusText().toStdString();
    EXPECT_EQ(session.state->archiveContentsSheet()->entries.size(), 1);
    EXPECT_EQ(session.state->archiveContentsSheet()->unlistedFiles, outside);

    // A load that finds nothing to show leaves the earlier sheet in place, so without this the
    // sheet of the first archive could pass for that of the second.
    session.state->setArchiveContentsSheet(std::nullopt);
    waitForTask(session.state->loadArchiveContents(packageModel(session.library, "out", "Out.tar")));
    ASSERT_TRUE(session.state->archiveContentsSheet().has_value()) << session.state->statusText().toStdString();
    EXPECT_TRUE(session.state->archiveContentsSheet()->entries.isEmpty());
    EXPECT_EQ(session.state->archiveContentsSheet()->unlistedFiles, outside);
}
