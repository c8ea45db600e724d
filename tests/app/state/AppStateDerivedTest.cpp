// The controller's derived library state, selection and favourites, driven
// through its published state the way the views drive it.

#include "app/LibraryFixtures.h"

#include "app/state/AppState.h"
#include "platform/CancellationToken.h"
#include "platform/Console.h"
#include "services/library/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;
using Kind = LibraryFolder::Kind;

namespace {

QString derivedSettingsPath()
{
    return testDataHome() + "/Brimwell/Settings/settings.json";
}

QJsonObject readDerivedSettings()
{
    // Text that is not a JSON object gives an empty object here, so a broken file shows as a
    // failed comparison and not as a crash.
    return QJsonDocument::fromJson(readFile(derivedSettingsPath())).object();
}

// A library of four models in two folders; b has a thumbnail.
QList<ModelItem> library()
{
    // Tests pick models by position: 0 is a, 1 is b, 2 is c and 3 is d, which is also the order of
    // their titles.
    QList<ModelItem> models = {makeModel("a", "Anchor", "Prints"), makeModel("b", "Bracket", "Prints/Tools"),
                               makeModel("c", "Clip", "Attic"), makeModel("d", "Dragon", "Prints")};
    models[1].thumbnailImageBase64 = "iVBOR";
    return models;
}

QList<LibraryFolder> libraryFolders()
{
    // There is no favourites entry in this list; Fixture has foldersWithFavourites add it. Empty
    // holds no model, and Prints is the parent of Prints/Tools, which the collapse test needs.
    return {makeFolder("", Kind::all), makeFolder("__brimwell_recent__", Kind::recent), makeFolder("Attic"),
            makeFolder("Empty"), makeFolder("Prints"), makeFolder("Prints/Tools")};
}

// Counts image loads and answers each, a little later, with one gallery image.
struct FakeImageLoads {
    QStringList requested;

    AppState::ModelImagesLoader loader()
    {
        // The lambda keeps a pointer to this object, so the object must outlive the AppState that
        // holds the loader. model is taken by value and lives in the coroutine's own frame, so its
        // id is still valid after the sleep.
        return [this](ModelItem model) -> QCoro::Task<QList<ModelImageItem>> {
            requested.append(model.id);
            // The pause makes the result arrive after selectModel has returned, which lets a test
            // look at the state before the images come or select something else meanwhile.
            auto sleeping = cancellableSleep(CancellationToken(), std::chrono::milliseconds(5));
            co_await std::move(sleeping);
            co_return QList<ModelImageItem>{{model.id + ":1", model.id, "R0lG", "Side", false}};
        };
    }
};

struct Fixture {
    Fixture()
    {
        state.setModelImagesLoader(images.loader());
        state.setModels(library());
        state.setFolders(state.foldersWithFavourites(libraryFolders()));
    }
    LibraryFolder folder(const QString& path) const
    {
        for (const LibraryFolder& f : state.folders()) {
            if (f.path == path) {
                return f;
            }
        }
        // An unknown path gives a default folder without a test failure, so a mistyped path only
        // shows in later checks.
        return {};
    }

    // Declared before state and so destroyed after it, because the loader held by state points
    // back to this member.
    FakeImageLoads images;
    AppState state;
};

} // namespace

