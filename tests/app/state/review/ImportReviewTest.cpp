// Archives waiting for an import choice, decided one by one through the
// controller with the real Core helper, and the "Imports to Review" folder
// with its one-time explanation.

#include "app/state/AppState.h"
#include "app/state/ImportFixtures.h"
#include "services/library/AppSettings.h"
#include "support/ArchiveFixture.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

using Mode = ManualArchiveImportMode;
using Handling = ManualArchiveFolderHandling;

// Imports archives as a browser upload does, without a choice: each waits for review.
void importWaitingArchives(ImportSession& session, const QList<std::pair<QString, QString>>& folderAndName)
{
    const QString in = makeDirectory("uploads");
    for (const auto& [folder, name] : folderAndName) {
        const QString path = in + "/" + folder + "/" + name;
        // The inner file repeats the archive's name, so one.zip holds inner/one.zip.stl, and its
        // text is built from folder plus name. Archives of one call therefore differ in content as
        // long as these pairs differ.
        writeFixtureArchive(path, FixtureFormat::zip, {{"inner/" + name + ".stl", stlText(folder + name)}});
        // The folder serves twice: as the upload's subfolder and as the target folder in the
        // library, so an archive from uploads/b is expected under b in the library.
        const CoreHelperImportResult result
            = waitForTask(session.state->coreHelper().importFiles(session.library, folder, {path}, {}));
        ASSERT_TRUE(result.ok) << result.statusText().toStdString();
    }
    // The imports above go straight through the helper, past the controller. Without this load the
    // tests would count the waiting archives on a list read before the imports.
    waitForTask(session.state->loadLibrarySnapshot());
}

// Names are in the order the windows were asked for. An archive settled by an earlier "apply to
// all" or skipped leaves no name here.
QStringList windowFileNames(const ImportSession& session)
{
    QStringList names;
    for (const ArchiveImportWindowRequest& window : session.windows) {
        names << QFileInfo(window.archive.archivePath).fileName();
    }
    return names;
}

// The outer false is the "apply to all" mark: this choice settles one archive and the next one
// asks again. The test below sets it to true.
const ArchiveImportOptionsResult extractFlat{{Mode::extractModelsFlat, false, Handling::currentFolder}, false};

} // namespace

TEST(ArchiveReview, VisitsWaitingArchivesInFolderOrderAndAppliesEachChoice)
{
    ImportSession session;
    // Given as b, A, a/x and visited as A, a/x, b. The file names would sort as one, three, two,
    // so the expected two, three, one can come neither from the names nor from the order of
    // import.
    importWaitingArchives(session, {{"b", "one.zip"}, {"A", "two.zip"}, {"a/x", "three.zip"}});
    ASSERT_EQ(session.state->modelsNeedingArchiveReview().size(), 3);
    session.answers = {{"one.zip", extractFlat}, {"two.zip", extractFlat}, {"three.zip", extractFlat}};

    waitForTask(session.state->runArchiveReview());

    EXPECT_EQ(windowFileNames(session), (QStringList{"two.zip", "three.zip", "one.zip"}));
    for (const ArchiveImportWindowRequest& window : session.windows) {
        // The count is the run's total: it stays at 3 in each window and does not fall as archives
        // are decided.
        EXPECT_EQ(window.archiveCount, 3);
        EXPECT_FALSE(window.archive.entries.isEmpty());
    }
    EXPECT_TRUE(session.state->modelsNeedingArchiveReview().isEmpty());
    const QStringList paths = session.modelPaths();
    // Flat extraction drops the archive's inner folder and writes beside the archive:
    // inner/one.zip.stl from b/one.zip becomes b/one.zip.stl.
    EXPECT_TRUE(paths.contains("b/one.zip.stl")) << paths.join(", ").toStdString();
    EXPECT_EQ(session.state->statusText(), "Archive reviewed");
    EXPECT_FALSE(session.state->isLoadingLibrary());
    EXPECT_EQ(session.state->operationStatusText(), "");
    EXPECT_EQ(session.console.linesContaining("archive review pending count=3").size(), 1);
    EXPECT_EQ(session.console.linesContaining("archive review apply id=").size(), 3);
}

