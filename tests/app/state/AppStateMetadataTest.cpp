// The metadata actions of the controller: opening the description window and
// the editors, saving one model with its images and applying batch and folder
// updates, against the real Core helper and, for refusals and timing, small
// stand-in helpers.

#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Returns a one-colour 4 by 4 PNG as Base64 text. Different colours give different text, so tests
// can tell by plain string comparison which image ended up as thumbnail and which in the gallery,
// and in what order.
QString pictureBase64(QColor colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Takes the place of the application's dialogs while it lives, so alerts are recorded and answered
// at once instead of waiting for a user. The destructor leaves no dialogs installed instead of
// bringing back earlier ones, so recorders must not be nested.
struct AlertRecorder : UserDialogs {
    AlertRecorder() { UserDialogs::setCurrent(this); }
    ~AlertRecorder() override { UserDialogs::setCurrent(nullptr); }
    QStringList runOpenPanel(const OpenPanelRequest&) override { return {}; }
    int runAlert(const AlertRequest& request) override
    {
        alerts << request;
        return 0;
    }
    QList<AlertRequest> alerts;
};

// Runs the commands with a stand-in helper while it lives.
struct StandInHelper {
    QString countFile;
    std::optional<QByteArray> savedPath;

    StandInHelper(AppState& state, const QByteArray& answer, double sleepSeconds = 0)
    {
        if (qEnvironmentVariableIsSet("BRIMWELL_CLI_PATH")) {
            savedPath = qgetenv("BRIMWELL_CLI_PATH");
        }
        // Taken out of the environment so that it cannot compete with the path set at the end of
        // this constructor.
        qunsetenv("BRIMWELL_CLI_PATH");
        // Numbers the files across all instances in the process. The script appends to its count
        // file, so a shared name would mix the runs of two helpers.
        static int made = 0;
        ++made;
        countFile = testTempFolder() + QString("/helper-runs-%1.txt").arg(made);
        const QString path = testTempFolder() + QString("/stand-in-helper-%1").arg(made);
        // Each run first notes its first two arguments as one line in the count file, then prints
        // the fixed answer whatever it was asked.
        QByteArray script = "#!/bin/sh\necho \"$1 $2\" >> \"" + countFile.toUtf8() + "\"\n";
        if (sleepSeconds > 0) {
            script += "sleep " + QByteArray::number(sleepSeconds) + "\n";
        }
        // The quoted ANSWER marker keeps the shell from expanding dollar signs, backticks or
        // backslashes in the answer. The answer itself must not contain a line that is just
        // ANSWER, which would end it early.
        script += "cat <<'ANSWER'\n" + answer + "\nANSWER\n";
        writeFile(path, script);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        state.coreHelper().setBundleHelperPath(path);
    }
    // Only the variable is put back. The state is not given its former helper path again, so a
    // later step that needs another answer has to create its own helper.
    ~StandInHelper()
    {
        if (savedPath) {
            qputenv("BRIMWELL_CLI_PATH", *savedPath);
        }
    }
    // One entry for each start of the helper. Without SkipEmptyParts the line end after the last
    // entry would add an empty one, and a single run would count as two.
    QStringList runs() const { return QString::fromUtf8(readFile(countFile)).split('\n', Qt::SkipEmptyParts); }
};

// A running library session over real files: Gear and Cube in Parts, Plate in Other. The
// constructor returns only after the session start has finished, so tests can look models up by
// title at once.
struct MetadataSession {
    QString library;
    std::unique_ptr<AppState> state;

    MetadataSession()
    {
        library = makeDirectory("Library");
        writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
        writeFile(library + "/Parts/Cube.stl", stlModel("cube"));
        writeFile(library + "/Other/Plate.stl", stlModel("plate"));
        // The settings go to disk before the AppState exists, so that it finds the library folder
        // and the request to scan when it starts.
        writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}});
        state = std::make_unique<AppState>();
        state->localConnectorOptions.port = 0;
        waitForTask(state->startLibrarySession());
    }

    // Searches the list as it is now and returns a copy, so a model must be fetched again after a
    // save to see its new values. An unknown title marks the test as failed but lets it run on
    // with an empty item.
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

    // Reads through a reader of its own from the library folder, not from the controller, so it
    // shows what was really written. The order of the images is part of what tests compare.
    QStringList gallery(const QString& id) const
    {
        LocalLibraryReader reader;
        reader.libraryRootURL = QUrl::fromLocalFile(library);
        QStringList images;
        for (const ModelImageItem& image : waitForTask(reader.loadImages(id))) {
            images << image.imageBase64;
        }
        return images;
    }

    // Opens the editor and waits until it holds the model's images.
    void openEditor(const ModelItem& model)
    {
        state->editMetadata(model);
        // images is an optional, so a loaded but empty gallery counts as ready too. A failed
        // assertion here leaves only this function; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return state->metadataEditor() && state->metadataEditor()->images; }, 10000));
    }

    // saveMetadata raises the saving flag before it returns, so the wait cannot end before the
    // save has begun. A form refused for its blank title never raises it, and the wait would end
    // immediately.
    void save(const MetadataEditorValues& values)
    {
        state->saveMetadata(values);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isSavingMetadata(); }, 30000));
    }

    void apply(const BatchMetadataEditorValues& values)
    {
        state->applyBatchMetadata(values);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isSavingMetadata(); }, 30000));
    }
};

