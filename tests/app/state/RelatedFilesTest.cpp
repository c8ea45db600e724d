// Related files against the real Core helper: listing them into the sheet,
// writing them out and opening them through a recording workspace.

#include "app/state/OrganiseFixture.h"
#include "platform/Workspace.h"
#include "services/corehelper/ManualArchiveImportOptions.h"
#include "support/ArchiveFixture.h"

#include <QFileInfo>
#include <QJsonArray>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// The fixture stands in for the desktop: a Workspace handler records the requests it receives in
// `opened` and answers with `desktopAccepts`, so a test can switch from a desktop that opens files
// to one that refuses. names() and file() read the state's current sheet and dereference it
// unchecked, so a test must first have waited until relatedFilesSheet() holds a value.
class RelatedFiles : public OrganiseTest {
protected:
    void SetUp() override
    {
        OrganiseTest::SetUp();
        // The handler records the request before it answers, so a refused open is counted in
        // `opened` as well. It captures this fixture, so it must not stay installed once the test
        // object is gone.
        Workspace::setHandler([this](Workspace::Action action, const QString& path) {
            opened.append({action, path});
            return desktopAccepts;
        });
    }
    // Clearing the handler here keeps a later test from calling into a destroyed fixture.
    void TearDown() override { Workspace::setHandler(nullptr); }

    // The names are sorted, so the expected lists below don't depend on the order in which the
    // files were found.
    QStringList names() const
    {
        QStringList list;
        for (const RelatedFileItem& file : state->relatedFilesSheet()->files) {
            list << file.displayName;
        }
        list.sort();
        return list;
    }

    // The reference points into the sheet held by the state, so it is good only until that sheet
    // is replaced or cleared. An unknown name marks the test as failed but does not stop it: the
    // first file is returned instead, which needs a list that is not empty.
    const RelatedFileItem& file(const QString& displayName) const
    {
        for (const RelatedFileItem& item : state->relatedFilesSheet()->files) {
            if (item.displayName == displayName) {
                return item;
            }
        }
        ADD_FAILURE() << "no related file " << displayName.toStdString();
        return state->relatedFilesSheet()->files.first();
    }

    QList<QPair<Workspace::Action, QString>> opened;
    bool desktopAccepts = true;
};

} // namespace

TEST_F(RelatedFiles, APlainModelsFilesAreListedWrittenOutAndOpened)
{
    // Benchy shares its folder with two other files, while Lonely lies in the library root with no
    // file beside it. The last part of the test needs that contrast.
    addModelFile("Boat/Benchy.stl");
    writeFile(library + "/Boat/Benchy.png", "png");
    writeFile(library + "/Boat/readme.txt", "read me");
    addModelFile("Lonely.stl");
    start();

    state->showRelatedFiles(model("Benchy"));
    // Checked before any waiting, so the text must be set during the call itself and not when the
    // helper answers.
    EXPECT_EQ(state->statusText(), "Finding related files");
    ASSERT_TRUE(waitUntil([&] { return state->relatedFilesSheet().has_value(); }));
    EXPECT_EQ(state->statusText(), "");
    EXPECT_EQ(state->relatedFilesSheet()->model.id, model("Benchy").id);
    // The model's own Benchy.stl is not among its related files.
    EXPECT_EQ(names(), (QStringList{"Benchy.png", "readme.txt"}));
    // A copy, not a reference: it is handed to the later calls and compared at the end with the
    // state's sheet, to show that a refused file changed nothing.
    const RelatedFilesSheet sheet = *state->relatedFilesSheet();

    // An image for display: the plain file where it lies.
    const QString picture = waitForTask(state->materializeRelatedFile(file("Benchy.png"), sheet, false));
    EXPECT_EQ(QFileInfo(picture).canonicalFilePath(), QFileInfo(library + "/Boat/Benchy.png").canonicalFilePath());

    waitForTask(state->openRelatedFile(file("readme.txt"), sheet));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, Workspace::Action::open);
    EXPECT_EQ(QFileInfo(opened[0].second).canonicalFilePath(), QFileInfo(library + "/Boat/readme.txt").canonicalFilePath());
    EXPECT_EQ(state->statusText(), "Opened readme.txt");

    // The desktop's refusal is said.
    desktopAccepts = false;
    waitForTask(state->openRelatedFile(file("readme.txt"), sheet));
    EXPECT_EQ(state->statusText(), "Could not open readme.txt");

    // A made-up file is refused by the helper; the sheet stays as it was.
    RelatedFileItem madeUp = file("readme.txt");
    // The id tries to climb out of the model's folder with "..". The rest of the item is a genuine
    // listed file, so the refusal must come from the id.
    madeUp.id = "file:../secret.txt";
    madeUp.displayName = "secret.txt";
    waitForTask(state->openRelatedFile(madeUp, sheet));
    EXPECT_FALSE(state->statusText().isEmpty());
    EXPECT_FALSE(state->statusText().startsWith("Opened")) << state->statusText().toStdString();
    // The two entries are readme.txt accepted and readme.txt refused. The made-up file adds none,
    // so it was stopped before the desktop was asked.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(state->relatedFilesSheet(), sheet);

    // A model with nothing beside it opens no sheet.
    state->setRelatedFilesSheet(std::nullopt);
    state->showRelatedFiles(model("Lonely"));
    // No sheet will appear here, so the wait is for the progress text to be replaced. The sheet
    // was cleared beforehand, or Benchy's would still be there for the last check.
    ASSERT_TRUE(waitUntil([&] { return state->statusText() != "Finding related files"; }));
    EXPECT_EQ(state->statusText(), "No related images, documents or other files were found for this model.");
    EXPECT_FALSE(state->relatedFilesSheet().has_value());
}