TEST(AppStateDerived, selectingAModelLoadsItsImagesOnlyForThatSelection)
{
    Fixture f;
    const ModelItem bracket = library().at(1);
    f.state.selectModel(bracket);
    EXPECT_EQ(f.state.selectedCarouselImageID(), QString("b:thumbnail"));
    EXPECT_TRUE(f.state.selectedModelExtraImages().isEmpty());
    QTRY_COMPARE(f.state.selectedModelExtraImages().size(), 1);
    EXPECT_EQ(f.state.selectedModelExtraImages().first().id, "b:1");
    EXPECT_EQ(f.state.selectedCarouselImageID(), QString("b:thumbnail")) << "the shown image stays";

    // Every set of images applied from here on.
    QStringList appliedFor;
    // Connected only after b's images have arrived, so b is not recorded. A change to an empty
    // list adds nothing, as the loop has no image to visit.
    QObject::connect(&f.state, &AppState::selectedModelExtraImagesChanged, [&] {
        for (const ModelImageItem& image : f.state.selectedModelExtraImages()) {
            appliedFor << image.modelId;
        }
    });
    // A model without thumbnail starts with no carousel image, then shows its first image.
    f.state.selectModel(library().at(0));
    EXPECT_FALSE(f.state.selectedCarouselImageID());
    // Another selection before the load finishes: the first load never applies.
    f.state.selectModel(library().at(2));
    QTRY_COMPARE(f.state.selectedModelExtraImages().size(), 1);
    // The extra wait is longer than the 5 ms of the dropped load for a, so a late result would
    // still land in appliedFor and fail the check.
    QTest::qWait(20);
    EXPECT_EQ(f.state.selectedModel()->id, "c");
    EXPECT_EQ(appliedFor, QStringList({"c"}));
    EXPECT_EQ(f.state.selectedCarouselImageID(), QString("c:1"));

    f.state.selectModel(std::nullopt);
    EXPECT_FALSE(f.state.selectedModel());
    EXPECT_FALSE(f.state.selectedCarouselImageID());
    // The load for a was started although its result was never applied, and clearing the selection
    // asks for no load.
    EXPECT_EQ(f.images.requested, QStringList({"b", "a", "c"}));
}

TEST(AppStateDerived, selectionFollowsTheVisibleList)
{
    Fixture f;
    f.state.setSelectedFolder(f.folder("Prints"));
    f.state.reconcileSelectionWithVisibleModels();
    EXPECT_EQ(f.state.selectedModel()->id, "a") << "the first visible model by title";

    f.state.selectModel(library().at(1));
    // Emptied so that the check below sees only loads caused by the folder change, not the one for
    // b just now.
    f.images.requested.clear();
    // Bracket lies in Prints/Tools: still visible under Prints/Tools, kept without a reload.
    f.state.setSelectedFolder(f.folder("Prints/Tools"));
    f.state.reconcileSelectionWithVisibleModels();
    EXPECT_EQ(f.state.selectedModel()->id, "b");
    EXPECT_TRUE(f.images.requested.isEmpty());

    f.state.setSelectedFolder(f.folder("Empty"));
    f.state.reconcileSelectionWithVisibleModels();
    EXPECT_FALSE(f.state.selectedModel());

    // Filters reconcile on their own.
    f.state.setSelectedFolder(f.folder(""));
    f.state.toggleTypeFilter("OBJ");
    EXPECT_FALSE(f.state.selectedModel());
    EXPECT_EQ(f.state.browserStatusLine(), "0 of 4 models shown");
    f.state.setSearchText("clip");
    // clearFilters drops the type filter but keeps the search text: of the four titles only Clip
    // matches clip, so the line reads 1 of 4 and c is selected.
    f.state.clearFilters();
    EXPECT_EQ(f.state.activeFilterCount(), 0);
    EXPECT_EQ(f.state.selectedModel()->id, "c");
    EXPECT_EQ(f.state.browserStatusLine(), "1 of 4 models shown");
    // The subtitle counts the whole folder, so it stays at 4 while the search shows 1.
    EXPECT_EQ(f.state.folderSubtitle(), "4 models in this library");
}