// Copies only these four fields. A form made from an older copy of a model carries the old values,
// and saving it writes them back.
MetadataEditorValues formOf(const ModelItem& model)
{
    MetadataEditorValues values;
    values.id = model.id;
    values.title = model.title;
    values.author = model.author;
    values.folder = model.folder;
    return values;
}

} // namespace

TEST(AppStateMetadata, ASaveWritesTheFormAndItsImagesAsAsked)
{
    MetadataSession session;
    ConsoleCapture console;
    const ModelItem gear = session.model("Gear");
    const QString red = pictureBase64(Qt::red), green = pictureBase64(Qt::green), blue = pictureBase64(Qt::blue);

    session.openEditor(gear);
    MetadataEditorValues values = formOf(gear);
    // Blank space and the line end around the title are stripped on saving: the model is found as
    // Spur Gear below.
    values.title = "  Spur Gear \n";
    values.author = "Ada";
    values.tags = "gears, mechanical";
    values.imageBase64s = QStringList{red, green, blue};
    // With this flag the first image, red, becomes the thumbnail and leaves the gallery, which
    // keeps green and blue. The log line still counts all 3.
    values.savesFirstImageAsStoredThumbnail = true;
    session.save(values);

    EXPECT_FALSE(session.state->metadataEditor().has_value()) << "a successful save closes the editor";
    EXPECT_FALSE(session.state->isLoadingLibrary());
    EXPECT_EQ(session.state->statusText(), "Metadata updated");
    const ModelItem saved = withThumbnailRead(session.model("Spur Gear"));
    EXPECT_EQ(saved.id, gear.id);
    EXPECT_EQ(saved.author, "Ada");
    EXPECT_EQ(saved.thumbnailImageBase64, red);
    EXPECT_EQ(session.gallery(gear.id), (QStringList{green, blue}));
    ASSERT_TRUE(session.state->selectedModel().has_value());
    EXPECT_EQ(session.state->selectedModel()->id, gear.id);
    EXPECT_EQ(console.linesContaining("saved images"),
              QStringList{"Brimwell metadata: saved images model=" + gear.id + " count=3"});

    // Without the thumbnail flag: no thumbnail, all three in the gallery.
    session.openEditor(saved);
    values.savesFirstImageAsStoredThumbnail = false;
    session.save(values);
    EXPECT_FALSE(withThumbnailRead(session.model("Spur Gear")).storedThumbnailImageBase64.has_value());
    EXPECT_EQ(session.gallery(gear.id), (QStringList{red, green, blue}));

    // No image list handed over: the images stay as they are.
    session.openEditor(session.model("Spur Gear"));
    // An unset list means leave the images alone, while the empty list further down means remove
    // them. The changed author shows that the save did run.
    values.imageBase64s.reset();
    values.author = "Grace";
    session.save(values);
    EXPECT_EQ(session.model("Spur Gear").author, "Grace");
    EXPECT_EQ(session.gallery(gear.id), (QStringList{red, green, blue}));

    // An empty list with the flag: thumbnail and gallery cleared.
    session.openEditor(session.model("Spur Gear"));
    values.imageBase64s = QStringList{};
    values.savesFirstImageAsStoredThumbnail = true;
    session.save(values);
    EXPECT_FALSE(withThumbnailRead(session.model("Spur Gear")).storedThumbnailImageBase64.has_value());
    EXPECT_EQ(session.gallery(gear.id), QStringList{});

    // A blank title is refused before anything runs; the editor stays.
    session.openEditor(session.model("Spur Gear"));
    values.title = " \n ";
    // Called directly and not through save(), because the point is the state right after the call:
    // no save has begun, so there is nothing to wait for.
    session.state->saveMetadata(values);
    EXPECT_FALSE(session.state->isSavingMetadata());
    EXPECT_EQ(session.state->statusText(), "Title is required");
    EXPECT_TRUE(session.state->metadataEditor().has_value());
}