TEST(ArchiveReview, ApplyToAllAsksOnceAndCancelStopsTheRun)
{
    {
        ImportSession session;
        importWaitingArchives(session, {{"a", "one.zip"}, {"b", "two.zip"}, {"c", "three.zip"}});
        // The trailing true is "apply to all". two.zip and three.zip have no answer here, so a
        // window for either would show up as a second name in the check below.
        session.answers = {{"one.zip", {{Mode::extractModelsToArchiveFolder, false, Handling::archiveNamedFolder}, true}}};
        waitForTask(session.state->runArchiveReview());
        EXPECT_EQ(windowFileNames(session), QStringList{"one.zip"});
        EXPECT_EQ(session.console.linesContaining("archive review apply id=").size(), 3);
        // Three archives are applied but one is inspected: the contents are read for the window,
        // and those settled by the first answer need none.
        EXPECT_EQ(session.console.linesContaining("command started name=archive inspect").size(), 1);
        EXPECT_TRUE(session.state->modelsNeedingArchiveReview().isEmpty());
        EXPECT_EQ(session.state->settings().manualArchiveImportMode(), "ExtractModelsToArchiveFolder");
    }
    {
        ImportSession session({}, "Second Library");
        importWaitingArchives(session, {{"a", "one.zip"}, {"b", "two.zip"}, {"c", "three.zip"}});
        // two.zip has no answer, which counts as cancelling its window. one.zip stays applied,
        // three.zip is not asked about, and so b and c are the two still waiting.
        session.answers = {{"one.zip", extractFlat}};
        waitForTask(session.state->runArchiveReview());
        EXPECT_EQ(windowFileNames(session), (QStringList{"one.zip", "two.zip"}));
        EXPECT_EQ(session.state->statusText(), "Archive review cancelled");
        const QList<ModelItem> waiting = session.state->modelsNeedingArchiveReview();
        ASSERT_EQ(waiting.size(), 2);
        EXPECT_FALSE(session.state->isLoadingLibrary());
    }
}

TEST(ArchiveReview, MissingArchiveIsSkippedAndRemoteLibrariesAreRefused)
{
    ImportSession session;
    importWaitingArchives(session, {{"a", "gone.zip"}});
    // Removed after the snapshot was loaded, so the model is still listed as waiting and the
    // review itself has to notice that its file is gone.
    ASSERT_TRUE(QFile::remove(session.library + "/a/gone.zip"));
    waitForTask(session.state->runArchiveReview());
    EXPECT_TRUE(session.windows.isEmpty());
    EXPECT_EQ(session.console.linesContaining("archive review skipped missing file id=").size(), 1);
    EXPECT_TRUE(session.console.linesContaining("archive review skipped missing file")
                    .value(0)
                    .endsWith(session.library + "/a/gone.zip"));
    // With nothing applied the run ends as "complete", not as "Archive reviewed", which the first
    // test gets after real choices.
    EXPECT_EQ(session.state->statusText(), "Archive review complete");

    session.state->settings().setRemoteServerUrl("http://127.0.0.1:9");
    session.state->settings().setUseRemoteLibrary(true);
    // The refusal is read as soon as the call returns, with no wait, so it has to be decided
    // before any server could answer.
    session.state->reviewImports();
    EXPECT_EQ(session.state->statusText(), "Import review is only available for local libraries");
}

