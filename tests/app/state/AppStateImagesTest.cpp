/*
 * Fills a library database with gallery images for two models and lets an AppState without a
 * substitute loader select one, to show that only that model's images arrive and the first becomes
 * the carousel image.
 */
#include "app/state/AppState.h"
#include "services/library/AppSettings.h"
#include "support/LibraryFixture.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(AppStateImages, SelectingALibraryModelLoadsItsGalleryFromTheLibraryDatabase)
{
    test::LibraryFixture library;
    library.addModel("m1");
    // img-b goes in first, yet AAAA, added with 0, is expected ahead of BBBB, added with 1.
    library.addImage("img-b", "m1", "BBBB", 1, QString("Side"));
    library.addImage("img-a", "m1", "AAAA", 0);
    library.addImage("other", "m2", "CCCC", 0);

    AppState state;
    state.settings().setLibraryFolderPath(library.root());
    ModelItem model;
    model.id = "m1";
    model.title = "Gear";
    state.setModels({model});
    state.selectModel(model);

    QTRY_COMPARE_WITH_TIMEOUT(state.selectedModelExtraImages().size(), 2, 5000);
    EXPECT_EQ(state.selectedModelExtraImages()[0].imageBase64, "AAAA");
    EXPECT_EQ(state.selectedModelExtraImages()[1].caption, "Side");
    EXPECT_EQ(state.selectedCarouselImageID(), QString("img-a"));
}