TEST(AppStateMetadata, ARefusedOrFailedSaveKeepsTheEditorAndWritesNoImages)
{
    MetadataSession session;
    const ModelItem gear = session.model("Gear");
    const QString red = pictureBase64(Qt::red);
    struct Case {
        QByteArray answer;
        const char* status;
    };
    // A refusal without a reason gets the general text, one with a reason shows that reason, and
    // an answer that is not JSON is reported as invalid.
    const Case cases[] = {
        {R"({"ok": false})", "Metadata update failed"},
        {R"({"ok": false, "error": "The model file is locked"})", "The model file is locked"},
        {"this is not json", "The Brimwell Core helper returned an invalid response."},
    };
    for (const Case& test : cases) {
        StandInHelper helper(*session.state, test.answer);
        // Each round opens a fresh editor, so its id is read anew and must still be the same after
        // the failed save.
        session.openEditor(gear);
        const QUuid editorID = session.state->metadataEditor()->id;
        MetadataEditorValues values = formOf(gear);
        values.title = "Renamed";
        values.imageBase64s = QStringList{red};
        values.savesFirstImageAsStoredThumbnail = true;
        session.save(values);

        ASSERT_TRUE(session.state->metadataEditor().has_value()) << test.status;
        EXPECT_EQ(session.state->metadataEditor()->id, editorID) << "the same editor, with the user's edits";
        EXPECT_TRUE(session.state->statusText().startsWith(test.status)) << session.state->statusText().toStdString();
        EXPECT_EQ(session.state->metadataEditor()->errorText, session.state->statusText());
        EXPECT_FALSE(session.state->metadataEditor()->isSaving);
        EXPECT_FALSE(session.state->isLoadingLibrary());
        // One run is the failed update itself; no second command for the images followed it.
        EXPECT_EQ(helper.runs().size(), 1);
    }
    EXPECT_EQ(session.gallery(gear.id), QStringList{});
    // Looking the model up as Gear also checks that Renamed was not taken over.
    EXPECT_FALSE(withThumbnailRead(session.model("Gear")).storedThumbnailImageBase64.has_value());
}

TEST(AppStateMetadata, SavesAndBatchUpdatesAskedForWhileOneRunsFollowItInOrder)
{
    MetadataSession session;
    const ModelItem gear = session.model("Gear");
    session.openEditor(gear);
    const QString red = pictureBase64(Qt::red);

    MetadataEditorValues first = formOf(gear);
    first.title = "First";
    // Not waited for, so that the next two requests arrive while this save is still running.
    session.state->saveMetadata(first);
    ASSERT_TRUE(session.state->isSavingMetadata());
    EXPECT_TRUE(session.state->metadataEditor()->isSaving);

    // Each later form holds the original author, so a run out of order would
    // put back what an earlier one changed.
    MetadataEditorValues second = formOf(gear);
    second.title = "Second";
    second.imageBase64s = QStringList{red};
    second.savesFirstImageAsStoredThumbnail = true;
    session.state->saveMetadata(second);
    BatchMetadataEditorValues batch;
    batch.modelIDs = {gear.id};
    batch.setAuthor = true;
    batch.author = "Linus";
    session.state->applyBatchMetadata(batch);

    // The flag stays up until all three are done. The title goes from First to Second, and the
    // author, put back by the second form, ends as Linus only if the batch runs last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.state->isSavingMetadata(); }, 30000));
    EXPECT_FALSE(session.state->isLoadingLibrary());
    EXPECT_FALSE(session.state->metadataEditor().has_value());
    const ModelItem saved = withThumbnailRead(session.model("Second"));
    EXPECT_EQ(saved.id, gear.id);
    EXPECT_EQ(saved.author, "Linus");
    // The second save's images were loaded when it was asked for; they are
    // written though the first save closed the editor before it ran.
    EXPECT_EQ(saved.thumbnailImageBase64, red);
}