TEST(AppStateDerived, selectionModeTicksAndTargets)
{
    Fixture f;
    f.state.selectModel(library().at(0));
    f.state.toggleSelectionMode();
    EXPECT_EQ(f.state.selectedModelIDs(), QSet<QString>({"a"}));
    EXPECT_EQ(f.state.browserStatusLine(), "1 selected");

    // Unticking the last tile keeps the details panel on its model.
    f.state.toggleModelSelection(library().at(0));
    EXPECT_TRUE(f.state.selectedModelIDs().isEmpty());
    EXPECT_EQ(f.state.selectedModel()->id, "a");
    EXPECT_EQ(f.state.browserStatusLine(), "Select models");

    f.state.toggleModelSelection(library().at(3));
    f.state.toggleModelSelection(library().at(0));
    EXPECT_EQ(f.state.selectedModel()->id, "a");
    EXPECT_TRUE(f.state.isInMultiSelection());
    // Right-clicking an unticked tile adds it; the menu covers all three.
    f.state.selectModelForContextMenu(library().at(2));
    // The tiles were ticked in the order d, a, c, but the targets come out in the order a, c, d.
    EXPECT_EQ(idsOf(f.state.contextMenuModels(library().at(2))), QStringList({"a", "c", "d"}));
    // The dragged tile d is itself ticked, so the drag carries the whole ticked set, one id per
    // line.
    EXPECT_EQ(f.state.dragModelIDs(library().at(3)), "a\nc\nd");
    EXPECT_TRUE(f.state.canSendTargetsToSlicer());

    // A watched-folder model blocks batch actions and never travels in a drag.
    ModelItem watched = makeModel("w-7", "Wheel", "__brimwell_watched__/Shop");
    f.state.setModels(library() << watched);
    // The map ties the model's id to the folder key and the id it has there; favouriteKey builds
    // its watched key from the same two parts.
    f.state.watchFolderModels.insert("w-7", {"shop-key", "7"});
    f.state.toggleModelSelection(watched);
    EXPECT_FALSE(f.state.isInMultiSelection());
    EXPECT_EQ(f.state.dragModelIDs(watched), "");
    EXPECT_EQ(f.state.dragModelIDs(library().at(0)), "a\nc\nd");

    f.state.toggleSelectionMode();
    EXPECT_TRUE(f.state.selectedModelIDs().isEmpty());
    EXPECT_EQ(f.state.selectedModel()->id, "w-7");
    EXPECT_EQ(idsOf(f.state.actionTargetModels()), QStringList({"w-7"}));
}

TEST(AppStateDerived, sortModeChangesOnTheNextTurnAndOnlyWhenDifferent)
{
    Fixture f;
    QFile::remove(derivedSettingsPath());
    f.state.setSortMode(SortMode::title);
    QTest::qWait(10);
    EXPECT_FALSE(QFile::exists(derivedSettingsPath())) << "the active mode saves nothing";

    f.state.setSortMode(SortMode::size);
    EXPECT_EQ(f.state.sortMode(), SortMode::title);
    QTRY_COMPARE(f.state.sortMode(), SortMode::size);
    EXPECT_EQ(readDerivedSettings().value("modelBrowserSort").toString(), "size");
}

TEST(AppStateDerived, collapsingABranchHidesItAndIsKept)
{
    Fixture f;
    f.state.toggleFolderCollapsed(f.folder("Attic"));
    EXPECT_TRUE(f.state.collapsedFolderIDs().isEmpty()) << "an entry without children cannot collapse";

    f.state.toggleFolderCollapsed(f.folder("Prints"));
    EXPECT_EQ(pathsOf(f.state.sidebarLibraryFolders()), QStringList({"Attic", "Empty", "Prints"}));
    EXPECT_EQ(readDerivedSettings().value("collapsedFolderIDs").toArray(), QJsonArray({"folder:Prints"}));
    EXPECT_EQ(pathsOf(f.state.sidebarCollectionFolders()),
              QStringList({"", "__brimwell_recent__", "__brimwell_favourites__"}));

    f.state.toggleFolderCollapsed(f.folder("Prints"));
    EXPECT_EQ(f.state.visibleFolders().size(), f.state.folders().size());
}

