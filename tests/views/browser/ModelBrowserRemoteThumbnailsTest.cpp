// The browser over a remote library whose thumbnails are kept on disk: a
// picture whose file is gone when its tile is shown comes back from the
// server.

#include "views/ViewFixtures.h"

#include "app/state/SessionFixtures.h"
#include "services/library/ThumbnailImageCache.h"
#include "support/FakeLibraryServer.h"
#include "support/PictureBytes.h"
#include "support/TaskWait.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/browser/ModelTileView.h"
#include "views/thumbnails/ThumbnailLoader.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brimwell;

// Runs in two stages: the library loads until every picture is a file on disk, then the cache is
// emptied and a browser is opened over it. The server's request count tells how many pictures were
// fetched again.
TEST(ModelBrowserRemoteThumbnails, APictureClearedFromTheCacheIsFetchedAgainWhenShown)
{
    // Pictures left in memory by an earlier test could fill the tiles without a fetch, so the test
    // starts from an empty cache.
    clearThumbnailImageCache();
    test::FakeLibraryServer server;
    // Far more models than fit on screen, so that fetching only the visible ones gives a count
    // clearly below 60.
    constexpr int count = 60;
    for (int i = 0; i < count; ++i) {
        test::FakeLibraryServer::Model model =
            test::FakeLibraryServer::model(QString::number(i), QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0')));
        model.summary.insert(QStringLiteral("hasThumbnail"), true);
        // Red runs from 40 to 99 and makes each picture different, while green stays at 200 so
        // that one check fits whichever tile is sampled.
        model.thumbnail = test::pngPicture(64, 48, qRgb(40 + i, 200, 40));
        server.addModel(model);
    }
    test::writeSessionSettings({{"useRemoteLibrary", true}, {"remoteServerUrl", server.address()}});

    AppState state;
    state.setIsOnboardingVisible(false);
    state.remoteServerClient().setMaxThumbnailTotalBytes(0); // every picture is kept on disk
    test::waitForTask(state.refreshLibrary(true, true));
    ASSERT_EQ(state.models().size(), count);
    // Counts the models whose stored thumbnail names a file that exists now. It reaches 60 after
    // loading and drops to 0 once the cache is cleared.
    const auto onDisk = [&state] {
        return std::count_if(state.models().cbegin(), state.models().cend(), [](const ModelItem& model) {
            return model.unreadThumbnail && QFileInfo::exists(model.unreadThumbnail->cacheFilePath);
        });
    };
    QDeadlineTimer loading(20000);
    while (onDisk() < count && !loading.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(onDisk(), count);

    // The user clears the image cache: the files the models name are gone.
    state.clearImageCache();
    ASSERT_EQ(state.statusText(), QStringLiteral("Image cache cleared"));
    ASSERT_EQ(onDisk(), 0);
    // Taken before the view exists, so the difference at the end holds only what was requested
    // from here on.
    const qsizetype fetchedBefore = server.requests(QStringLiteral("/api/model/thumbnail")).size();

    // Then the browser shows the library: its tiles get their pictures back.
    test::ActionRecorder recorder;
    ModelBrowserView view(state, recorder.actions());
    view.resize(1000, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ModelGridView* grid = view.grid();
    // Brings rows and layout up to date, draws the viewport into an image and returns the green
    // value 6 pixels above the lower edge of the fourth tile's picture. The point is scaled by the
    // pixel ratio because the image is in device pixels.
    const auto shownGreen = [&] {
        view.refreshNow();
        grid->doItemsLayout();
        QCoreApplication::processEvents();
        const QImage picture = grid->viewport()->grab().toImage();
        // (Not the selected model's tile: its detail brings its thumbnail along.)
        const QRectF slot = ModelTileView::thumbnailRect(QRectF(grid->visualRect(grid->rows().index(3))), state.viewMode());
        return picture.pixelColor(QPointF(slot.center().x(), slot.bottom() - 6).toPoint() * picture.devicePixelRatio()).green();
    };
    QDeadlineTimer showing(20000);
    // Each round lets replies and decodes arrive and samples again, until green is within 6 of 200
    // or 20 seconds have passed.
    while (std::abs(shownGreen() - 200) > 6 && !showing.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        grid->thumbnails().waitUntilIdle(200);
    }
    // The fourth tile proves something only if its model is not the selected one, so that is
    // checked before the colour.
    ASSERT_TRUE(state.selectedModel().has_value());
    ASSERT_NE(grid->rows().modelAt(3).id, state.selectedModel()->id);
    EXPECT_NEAR(shownGreen(), 200, 6) << "the tile shows its picture, not the placeholder";

    const qsizetype fetchedAgain = server.requests(QStringLiteral("/api/model/thumbnail")).size() - fetchedBefore;
    EXPECT_GE(fetchedAgain, 1);
    EXPECT_LT(fetchedAgain, count) << "only the tiles on screen are fetched again";
    EXPECT_GE(onDisk(), 1) << "and kept on disk again";
}