// Broken downloads (random bytes under archive names) cannot be inspected:
// each is reported, neither asks for a choice, and the library reloads with
// the last failure as its status.
TEST(ArchiveReview, ArchivesThatCannotBeInspectedAreReportedAndTheLibraryReloads)
{
    ImportSession session;
    const QString in = makeDirectory("downloads/broken");
    // A fixed seed gives the same bytes on each run, so a failure here can be repeated.
    QRandomGenerator noise(0x5eed);
    for (const QString& name : {QStringLiteral("corrupt-download.zip"), QStringLiteral("corrupt-download.7z")}) {
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        // fillRange counts in 32-bit words: 65536 bytes make 16384 of them with no rest, so no
        // byte of the uninitialized array is left unset.
        noise.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / sizeof(quint32));
        writeFile(in + "/" + name, bytes);
    }
    waitForTask(session.state->runManualImport({in}, {}));
    ASSERT_EQ(session.state->modelsNeedingArchiveReview().size(), 2) << session.modelPaths().join(", ").toStdString();

    // The import above has already loaded snapshots, so the review's own single reload is counted
    // as a difference.
    const qsizetype loadsBefore = session.console.linesContaining("load snapshot started").size();
    waitForTask(session.state->runArchiveReview());

    EXPECT_TRUE(session.windows.isEmpty());
    EXPECT_EQ(session.console.linesContaining("archive review inspect failed").size(), 2);
    EXPECT_EQ(session.console.linesContaining("load snapshot started").size() - loadsBefore, 1);
    // The zip is written first but visited last, since "7z" sorts before "zip"; its failure is
    // therefore the one that stays in the status.
    EXPECT_EQ(session.state->statusText(), "Could not inspect corrupt-download.zip");
    // A failed inspection decides nothing: both archives remain waiting and a later review meets
    // them again.
    EXPECT_EQ(session.state->modelsNeedingArchiveReview().size(), 2);
    EXPECT_FALSE(session.state->isLoadingLibrary());
    EXPECT_EQ(session.state->operationStatusText(), "");
}

TEST(ConnectorReviewFolder, OpensTheFolderAndExplainsItOnceWhenNoArchiveWaits)
{
    ImportSession session;
    const QString in = makeDirectory("uploads");
    writeFile(in + "/one.stl", stlModel("review-one"));
    writeFile(in + "/two.stl", stlModel("review-two"));

    // Asked once while the library is empty, to show that this case neither selects a folder nor
    // uses up the explanation, whose first alert is counted further down.
    session.state->reviewImports();
    EXPECT_EQ(session.state->statusText(), "No imports need review");

    // The folder is written in lower case although the alert calls it "Imports to Review": finding
    // it must not depend on letter case.
    waitForTask(session.state->coreHelper().importFiles(session.library, QString("imports to review/printables"),
                                                        {in + "/one.stl"}, {}));
    waitForTask(session.state->loadLibrarySnapshot());
    session.state->reviewImports();
    ASSERT_TRUE(session.state->selectedFolder().has_value());
    // The first sidebar entry at or below the folder, whatever its letter case.
    EXPECT_TRUE(session.state->selectedFolder()->path.startsWith("imports to review"))
        << session.state->selectedFolder()->path.toStdString();
    EXPECT_EQ(session.state->statusText(), "1 import ready to review");
    ASSERT_EQ(session.dialogs.alerts.size(), 1);
    EXPECT_EQ(session.dialogs.alerts[0].message, "Review imports");
    EXPECT_EQ(session.dialogs.alerts[0].informativeText,
              "Drag models from Imports to Review into the folders where you want to keep them.");
    EXPECT_EQ(session.dialogs.alerts[0].buttons, QStringList{"Close"});
    EXPECT_EQ(session.dialogs.checkboxTitles[0], "Don't show again");
    // The box was left unticked, so the explanation is not marked as seen and the next review
    // shows it again, which makes the second alert below.
    EXPECT_FALSE(session.state->settings().hasSeenConnectorReviewFolderPrompt());

    waitForTask(session.state->coreHelper().importFiles(session.library, QString("imports to review/printables"),
                                                        {in + "/two.stl"}, {}));
    waitForTask(session.state->loadLibrarySnapshot());
    session.dialogs.checkboxAnswers = {true};
    session.state->reviewImports();
    EXPECT_EQ(session.state->statusText(), "2 imports ready to review");
    EXPECT_EQ(session.dialogs.alerts.size(), 2);
    EXPECT_TRUE(session.state->settings().hasSeenConnectorReviewFolderPrompt());
    // The mark is also looked for in the settings file, since a value held in memory alone would
    // be lost with this run.
    EXPECT_TRUE(readFile(sessionSettingsPath()).contains("\"hasSeenConnectorReviewFolderPrompt\": true"));

    // The imports still wait, but the alert count stays at 2: the tick from the call before holds
    // the explanation back.
    session.state->reviewImports();
    EXPECT_EQ(session.dialogs.alerts.size(), 2);
}
