// The details carousel: the selected model's images loaded from the library
// database, a watched folder's own index or the loopback library server,
// merged with the model's own images, and the image shown large.

#include "app/state/AppState.h"
#include "app/state/MacWatchFolderSource.h"
#include "app/state/OrganiseFixture.h"
#include "app/state/SessionFixtures.h"
#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"
#include "support/ConsoleCapture.h"
#include "support/FakeLibraryServer.h"
#include "support/LibraryFixture.h"
#include "support/PictureBytes.h"


using namespace brimwell;
using namespace brimwell::test;

namespace {

// Keeps the order of the images, so that a comparison checks the merge order as well as the
// content.
QStringList imageIDs(const QList<ModelImageItem>& images)
{
    QStringList ids;
    for (const ModelImageItem& image : images) {
        ids << image.id;
    }
    return ids;
}

// Has no picture of its own, so its carousel stays empty until a test adds pictures or a load
// brings them.
ModelItem plainModel(const QString& id)
{
    ModelItem model;
    model.id = id;
    model.title = id;
    return model;
}

ModelImageItem image(const QString& id, const QString& modelID, const QString& base64)
{
    return ModelImageItem{id, modelID, base64, QString(), false};
}

} // namespace

TEST(CarouselImages, LoadedImagesFollowTheModelsOwnWithoutRepeats)
{
    LibraryFixture library;
    library.addModel("m1");
    library.addImage("img-1", "m1", "AAAA", 0);
    library.addImage("img-2", "m1", "BBBB", 1);
    library.addImage("img-3", "m1", "CCCC", 2);
    library.addModel("m2");
    library.addImage("img-x", "m2", "XXXX", 0);
    library.addImage("img-y", "m2", "YYYY", 1);
    AppState state;
    state.settings().setLibraryFolderPath(library.root());

    ModelItem first = plainModel("m1");
    first.thumbnailImageBase64 = QString("TTTT");
    // img-1 is both in the model and in the database. The load brings three images, and the merged
    // carousel has four entries: the thumbnail, img-1 once, then img-2 and img-3.
    first.extraImages = {image("img-1", "m1", "AAAA")};
    const ModelItem second = plainModel("m2");
    state.setModels({first, second});

    state.selectModel(first);
    // A choice made while the images load is kept.
    state.setSelectedCarouselImageID(QString("img-1"));
    // The load runs in the background. This counts the loaded images, img-1 included, before any
    // merging with the model's own.
    ASSERT_TRUE(waitUntil([&] { return state.selectedModelExtraImages().size() == 3; }));
    EXPECT_EQ(imageIDs(state.carouselImages(first)), (QStringList{"m1:thumbnail", "img-1", "img-2", "img-3"}));
    EXPECT_EQ(state.currentCarouselImage(first)->id, "img-1");
    // Another model shows only its own images.
    EXPECT_TRUE(state.carouselImages(second).isEmpty());
    // m2 has two images in the database, but they are loaded only when m2 is selected, so until
    // then there is no current image.
    EXPECT_FALSE(state.currentCarouselImage(second).has_value());

    // A chosen id that is not shown gives the first image.
    state.setSelectedCarouselImageID(QString("gone"));
    EXPECT_EQ(state.currentCarouselImage(first)->id, "m1:thumbnail");

    // Nothing of its own: the carousel starts at the first loaded image.
    state.selectModel(second);
    ASSERT_TRUE(waitUntil([&] { return state.selectedModelExtraImages().size() == 2; }));
    // Once the load ends, the choice itself is set to the first loaded image; it is not merely
    // shown as a fallback.
    EXPECT_EQ(state.selectedCarouselImageID(), QString("img-x"));
    EXPECT_EQ(state.currentCarouselImage(second)->imageBase64, "XXXX");
}