TEST(AppStateMetadata, ImagesThatHaveNotFinishedLoadingAreNeverSaved)
{
    MetadataSession session;
    ConsoleCapture console;
    const ModelItem gear = session.model("Gear");
    // The gallery load never finishes while the editor is open.
    session.state->setModelImagesLoader([](ModelItem) -> QCoro::Task<QList<ModelImageItem>> {
        // The sleep of 60 seconds outlasts the 30 seconds that save() waits, so the images are
        // still missing when the save runs.
        auto sleeping = cancellableSleep(CancellationToken(), std::chrono::seconds(60));
        co_await std::move(sleeping);
        co_return QList<ModelImageItem>{};
    });
    // openEditor() would wait for the images and fail, so the editor is opened directly.
    session.state->editMetadata(gear);
    ASSERT_TRUE(session.state->metadataEditor().has_value());
    EXPECT_FALSE(session.state->metadataEditor()->images.has_value());
    MetadataEditorValues values = formOf(gear);
    values.author = "Ada";
    values.imageBase64s = QStringList{pictureBase64(Qt::red)};
    values.savesFirstImageAsStoredThumbnail = true;
    session.save(values);
    EXPECT_EQ(session.model("Gear").author, "Ada");
    EXPECT_FALSE(withThumbnailRead(session.model("Gear")).storedThumbnailImageBase64.has_value());
    EXPECT_EQ(console.linesContaining("images not saved because they were not loaded model=" + gear.id).size(), 1);
}