TEST_F(RelatedFiles, AnArchiveEntrysNeighboursAreExtractedOnDemand)
{
    start();
    const QString archive = makeDirectory("Downloads") + "/Kit.zip";
    writeFixtureArchive(archive, FixtureFormat::zip,
                        {{"Kit/Cube.stl", stlText("cube")}, {"Kit/images/cube.png", "png bytes"}, {"Kit/manual.pdf", "%PDF"}});
    ManualArchiveImportOptions keep;
    // The archive is kept whole and its models are indexed inside it, so the neighbours exist only
    // as entries of the zip until one is asked for.
    keep.mode = ManualArchiveImportMode::keepArchiveAndIndexModels;
    const CoreHelperImportResult imported =
        waitForTask(state->coreHelper().importFiles(library, std::nullopt, {archive}, {{archive, keep}}));
    ASSERT_TRUE(imported.ok) << imported.statusText().toStdString();
    // The import went straight to the helper client and not through the state, so the state has to
    // reload before its models include the cube.
    waitForTask(state->loadLibrarySnapshot());
    ModelItem cube;
    for (const ModelItem& item : state->models()) {
        if (item.archiveEntryPath == "Kit/Cube.stl") {
            cube = item;
        }
    }
    // A default ModelItem has an empty id here, so this stops the test if no model carried the
    // entry path.
    ASSERT_FALSE(cube.id.isEmpty());

    state->showRelatedFiles(cube);
    ASSERT_TRUE(waitUntil([&] { return state->relatedFilesSheet().has_value(); }));
    // The picture lies one level deeper, in Kit/images, yet it is listed, and under its bare file
    // name.
    EXPECT_EQ(names(), (QStringList{"cube.png", "manual.pdf"}));
    const QString extracted = waitForTask(state->materializeRelatedFile(file("cube.png"), *state->relatedFilesSheet(), false));
    EXPECT_EQ(readFile(extracted), "png bytes");
    EXPECT_FALSE(extracted.startsWith(library + "/Kit")) << "written out, not unpacked into the library";
}