TEST(CarouselImages, AStoredThumbnailTheLoadLeftUnreadIsShownFirst)
{
    LibraryFixture library;
    // The value is an SQL literal with blanks inside its quotes. The carousel has to give the text
    // without them, as TTTT.
    library.addModel("m1", {{"ThumbnailImageBase64", "' TTTT '"}});
    library.addImage("img-1", "m1", "AAAA", 0);
    AppState state;
    state.settings().setLibraryFolderPath(library.root());
    // The model comes from a real library read, because that is what leaves a stored thumbnail
    // marked as unread.
    const LibrarySnapshot snapshot =
        LocalLibraryReader{QUrl::fromLocalFile(library.root()), std::nullopt, QString(), std::nullopt}.readSnapshot();
    ASSERT_EQ(snapshot.models.size(), 1);
    const ModelItem loaded = snapshot.models.first();
    ASSERT_TRUE(loaded.unreadThumbnail.has_value());
    state.setModels(snapshot.models);

    state.selectModel(loaded);
    ASSERT_TRUE(waitUntil([&] { return state.selectedModelExtraImages().size() == 1; }));
    // Takes the state's own copy. The local variable is a value from before the selection and
    // cannot show what the state has changed since.
    const ModelItem selected = *state.selectedModel();
    EXPECT_EQ(imageIDs(state.carouselImages(selected)), (QStringList{"m1:thumbnail", "img-1"}));
    EXPECT_EQ(state.selectedCarouselImageID(), QString("m1:thumbnail"));
    EXPECT_EQ(state.currentCarouselImage(selected)->imageBase64, "TTTT");
}

TEST(CarouselImages, AnUnreadableDatabaseLeavesTheModelsOwnImages)
{
    const QString root = makeDirectory("Broken");
    // Plain text in place of the database file makes the image load fail.
    writeFile(root + "/.brimwell/brimwell.db", "this is not a database");
    AppState state;
    state.settings().setLibraryFolderPath(root);
    ModelItem model = plainModel("m1");
    model.thumbnailImageBase64 = QString("TTTT");
    state.setModels({model});
    // An image left from another model. Selecting has to clear it even though the load that
    // follows brings nothing to replace it.
    state.setSelectedModelExtraImages({image("stale", "m0", "S")});

    state.selectModel(model);
    // A fixed wait, because a failed load changes nothing here that could be waited for.
    QTest::qWait(300);
    EXPECT_TRUE(state.selectedModelExtraImages().isEmpty());
    EXPECT_EQ(imageIDs(state.carouselImages(model)), QStringList{"m1:thumbnail"});
    EXPECT_EQ(state.currentCarouselImage(model)->id, "m1:thumbnail");
}

TEST(CarouselImages, ARemoteModelIsReplacedByTheServersCopy)
{
    FakeLibraryServer server;
    FakeLibraryServer::Model rocket = FakeLibraryServer::model("m1", "Rocket");
    rocket.summary.insert("hasThumbnail", true);
    rocket.thumbnail = test::pngPicture(4, 3, qRgb(255, 0, 0)); // a picture: kept as decoded
    // Gallery pictures are kept only when they are pictures.
    rocket.images = {{"a", test::pngPicture(4, 3, qRgb(0, 255, 0)), QString("Front")},
                     {"b", test::pngPicture(4, 3, qRgb(0, 0, 255)), std::nullopt}};
    rocket.detail = QJsonObject{{"summary", "From the server"}};
    server.addModel(rocket);
    // Holds the answers back long enough for the test to choose an image, or to select another
    // model, before they arrive.
    server.setDelay(150);

    AppState state;
    state.settings().setRemoteServerUrl(server.address());
    state.settings().setUseRemoteLibrary(true);
    ModelItem listed = plainModel("m1");
    ModelItem other = plainModel("m2");
    // The other model comes first, so the server's copy has to be put in place by id: at(1)
    // changes and at(0) stays.
    state.setModels({other, listed});

    // The chosen image exists on the server: it stays chosen.
    state.selectModel(listed);
    // Chosen before the answer arrives, when the listed model has no image of that id yet. The
    // choice has to wait for the server's copy to be judged.
    state.setSelectedCarouselImageID(QString("b"));
    ASSERT_TRUE(waitUntil([&] { return state.selectedModel()->summary == "From the server"; }));
    EXPECT_EQ(state.models().at(1).summary, "From the server");
    EXPECT_EQ(state.models().at(0).id, "m2");
    // The pictures arrive inside the server's copy of the model, so the separate list of loaded
    // images stays empty.
    EXPECT_TRUE(state.selectedModelExtraImages().isEmpty());
    EXPECT_EQ(imageIDs(state.carouselImages(*state.selectedModel())), (QStringList{"m1:thumbnail", "a", "b"}));
    EXPECT_EQ(state.selectedCarouselImageID(), QString("b"));

    // A choice the server's copy does not have moves to the first image.
    state.selectModel(listed);
    state.setSelectedCarouselImageID(QString("z"));
    ASSERT_TRUE(waitUntil([&] { return state.selectedModel()->summary == "From the server"; }));
    // The server's copy has m1:thumbnail, a and b. The id z is none of them, so the choice moves
    // to the first.
    EXPECT_EQ(state.selectedCarouselImageID(), QString("m1:thumbnail"));

    // A late answer for a model no longer selected is dropped.
    state.selectModel(listed);
    state.selectModel(other);
    // Three selections of m1 and one of m2 make four requests. The third answer for m1 is the one
    // that arrives too late.
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/model").size() == 4; })) << "m1 twice, m1 dropped, m2";
    // Longer than the server's 150 ms delay, so the late answer has come in by the time the
    // selection is checked.
    QTest::qWait(300);
    EXPECT_EQ(state.selectedModel()->id, "m2");
}