TEST(AppStateMetadata, BatchAndFolderUpdates)
{
    MetadataSession session;
    AlertRecorder dialogs;
    const ModelItem gear = session.model("Gear");
    const ModelItem cube = session.model("Cube");

    // Two ticked models.
    session.state->setIsSelectionMode(true);
    session.state->setSelectedModelIDs({gear.id, cube.id});
    session.state->editSelectedMetadata();
    ASSERT_TRUE(session.state->batchMetadataEditor().has_value());
    EXPECT_EQ(session.state->batchMetadataEditor()->subtitle, "2 selected models");

    BatchMetadataEditorValues values;
    values.modelIDs = session.state->batchMetadataEditor()->modelIDs;
    // Saving folder defaults does not count as a field of its own, so this form is refused before
    // a save starts and the editor stays open.
    values.saveFolderDefaults = true;
    session.state->applyBatchMetadata(values);
    EXPECT_EQ(session.state->statusText(), "Choose at least one metadata field");
    EXPECT_TRUE(session.state->batchMetadataEditor().has_value());
    EXPECT_FALSE(session.state->isSavingMetadata());

    values.saveFolderDefaults = false;
    values.setAuthor = true;
    values.author = "Ada";
    session.apply(values);
    EXPECT_FALSE(session.state->batchMetadataEditor().has_value());
    EXPECT_EQ(session.model("Gear").author, "Ada");
    EXPECT_EQ(session.model("Cube").author, "Ada");
    // gear was copied before the update, so its author is still the scanned value, which Plate
    // shares and must have kept.
    EXPECT_EQ(session.model("Plate").author, gear.author);
    EXPECT_EQ(session.state->selectedModelIDs(), (QSet<QString>{gear.id, cube.id}));
    EXPECT_TRUE(session.state->isSelectionMode());
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_FALSE(session.state->isLoadingLibrary());

    // A folder, through the real helper: every model in it.
    LibraryFolder parts;
    for (const LibraryFolder& folder : session.state->folders()) {
        if (folder.path == "Parts") {
            parts = folder;
        }
    }
    session.state->editFolderMetadata(parts);
    ASSERT_TRUE(session.state->batchMetadataEditor().has_value());
    EXPECT_EQ(session.state->batchMetadataEditor()->title, "Folder Metadata");
    EXPECT_EQ(session.state->batchMetadataEditor()->targetCount, 2);
    BatchMetadataEditorValues folderValues;
    folderValues.folderScope = "Parts";
    folderValues.setProjectType = true;
    folderValues.projectType = "Resin";
    session.apply(folderValues);
    EXPECT_EQ(session.model("Gear").projectType, "Resin");
    EXPECT_EQ(session.model("Cube").projectType, "Resin");
    EXPECT_NE(session.model("Plate").projectType, "Resin");

    // An update that saved some models: they stay ticked, the editor closes,
    // and the failures are reported in the issues alert.
    {
        // The answer is put together at run time because it must name gear's real id, which is
        // known only once the session has started.
        StandInHelper helper(*session.state, R"({"ok": true, "updatedIds": [")" + gear.id.toUtf8() + R"("], "updatedCount": 1,
            "failedCount": 10, "failedUpdates": ["a","b","c","d","e","f","g","h","i","j"], "message": "Updated 1 model"})");
        session.state->editFolderMetadata(parts);
        session.apply(folderValues);
        EXPECT_FALSE(session.state->batchMetadataEditor().has_value());
        // Ticked before were gear and cube; the set shrinks to the one id the answer lists as
        // updated.
        EXPECT_EQ(session.state->selectedModelIDs(), QSet<QString>{gear.id});
        EXPECT_TRUE(session.state->isSelectionMode());
        EXPECT_EQ(session.state->statusText(), "Updated 1 model");
        ASSERT_EQ(dialogs.alerts.size(), 1);
        EXPECT_EQ(dialogs.alerts[0].message, "Metadata Update Finished With Issues");
        EXPECT_EQ(dialogs.alerts[0].style, AlertRequest::Style::warning);
        // The alert lists the first 8 of the 10 failures, a to h, and counts the rest: 10 - 8 = 2.
        EXPECT_TRUE(dialogs.alerts[0].informativeText.endsWith("- h\n...and 2 more."));
    }

    // An update that saved nothing, as the helper answers when the database
    // cannot be written: the editor stays with the user's form and the
    // reason, the ticked models stay ticked, and no alert covers it.
    {
        session.state->setSelectedModelIDs({gear.id, cube.id});
        const QString reason = "Parts/Gear.stl: attempt to write a readonly database";
        StandInHelper helper(*session.state, R"({"ok": false, "requestedCount": 2, "updatedIds": [], "updatedCount": 0,
            "missingRecordCount": 0, "failedCount": 2, "failedUpdates": [")" + reason.toUtf8() + R"(",
            "Parts/Cube.stl: attempt to write a readonly database"], "error": ")" + reason.toUtf8() + R"("})");
        session.state->editSelectedMetadata();
        ASSERT_TRUE(session.state->batchMetadataEditor().has_value());
        const QUuid editorID = session.state->batchMetadataEditor()->id;
        // values still has setAuthor on from the first update, so only its targets and the new
        // author are filled in.
        values.modelIDs = {gear.id, cube.id};
        values.author = "Grace";
        session.apply(values);
        ASSERT_TRUE(session.state->batchMetadataEditor().has_value()) << "the form is gone";
        EXPECT_EQ(session.state->batchMetadataEditor()->id, editorID);
        EXPECT_FALSE(session.state->batchMetadataEditor()->isSaving);
        EXPECT_EQ(session.state->batchMetadataEditor()->errorText, reason);
        EXPECT_EQ(session.state->statusText(), reason);
        EXPECT_EQ(session.state->selectedModelIDs(), (QSet<QString>{gear.id, cube.id}));
        EXPECT_TRUE(session.state->isSelectionMode());
        // dialogs lives for the whole test, so the 1 is the alert of the partial update and means
        // none was added.
        EXPECT_EQ(dialogs.alerts.size(), 1) << dialogs.alerts.last().informativeText.toStdString();
        EXPECT_FALSE(session.state->isLoadingLibrary());
        session.state->setBatchMetadataEditor(std::nullopt);
    }

    // A result that names no updated model, where nothing went wrong either,
    // empties the selection and leaves selection mode.
    {
        StandInHelper helper(*session.state, R"({"ok": true, "updatedIds": [], "updatedCount": 0, "failedCount": 0,
            "message": "Updated 0 models"})");
        session.state->editFolderMetadata(parts);
        session.apply(folderValues);
        EXPECT_FALSE(session.state->batchMetadataEditor().has_value());
        EXPECT_EQ(session.state->selectedModelIDs(), QSet<QString>{});
        EXPECT_FALSE(session.state->isSelectionMode());
        EXPECT_EQ(session.state->statusText(), "Updated 0 models");
        EXPECT_EQ(dialogs.alerts.size(), 1);
    }

    // A helper that fails: the editor stays, ready for another try.
    {
        StandInHelper helper(*session.state, "garbage");
        session.state->editSelectedMetadata();
        ASSERT_TRUE(session.state->batchMetadataEditor().has_value());
        values.modelIDs = {gear.id};
        session.apply(values);
        ASSERT_TRUE(session.state->batchMetadataEditor().has_value());
        EXPECT_FALSE(session.state->batchMetadataEditor()->isSaving);
        EXPECT_TRUE(session.state->statusText().startsWith("The Brimwell Core helper returned an invalid response."));
        EXPECT_EQ(session.state->batchMetadataEditor()->errorText, session.state->statusText());
        EXPECT_FALSE(session.state->isLoadingLibrary());
    }
}