TEST_F(RelatedFiles, FailuresShowInTheStatusLine)
{
    addModelFile("Gear.stl");
    start();
    // The copy keeps a real model's other fields and changes just the id, so the failure can come
    // from nothing but the lookup.
    ModelItem unknown = model("Gear");
    unknown.id = "no-such-model";
    state->showRelatedFiles(unknown);
    ASSERT_TRUE(waitUntil([&] { return state->statusText() != "Finding related files"; }));
    EXPECT_TRUE(state->statusText().contains("no model")) << state->statusText().toStdString();
    EXPECT_FALSE(state->relatedFilesSheet().has_value());

    // A helper that answers success without a path, and one without an error text.
    qunsetenv("BRIMWELL_CLI_PATH");
    // Sheet and item are built by hand, since no Gear.png exists to be listed. The stub prints its
    // fixed answer whatever it is asked.
    RelatedFilesSheet sheet;
    sheet.model = model("Gear");
    RelatedFileItem picture;
    picture.id = "file:Gear.png";
    picture.displayName = "Gear.png";
    for (const QByteArray& answer : {QByteArray(R"({"ok": true})"), QByteArray(R"({"ok": false})")}) {
        // The answer's length keeps the scripts apart: {"ok": true} has 12 characters and {"ok":
        // false} has 13, giving answer-12 and answer-13.
        state->coreHelper().setBundleHelperPath(stubHelper("answer-" + QString::number(answer.size()), answer));
        // Both rounds expect the same text, so without this reset the second could pass on what
        // the first left behind.
        state->setStatusText("before");
        waitForTask(state->openRelatedFile(picture, sheet));
        EXPECT_EQ(state->statusText(), "Could not open related file.");
        // The same failure surfaces in two ways: openRelatedFile turns it into a status text,
        // while materializeRelatedFile lets the exception reach its caller.
        EXPECT_THROW(waitForTask(state->materializeRelatedFile(picture, sheet, false)), CoreHelperClientError);
    }
    state->coreHelper().setBundleHelperPath(stubHelper("listing-refused", R"({"ok": false, "files": []})"));
    state->showRelatedFiles(model("Gear"));
    ASSERT_TRUE(waitUntil([&] { return state->statusText() != "Finding related files"; }));
    EXPECT_EQ(state->statusText(), "Could not find related files.");
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(RelatedFiles, AWatchedFoldersModelIsNamedByItsOwnIndex)
{
    const QString watched = makeDirectory("Watched");
    writeFile(watched + "/Rocket/Rocket.stl", stlModel("rocket"));
    writeFile(watched + "/Rocket/Rocket.jpg", "jpeg");
    start({{"watchFolderPaths", QJsonArray{watched}}});
    state->startWatchFolderSources();
    // The scan is awaited because the rocket must be among the state's models before the loop
    // below looks for it.
    waitForTask(state->scanWatchedFolders(true));
    ModelItem rocket;
    for (const ModelItem& item : state->models()) {
        if (item.title == "Rocket") {
            rocket = item;
        }
    }
    ASSERT_TRUE(state->isWatchedFolderModel(rocket.id)) << rocket.id.toStdString();
    const RelatedFileCommandContext context = state->relatedFileCommandContext(rocket);
    EXPECT_EQ(context.libraryRoot, watched);
    // The id in the state's list is not what goes to the helper. The context carries the id the
    // model has in the watched folder's own index, together with that folder as the library root;
    // the two belong together.
    EXPECT_EQ(context.modelId, state->watchedModelOrigin(rocket.id)->sourceModelId);
    EXPECT_EQ(context.externalSettingsFolder, AppState::applicationSettingsFolder());

    state->showRelatedFiles(rocket);
    ASSERT_TRUE(waitUntil([&] { return state->relatedFilesSheet().has_value(); }));
    EXPECT_EQ(names(), QStringList{"Rocket.jpg"});
    // The last argument is true here and false in the tests above; a plain file is still returned
    // where it lies.
    const QString path = waitForTask(state->materializeRelatedFile(file("Rocket.jpg"), *state->relatedFilesSheet(), true));
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(watched + "/Rocket/Rocket.jpg").canonicalFilePath());

    // A library model names the library and no settings folder.
    ModelItem plain;
    // This model is in no list. An id that belongs to no watched folder is enough to get the main
    // library as root and the id unchanged.
    plain.id = "m1";
    EXPECT_EQ(state->relatedFileCommandContext(plain), (RelatedFileCommandContext{library, "m1", std::nullopt}));
}