// A detail the server cannot give leaves the carousel with the model's own
// images, and the log says how the load that started ended, and why.
TEST(CarouselImages, AFailedRemoteDetailIsLoggedWithItsReason)
{
    FakeLibraryServer server;
    server.addModel(FakeLibraryServer::model("m1", "Rocket"));
    // The model stays in the server's list, and only the request for its detail fails, with a text
    // that has to reach the log.
    server.setRoute("/api/model", FakeLibraryServer::error(503, "The library is being rebuilt."));
    test::writeSessionSettings({{"useRemoteLibrary", true}, {"remoteServerUrl", server.address()}});
    test::ConsoleCapture console;
    AppState state;
    ModelItem listed = plainModel("m1");
    state.setModels({listed});

    state.selectModel(listed);
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/api/model").isEmpty(); }));
    // The request is seen by the server before the answer is handled, so the log line needs a wait
    // of its own.
    ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("model detail failed").isEmpty(); }, 3000))
        << console.lines().join("\n").toStdString();
    EXPECT_EQ(console.linesContaining("model detail started id=m1").size(), 1);
    const QStringList failed = console.linesContaining("model detail failed");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().contains(" id=m1 error=The library is being rebuilt.")) << failed.first().toStdString();
    // The title is still that of the listed model, so the failed load replaced nothing.
    EXPECT_EQ(state.selectedModel()->title, "m1");
    EXPECT_TRUE(state.selectedModelExtraImages().isEmpty());
}

TEST(CarouselImages, AWatchedFoldersModelLoadsFromItsOwnIndexEvenInRemoteMode)
{
    FakeLibraryServer server;
    LibraryFixture watched("Watched");
    watched.addModel("w1");
    watched.addImage("w-img", "w1", "WWWW", 0);

    AppState state;
    state.settings().setRemoteServerUrl(server.address());
    state.settings().setUseRemoteLibrary(true);
    auto source = std::make_shared<MacWatchFolderSource>(
        MacWatchFolderSource::make(watched.root(), AppSettings::applicationSupportFolderURL().toLocalFile()));
    // Points the source at the fixture's own database, which is where the image has to come from.
    source->databasePath = watched.databasePath();
    state.watchFolderSources[source->key] = source;
    // A watched folder's model goes by a merged id in the state. The map entry leads from it back
    // to the folder's key and to w1, the id that the folder's index knows.
    const QString mergedID = "watched:" + source->key + ":w1";
    state.watchFolderModels.insert(mergedID, WatchedModelOrigin{source->key, "w1"});
    const ModelItem model = plainModel(mergedID);
    state.setModels({model});

    state.selectModel(model);
    ASSERT_TRUE(waitUntil([&] { return state.selectedModelExtraImages().size() == 1; }));
    EXPECT_EQ(state.selectedModelExtraImages().first().imageBase64, "WWWW");
    // Remote mode is on and the server is reachable, yet the model's origin decides: nothing is
    // asked of the server.
    EXPECT_TRUE(server.requests().isEmpty());
}