TEST(AppStateMetadata, EditorsAndTheDescriptionOpenOnlyForWhatCanBeShownOrEdited)
{
    MetadataSession session;
    const ModelItem gear = session.model("Gear");
    const ModelItem cube = session.model("Cube");
    const QString refusal =
        "Watched folders are indexed in place. Use the original folder to edit, move or delete these files.";

    session.state->selectModel(std::nullopt);
    session.state->editSelectedMetadata();
    EXPECT_EQ(session.state->statusText(), "Select models to edit metadata");
    EXPECT_FALSE(session.state->batchMetadataEditor().has_value());

    session.state->selectModel(gear);
    // Outside selection mode the one selected model is the target, and the subtitle is its title
    // instead of a count.
    session.state->editSelectedMetadata();
    ASSERT_TRUE(session.state->batchMetadataEditor().has_value());
    EXPECT_EQ(session.state->batchMetadataEditor()->subtitle, "Gear");
    session.state->setBatchMetadataEditor(std::nullopt);

    // A selection that holds a watched-folder model opens nothing.
    session.state->watchFolderModels.insert("watched:abc:7", WatchedModelOrigin{"abc", "7"});
    // A copy of cube under another id, still in the same folder: its entry in watchFolderModels is
    // what marks it as watched.
    ModelItem watched = cube;
    watched.id = "watched:abc:7";
    QList<ModelItem> models = session.state->models();
    models << watched;
    session.state->setModels(models);
    session.state->setIsSelectionMode(true);
    session.state->setSelectedModelIDs({gear.id, cube.id, watched.id});
    session.state->setStatusText("");
    session.state->editSelectedMetadata();
    EXPECT_EQ(session.state->statusText(), refusal);
    EXPECT_FALSE(session.state->batchMetadataEditor().has_value());
    // Emptied so that the refusal checked next can only come from the call below and not from the
    // one before.
    session.state->setStatusText("");
    session.state->editMetadata(watched);
    EXPECT_EQ(session.state->statusText(), refusal);
    EXPECT_FALSE(session.state->metadataEditor().has_value());

    // The description window: only with something to show.
    ModelItem described = gear;
    described.summary = "  A gear  ";
    session.state->showDescription(described);
    ASSERT_TRUE(session.state->descriptionSheet().has_value());
    EXPECT_EQ(session.state->descriptionSheet()->description, "A gear");
    session.state->setDescriptionSheet(std::nullopt);
    described.summary = "   ";
    // The description does not stand in for a summary of blanks, so there is nothing to show and
    // no window opens.
    described.description = "Hidden behind the blank summary";
    session.state->showDescription(described);
    EXPECT_FALSE(session.state->descriptionSheet().has_value());
}
