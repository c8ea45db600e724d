/*
 * Paints grid tiles into images through the tile delegate of a shown browser and judges them by
 * their pixels and by the time a paint takes. A test fills an AppState, showBrowser builds the
 * browser on it, and drawTile paints row 0. Thumbnails arrive late: the first paint asks for one,
 * waitUntilIdle lets the work finish, and a later paint shows it, so each pixel check on a picture
 * follows that order. The thumbnail image cache outlives a single browser, so each test clears it
 * first. The last test drives ThumbnailLoader alone, without a browser.
 */
#include "views/ViewFixtures.h"

#include "services/library/LocalLibraryReader.h"
#include "services/library/ThumbnailImageCache.h"
#include "support/LibraryFixture.h"
#include "support/ProcessorTime.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/browser/ModelTileMetrics.h"
#include "views/browser/ModelTileView.h"
#include "views/thumbnails/ThumbnailLoader.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace brimwell;

namespace {

// A picture whose quarters have their own colours, so that where it sits and
// how it is cropped shows.
QString quarteredPicture()
{
    QImage image(120, 90, QImage::Format_RGB32);
    // Red fills the whole picture first and stays visible in the top left quarter, the one not
    // painted over below.
    image.fill(QColor(220, 40, 40));
    QPainter painter(&image);
    painter.fillRect(60, 0, 60, 45, QColor(40, 200, 60));
    painter.fillRect(0, 45, 60, 45, QColor(40, 70, 220));
    painter.fillRect(60, 45, 60, 45, QColor(230, 210, 40));
    // Painting has to be over before the image is saved, and the painter itself lives on to the
    // end of the function.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // BMP keeps the colours exactly, so the narrow margins in the pixel checks are not used up by
    // compression.
    image.save(&buffer, "BMP");
    return QString::fromLatin1(bytes.toBase64());
}

// Draws row 0 of the grid as a tile at (40, 40) on a dark ground, the
// painter shifted by `shift` (a shift off whole pixels keeps the tile from
// being copied from prepared pictures: it is drawn part by part).
QImage drawTile(ModelGridView& grid, qreal ratio, const QPointF& shift)
{
    // The image grows with the ratio, to 560 x 640 pixels at 2.0. With the ratio set on it, the
    // painter still works in logical units, so the same cell rectangle serves at each ratio.
    QImage image(QSize(280, 320) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(30, 28, 40));
    QPainter painter(&image);
    painter.translate(shift);
    QStyleOptionViewItem option;
    option.rect = QRect(40, 40, 190, 226);
    grid.tiles().paint(&painter, option, grid.rows().index(0));
    return image;
}

// Compares red, green and blue and leaves alpha out. Red (220, 40, 40) against green (40, 200, 60)
// differs by 180, 160 and 20, which gives 180.
int largestChannelDifference(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The browser of `state` shown at 600 x 500, its grid laid out.
struct ShownBrowser {
    // Declared before the view and so destroyed after it, which keeps the recorder alive for as
    // long as the view holds its actions.
    test::ActionRecorder recorder;
    std::unique_ptr<ModelBrowserView> view;
};

// Both parts are made in place on the heap, so the recorder does not move once its actions have
// been handed to the view. The view is built on `state`, which the caller has to keep alive longer
// than the result.
std::unique_ptr<ShownBrowser> showBrowser(AppState& state)
{
    auto shown = std::make_unique<ShownBrowser>();
    shown->view = std::make_unique<ModelBrowserView>(state, shown->recorder.actions());
    shown->view->resize(600, 500);
    shown->view->show();
    // A check that goes on after a failure, because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(shown->view.get()));
    shown->view->refreshNow();
    return shown;
}

} // namespace

TEST(ModelTileView, TilesCopiedFromPreparedPicturesLookAsTilesDrawnPartByPart)
{
    clearThumbnailImageCache();
    QList<ModelItem> models = test::sampleModels(1);
    models[0].fileType = QStringLiteral("STL");
    models[0].thumbnailImageBase64 = quarteredPicture();
    AppState state;
    state.setIsOnboardingVisible(false);
    state.setModels(models);
    const auto shown = showBrowser(state);
    ModelBrowserView& view = *shown->view;
    ModelGridView& grid = *view.grid();

    // Where `expected` is empty, the two ways of drawing have to agree with each other and the
    // colour itself is left open.
    struct Point {
        const char* what;
        QPointF at; // from the tile's top-left
        std::optional<QColor> expected;
    };
    // The picture takes 174 x 128 from (8, 8), so its quarters meet at (95, 72) and its edges are
    // at 182 and 136. That puts (186, 90) in the strip to its right, (60, 140) just below it, and
    // (95, 232) under the tile, which ends at 226.
    const QList<Point> points{
        {"picture, top left quarter", {51, 40}, QColor(220, 40, 40)},
        {"picture, top right quarter", {138, 40}, QColor(40, 200, 60)},
        {"picture, bottom left quarter", {51, 104}, QColor(40, 70, 220)},
        {"picture, bottom right quarter", {138, 118}, QColor(230, 210, 40)},
        {"tile background beside the picture", {186, 90}, std::nullopt},
        {"tile background under the texts", {100, 218}, std::nullopt},
        {"tile background between picture and title", {60, 140}, std::nullopt},
        {"shadow under the tile", {95, 232}, std::nullopt},
        {"file-type badge", {171, 24}, std::nullopt},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        drawTile(grid, ratio, {}); // asks for the prepared picture
        // Without the wait the next paint could come before the picture is ready, and the
        // comparison would be of tiles without it.
        ASSERT_TRUE(grid.thumbnails().waitUntilIdle());
        drawTile(grid, ratio, {0.5 / ratio, 0}); // the decoded picture, drawn part by part
        ASSERT_TRUE(grid.thumbnails().waitUntilIdle());
        // By now both the prepared and the decoded picture are there, so these two paints are the
        // ones compared. The shift is half a device pixel at either ratio: 0.5 / 2.0 is 0.25
        // logical units, or 0.5 pixels.
        const QImage copied = drawTile(grid, ratio, {});
        const QImage drawn = drawTile(grid, ratio, {0.5 / ratio, 0});
        for (const Point& point : points) {
            SCOPED_TRACE(point.what);
            // From tile to image to device pixels: (51, 40) becomes (91, 80), and at ratio 2.0
            // (182, 160).
            const QPoint pixel = ((QPointF(40, 40) + point.at) * ratio).toPoint();
            const QColor fromCopy = copied.pixelColor(pixel);
            const QColor fromParts = drawn.pixelColor(pixel);
            EXPECT_LE(largestChannelDifference(fromCopy, fromParts), 4)
                << fromCopy.name().toStdString() << " vs " << fromParts.name().toStdString();
            if (point.expected) {
                EXPECT_LE(largestChannelDifference(fromCopy, *point.expected), 4) << fromCopy.name().toStdString();
            }
        }
        // The corner of the picture is cut round: the tile's background shows there.
        EXPECT_GT(largestChannelDifference(copied.pixelColor((QPointF(48, 48) * ratio).toPoint()), QColor(220, 40, 40)), 60);
    }
}

TEST(ModelTileView, ATileReadsTheStoredThumbnailTheLoadLeftUnread)
{
    clearThumbnailImageCache();
    test::LibraryFixture library;
    // The values are SQL literals, which is why the title carries its own quotes.
    library.addModel("m1", {{"Title", "'Quartered'"}, {"ThumbnailImageBase64", test::sqlText(quarteredPicture())}});
    const LocalLibraryReader reader{QUrl::fromLocalFile(library.root()), std::nullopt, QString(), std::nullopt};
    const LibrarySnapshot snapshot = reader.readSnapshot();
    ASSERT_EQ(snapshot.models.size(), 1);
    // The reader has to leave the thumbnail unread, or the tile would have nothing to fetch and
    // the rest would prove nothing about reading it late.
    ASSERT_TRUE(snapshot.models.first().unreadThumbnail.has_value());
    AppState state;
    state.setIsOnboardingVisible(false);
    state.setModels(snapshot.models);
    const auto shown = showBrowser(state);
    ModelBrowserView& view = *shown->view;
    ModelGridView& grid = *view.grid();

    drawTile(grid, 1.0, {});
    ASSERT_TRUE(grid.thumbnails().waitUntilIdle());
    const QImage tile = drawTile(grid, 1.0, {});
    EXPECT_LE(largestChannelDifference(tile.pixelColor(QPoint(40 + 51, 40 + 40)), QColor(220, 40, 40)), 4);
    EXPECT_LE(largestChannelDifference(tile.pixelColor(QPoint(40 + 138, 40 + 118)), QColor(230, 210, 40)), 4);

    // Another stored thumbnail is another picture, not the one kept for the first.
    library.exec("UPDATE Models SET ThumbnailImageBase64 = " + test::sqlText(test::imageBase64(QColor(40, 70, 220), 120, 90, "BMP"))
                 + " WHERE Id = 'm1';");
    // The model's id is the same and the new picture is again a 120 x 90 BMP, so a picture kept by
    // id or by size would wrongly be shown again.
    state.setModels(reader.readSnapshot().models);
    view.refreshNow();
    drawTile(grid, 1.0, {});
    ASSERT_TRUE(grid.thumbnails().waitUntilIdle());
    const QImage changed = drawTile(grid, 1.0, {});
    // This point was yellow before. Yellow and blue are 190 apart in red, far beyond the margin of
    // 4.
    EXPECT_LE(largestChannelDifference(changed.pixelColor(QPoint(40 + 138, 40 + 118)), QColor(40, 70, 220)), 4);
}

TEST(ModelTileView, ATitleOfMegabytesIsDrawnAtOnceWithinItsOwnCell)
{
    clearThumbnailImageCache();
    // The first text is 12 * 600,000 = 7.2 million characters with a space to break at in every
    // few; the second is 7 million without a single one. Laying out either in full for each paint
    // would be slow in a different way.
    const QString words = QStringLiteral("Benchy boat ").repeated(600'000);
    const QString run = QStringLiteral("W").repeated(7'000'000);
    for (const QString& title : {words, run}) {
        SCOPED_TRACE(title.left(8).toStdString());
        QList<ModelItem> models = test::sampleModels(2);
        // Author and source are made as long as the title, since list rows show them too. The
        // second model stays ordinary and gives the time to compare with.
        models[0].title = title;
        models[0].author = title;
        models[0].source = title;
        AppState state;
        state.setIsOnboardingVisible(false);
        state.setModels(models);
        const auto shown = showBrowser(state);
        ModelGridView& grid = *shown->view->grid();
        for (const ViewMode mode : {ViewMode::large, ViewMode::compact, ViewMode::list}) {
            SCOPED_TRACE(int(mode));
            state.setViewMode(mode);
            shown->view->refreshNow();
            // List cannot use forMode, which gives it the size of a large tile; its cell is as
            // wide as the browser, 600, and 56 high.
            const QSizeF tile = mode == ViewMode::list ? QSizeF(600, 56) : ModelTileMetrics::forMode(mode).tileSize;
            const QRect cell(QPoint(40, 40), tile.toSize());
            // Finds the row by the model's id, because the grid's order need not be that of
            // `models`. The search has no end of its own, so the id has to be one the grid holds.
            const auto draw = [&](const QString& id) {
                int row = 0;
                while (grid.rows().modelAt(row).id != id) {
                    ++row;
                }
                // The image reaches about 300 pixels past the cell and starts out transparent, so
                // whatever is painted there can be found by its alpha.
                QImage image(cell.right() + 300, cell.bottom() + 100, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter painter(&image);
                QStyleOptionViewItem option;
                option.rect = cell;
                grid.tiles().paint(&painter, option, grid.rows().index(row));
                return image;
            };
            // The least of a few paints: a busy machine only ever adds to one.
            const auto cost = [&](const QString& id, qint64 within) {
                qint64 least = std::numeric_limits<qint64>::max();
                // Stops at the first paint that is quick enough. With a limit of 52, paints of 80
                // and 9 end after the second and give 9; with a limit of 0 all three run unless
                // one measures 0.
                for (int i = 0; i < 3 && least > within; ++i) {
                    // Counts the processor time of this thread, so work on other threads and time
                    // spent waiting stay out of it.
                    const qint64 start = test::processorMilliseconds(test::ProcessorClock::thread);
                    draw(id);
                    least = std::min(least, test::processorMilliseconds(test::ProcessorClock::thread) - start);
                }
                return least;
            };
            const qint64 ordinary = cost(models[1].id, 0);
            EXPECT_LT(cost(models[0].id, ordinary + 50), ordinary + 50) << "the window answers at once";

            // Nothing is drawn right of the cell beyond the tile's shadow.
            const QImage image = draw(models[0].id);
            // QRect's right() is the last column inside, so 1 is added: a large cell from 40 ends
            // at 229 and the search starts at 230 + 30 = 260. A list row gets 2 pixels of room
            // instead of 30.
            const int clear = cell.right() + 1 + (mode == ViewMode::list ? 2 : 30);
            int drawnOutside = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = clear; x < image.width(); ++x) {
                    drawnOutside += qAlpha(image.pixel(x, y)) != 0;
                }
            }
            EXPECT_EQ(drawnOutside, 0);
        }
    }
}

TEST(ThumbnailLoader, FinishesPicturesOffTheMainThreadOnceAndKeepsThem)
{
    clearThumbnailImageCache();
    ThumbnailLoader loader;
    // The count is atomic because `finish` runs on another thread. `finishingThread` is a plain
    // pointer, so it is read after waitUntilIdle.
    QAtomicInt finishes;
    QThread* finishingThread = nullptr;
    const ThumbnailLoader::Finish finish = [&](const QImage& decoded) {
        finishes.fetchAndAddRelaxed(1);
        finishingThread = QThread::currentThread();
        // The decoded picture is 64 x 48, so a result of 16 x 12 shows that the finished picture
        // is what comes back.
        return decoded.scaled(16, 12);
    };
    const QString picture = test::imageBase64(QColor(200, 30, 90), 64, 48, "BMP");

    // The first call has nothing to return yet and starts the work. The first key names the
    // finished picture and the second the picture it is made from.
    EXPECT_FALSE(loader.finishedImage("p|16x12", "p", picture, 224, finish).has_value());
    ASSERT_TRUE(loader.waitUntilIdle());
    const std::optional<QImage> finished = loader.finishedImage("p|16x12", "p", picture, 224, finish);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->size(), QSize(16, 12));
    EXPECT_EQ(finishes.loadRelaxed(), 1);
    EXPECT_NE(finishingThread, QThread::currentThread()) << "finishing runs off the main thread";
    EXPECT_EQ(loader.runningCount(), 0) << "a kept picture is not made again";

    // Text that is no picture is not finished, and not tried again.
    EXPECT_FALSE(loader.finishedImage("b|16x12", "b", "bm90IGFuIGltYWdl", 224, finish).has_value());
    ASSERT_TRUE(loader.waitUntilIdle());
    // The failure is noted under the second key, the picture's, and not under that of the finished
    // size.
    EXPECT_TRUE(loader.hasFailed("b"));
    EXPECT_FALSE(loader.finishedImage("b|16x12", "b", "bm90IGFuIGltYWdl", 224, finish).has_value());
    // Nothing runs and nothing waits right after the second request, so it was turned away without
    // a new attempt.
    EXPECT_EQ(loader.runningCount() + loader.waitingCount(), 0);
    // Still the one run from the good picture: `finish` was not called for text that could not be
    // decoded.
    EXPECT_EQ(finishes.loadRelaxed(), 1);
}