TEST(AppStateDerived, favouritesAreStoredWithTheirSourceAndToggleTogether)
{
    Fixture f;
    const QList<ModelItem> models = library();
    EXPECT_EQ(f.state.folders().at(2).kind, Kind::favourites);

    f.state.updateFavourites({models.at(1)});
    EXPECT_EQ(f.state.statusText(), "Bracket added to Favourites");
    EXPECT_EQ(readDerivedSettings().value("favouriteModelKeys").toArray(), QJsonArray({"local|b"}));
    EXPECT_EQ(f.state.folders().at(2).count, 1);

    // A stored key in other letter case still counts; the toggle of three adds the third.
    f.state.setFavouriteModelKeys({"local|b", "LOCAL|C"});
    // Because d is missing, the toggle adds instead of removing. The stored LOCAL|C keeps its
    // spelling and gets no second key, while the message counts the 3 models asked for, not the 1
    // added.
    f.state.updateFavourites({models.at(1), models.at(2), models.at(3)});
    EXPECT_EQ(f.state.statusText(), "3 models added to Favourites");
    EXPECT_EQ(readDerivedSettings().value("favouriteModelKeys").toArray(), QJsonArray({"local|b", "LOCAL|C", "local|d"}));
    EXPECT_EQ(idsOf(f.state.favouriteModels()), QStringList({"b", "c", "d"}));

    // Removing the last favourites while the entry is shown keeps the entry, with its new count.
    f.state.setSelectedFolder(f.folder("__brimwell_favourites__"));
    f.state.reconcileSelectionWithVisibleModels();
    EXPECT_EQ(f.state.folderSubtitle(), "3 favourite models");
    // Now all three are favourites, so the same call removes them, LOCAL|C included.
    f.state.updateFavourites({models.at(1), models.at(2), models.at(3)});
    EXPECT_EQ(f.state.statusText(), "3 models removed from Favourites");
    EXPECT_TRUE(f.state.favouriteModelKeys().isEmpty());
    ASSERT_TRUE(f.state.selectedFolder());
    EXPECT_EQ(f.state.selectedFolder()->kind, Kind::favourites);
    EXPECT_EQ(f.state.selectedFolder()->count, 0);
    EXPECT_FALSE(f.state.selectedModel());
    EXPECT_EQ(f.state.folderSubtitle(), "0 favourite models");

    // A model without a key changes nothing.
    f.state.setStatusText("unchanged");
    f.state.updateFavourites({makeModel(" ")});
    EXPECT_EQ(f.state.statusText(), "unchanged");
}

TEST(AppStateDerived, favouriteKeysFollowTheLibraryInUse)
{
    Fixture f;
    const ModelItem model = makeModel("7");
    EXPECT_EQ(f.state.favouriteKey(model), "local|7");
    f.state.settings().setUseRemoteLibrary(true);
    f.state.settings().setRemoteServerUrl("Printer-Host/lib/");
    EXPECT_TRUE(f.state.isRemoteLibraryActive());
    // The address is put in lower case, loses its closing slash and has the inner one escaped:
    // Printer-Host/lib/ becomes printer-host%2Flib.
    EXPECT_EQ(f.state.favouriteKey(model), "remote|printer-host%2Flib|7");
    EXPECT_EQ(f.state.busyDetail(), "Connecting to Brimwell Server and loading folders, models, and thumbnails.");
    // A watched origin wins over the remote library, and the key uses the origin's id 12 in place
    // of the model's own 7.
    f.state.watchFolderModels.insert("7", {"shop", "12"});
    EXPECT_EQ(f.state.favouriteKey(model), "watched|shop|12");

    // Favourites of the local library do not show under the remote one.
    f.state.watchFolderModels.clear();
    f.state.setFavouriteModelKeys({"local|7"});
    f.state.setModels({model});
    EXPECT_FALSE(f.state.isFavourite(model));
    // A blank address switches the remote library off even though setUseRemoteLibrary was given
    // true, so the key is local|7 again.
    f.state.settings().setRemoteServerUrl("  ");
    EXPECT_TRUE(f.state.isFavourite(model));
}

TEST(AppStateDerived, favouriteToggleIsLogged)
{
    QJsonObject settings;
    settings.insert("diagnosticMode", true);
    // Written before the fixture creates its AppState, so the diagnostic setting is in place from
    // the start.
    writeFile(derivedSettingsPath(), QJsonDocument(settings).toJson());
    QStringList lines;
    setConsoleSink([&](const QString& line) { lines << line; });
    {
        Fixture f;
        f.state.updateFavourites({library().at(0), library().at(1)});
    }
    // The sink refers to lines, so it is removed before lines goes out of scope; the inner block
    // has ended the AppState by then.
    setConsoleSink(nullptr);
    // value(0) gives an empty string when no line matches, so a missing log line fails the
    // comparison without reading past the list.
    EXPECT_EQ(lines.filter("favourites").value(0),
              "Brimwell favourites: updated action=add requested=2 changed=2 total=2 remote=false");
}
