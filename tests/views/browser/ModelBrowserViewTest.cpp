/*
 * Checks what the model browser shows for a given AppState and what clicks, keys, menus and drags
 * do to that state. BrowserFixture holds the state, a recorder and a shown view; its settle()
 * carries a change through the list model and the grid layout, after which positions, rows and
 * pixels can be read. Input goes the other way, from the grid into the state or, for outside
 * actions, into the recorder. The thumbnail tests share one image cache and its counters across
 * the process, so they clear the cache first and compare differences, not totals.
 */
#include "views/ViewFixtures.h"

#include "services/library/LocalLibraryReader.h"
#include "services/library/ThumbnailImageCache.h"
#include "support/LibraryFixture.h"
#include "support/WidgetGrab.h"
#include "views/browser/BrowserStateView.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/browser/ModelTileContextMenu.h"
#include "views/browser/ModelTileView.h"
#include "platform/ShownTextCut.h"
#include "views/thumbnails/ThumbnailLoader.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using test::ActionRecorder;

namespace {

// A browser over a controller holding `models`, shown at a fixed size.
struct BrowserFixture {
    // The default size gives several columns of tiles; the keyboard test passes a narrower one.
    // The state is filled before the view is built, so the first settle() already lays out the
    // models.
    explicit BrowserFixture(const QList<ModelItem>& models, QSize size = {1000, 720})
    {
        state.setIsOnboardingVisible(false);
        state.setModels(models);
        view = std::make_unique<ModelBrowserView>(state, recorder.actions());
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    // The order matters: waiting events are delivered first, then the rows are rebuilt from the
    // state, then the grid places them, and last the events caused by that layout run. Tile
    // positions read before this are those of the old rows.
    void settle()
    {
        QCoreApplication::processEvents();
        view->refreshNow();
        grid()->doItemsLayout();
        QCoreApplication::processEvents();
    }

    ModelGridView* grid() const { return view->grid(); }
    // The rectangle is in viewport coordinates, so it moves with the scroll bar and can be passed
    // directly to mouse events on the viewport.
    QRect itemRect(int row) const { return grid()->visualRect(grid()->rows().index(row)); }
    // A point on a tile's picture, clear of its marks.
    QPoint pictureCentre(int row) const
    {
        return ModelTileView::thumbnailRect(QRectF(itemRect(row)), state.viewMode()).center().toPoint();
    }
    // Clicks the middle of the tile's picture and settles, so the caller can compare state and
    // rows at once. The tile has to be scrolled into view for the click to reach it.
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, modifiers, pictureCentre(row));
        settle();
    }
    QStringList rowIDs() const
    {
        QStringList ids;
        for (int row = 0; row < grid()->rows().rowCount(); ++row) {
            ids.append(grid()->rows().modelAt(row).id);
        }
        return ids;
    }
    // The ticked models are kept in an unordered set. Sorting the IDs gives lists that compare
    // reliably, so this says nothing about the order in which they were ticked.
    QStringList selectedIDs() const
    {
        QStringList ids = state.selectedModelIDs().values();
        ids.sort();
        return ids;
    }
    // The selected model is separate from the ticked ones above: outside selection mode a click
    // changes this one and leaves the ticks empty.
    std::optional<QString> selectedID() const
    {
        return state.selectedModel() ? std::optional<QString>(state.selectedModel()->id) : std::nullopt;
    }

    // The view is declared last and therefore destroyed first, while the state and the recorder it
    // was built on still exist.
    AppState state;
    ActionRecorder recorder;
    std::unique_ptr<ModelBrowserView> view;
};

// Separators become "--", so comparing one list checks titles, order and grouping together.
QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    }
    return titles;
}

// Gives the first entry with exactly this text, or null. Tests use the null result too, to show
// that an entry is left out and not merely disabled.
QAction* menuAction(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

TEST(ModelBrowserView, CardsByStateInTheirOrder)
{
    struct Case {
        BrowserCardInput input;
        std::optional<BrowserCard> expected;
    };
    const BrowserCard loading{"Scanning library", "Scanning 4 folders", "shippingbox", true};
    // The conditions are tried in order. Loading wins even with models in view or another status
    // text; then comes an empty library, which shows the status text or, when that is empty, a
    // hint; then a filter that leaves nothing. With models in view and no loading there is no
    // card.
    const Case cases[] = {
        {{true, true, true, "", "Scanning library", "Scanning 4 folders"}, loading},
        {{true, false, false, "Oops", "Scanning library", "Scanning 4 folders"}, loading},
        {{false, false, false, "", "", ""},
         BrowserCard{"No models", "Choose a Brimwell library or import models to get started.", "cube", false}},
        {{false, false, false, "Library folder is missing", "", ""},
         BrowserCard{"No models", "Library folder is missing", "cube", false}},
        {{false, true, false, "Loaded", "", ""},
         BrowserCard{"No matching models", "Try a different folder, search, sort, or filter.",
                     "line.3.horizontal.decrease.circle", false}},
        {{false, true, true, "Loaded", "", ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(browserCard(c.input), c.expected) << c.input.statusText.toStdString();
    }
    // The large tiles are 190 wide with 14 between columns and rows, the compact ones 118 with 12
    // and 14. The layout test below measures the same steps on screen.
    EXPECT_EQ(browserGridColumns(ViewMode::large), (BrowserGridColumns{true, 190, 190, 14, 14}));
    EXPECT_EQ(browserGridColumns(ViewMode::compact), (BrowserGridColumns{true, 118, 118, 12, 14}));
    EXPECT_EQ(browserGridColumns(ViewMode::list), (BrowserGridColumns{false, 10, 0, 8, 0}));
}

TEST(BrowserStateView, AStatusLineNamingAHugeTitleReachesTheCardCut)
{
    BrowserStateView card;
    // Five characters repeated 1,400,000 times make a title of 7,000,000 characters. The title may
    // keep one line's worth and the subtitle four, each with one character more.
    const QString title = QStringLiteral("Boat ").repeated(1'400'000);
    card.setState(QStringLiteral("Marked ") + title, QStringLiteral("Marked %1 as printed").arg(title),
                  QStringLiteral("cube"), false);
    EXPECT_TRUE(card.title().startsWith(QStringLiteral("Marked Boat")));
    EXPECT_LE(card.title().size(), shownCharactersPerLine + 1);
    EXPECT_TRUE(card.subtitle().startsWith(QStringLiteral("Marked Boat")));
    EXPECT_LE(card.subtitle().size(), 4 * shownCharactersPerLine + 1);
}

TEST(ModelBrowserView, HeadingShowsAFolderNameWithMarkupLiterally)
{
    BrowserFixture f(test::sampleModels(3));
    LibraryFolder folder;
    folder.id = QStringLiteral("f1");
    folder.kind = LibraryFolder::Kind::folder;
    // A QLabel in its default mode takes text like this for rich text. It would then hide the tags
    // and draw "Huge" in a large font, so the label would be narrower and taller than the two size
    // checks allow.
    folder.name = QStringLiteral("<b>Bold</b> <font size=7>Huge</font>");
    folder.path = folder.name;
    f.state.setSelectedFolder(folder);
    f.settle();
    auto* title = f.view->findChild<QLabel*>(QStringLiteral("browserTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), folder.name);
    // Drawn as typed: as wide as the whole text with its tags, no taller than one line.
    const QFontMetrics metrics(title->font());
    EXPECT_GE(title->sizeHint().width(), metrics.horizontalAdvance(folder.name));
    EXPECT_LE(title->sizeHint().height(), metrics.height() + 4);
}

TEST(ModelBrowserView, LaysOutTilesAndRowsByViewMode)
{
    BrowserFixture f(test::sampleModels(12));
    EXPECT_FALSE(f.view->isShowingCard());
    EXPECT_EQ(f.view->headingTitle(), "Library");
    EXPECT_EQ(f.view->statusLine(), "12 models");
    EXPECT_EQ(f.rowIDs().size(), 12);

    struct Case {
        ViewMode mode;
        int columnStep, rowStep;
    };
    // Each step is a tile plus its gap: 190 + 14 = 204 across and 226 + 14 = 240 down for large
    // tiles, 118 + 12 = 130 and 142 + 14 = 156 for compact ones.
    for (const Case& c : {Case{ViewMode::large, 190 + 14, 226 + 14}, Case{ViewMode::compact, 118 + 12, 142 + 14}}) {
        f.state.setViewMode(c.mode);
        f.settle();
        const QRect first = f.itemRect(0);
        const QRect second = f.itemRect(1);
        EXPECT_EQ(second.left() - first.left(), c.columnStep) << int(c.mode);
        EXPECT_EQ(second.top(), first.top());
        // The number of columns is also the index of the first tile in the second row. A viewport
        // 980 wide would hold 980 / 204 = 4 large tiles, so tile 4 starts the next row. Twelve
        // models reach a second row in both modes.
        const int columns = (f.grid()->viewport()->width()) / c.columnStep;
        EXPECT_EQ(f.itemRect(columns).top() - first.top(), c.rowStep) << "the next row";
        EXPECT_FALSE(f.view->isShowingListHeader());
    }

    f.state.setViewMode(ViewMode::list);
    f.settle();
    EXPECT_TRUE(f.view->isShowingListHeader());
    EXPECT_EQ(f.itemRect(0).height(), 56);
    // QRect::bottom() is the last pixel inside the rectangle, so rows that touch differ by exactly
    // 1.
    EXPECT_EQ(f.itemRect(1).top(), f.itemRect(0).bottom() + 1) << "rows follow without spacing";
    EXPECT_GE(f.itemRect(0).width(), f.grid()->viewport()->width() - 1) << "one full-width column";

    f.state.setViewMode(ViewMode::large);
    f.settle();
    EXPECT_FALSE(f.view->isShowingListHeader());
    test::grabWidgetToPng(f.view.get(), "browser-large");
}

TEST(ModelBrowserView, HeadingAndListHeaderScrollWithTheRows)
{
    // With 200 models both modes have far more content than fits, so scrolling by 120 is possible
    // in each.
    BrowserFixture f(test::sampleModels(200));
    auto* heading = f.view->findChild<QWidget*>(QStringLiteral("browserHeading"));
    ASSERT_NE(heading, nullptr);
    for (const ViewMode mode : {ViewMode::large, ViewMode::list}) {
        SCOPED_TRACE(int(mode));
        f.state.setViewMode(mode);
        f.settle();
        QScrollBar* bar = f.grid()->verticalScrollBar();
        // Each mode starts from the top again, so the positions noted here are the unscrolled ones
        // that the later checks subtract 120 from.
        bar->setValue(0);
        f.settle();
        const QPoint headingTop = heading->mapTo(f.view.get(), QPoint(0, 0));
        const QRect firstRow = f.itemRect(0);
        EXPECT_EQ(heading->parentWidget(), f.grid()->viewport()) << "the heading lies inside the scrolled area";
        EXPECT_GT(firstRow.top(), heading->geometry().bottom()) << "the rows start below the heading";
        EXPECT_EQ(heading->isVisible(), true);

        bar->setValue(120);
        f.settle();
        EXPECT_EQ(heading->mapTo(f.view.get(), QPoint(0, 0)).y(), headingTop.y() - 120) << "nothing is pinned";
        EXPECT_EQ(f.itemRect(0).top(), firstRow.top() - 120);
        // The last row can be scrolled fully into view, with the padding below it.
        bar->setValue(bar->maximum());
        f.settle();
        const int last = f.grid()->rows().rowCount() - 1;
        EXPECT_LE(f.itemRect(last).bottom(), f.grid()->viewport()->height());
        // Finding a row from a point has to agree with the drawn rectangles at the far end of the
        // scroll range too, where an offset left by the heading would show up.
        EXPECT_EQ(f.grid()->rowAt(f.itemRect(last).center()), last) << "clicks find the rows where they are drawn";
    }
}

TEST(ModelBrowserView, ListRowsCarryTheFileTypeBadgeOnTheirThumbnail)
{
    clearThumbnailImageCache();
    QList<ModelItem> models = test::sampleModels(2);
    models[0].fileType = QStringLiteral("STL");
    models[1].fileType = QStringLiteral("GCODE");
    for (ModelItem& model : models) {
        // Both models get the same green picture, so a dark pixel near the top corner can only
        // come from the badge drawn over it.
        model.thumbnailImageBase64 = test::imageBase64(QColor(40, 200, 60), 108, 80, "PNG");
    }
    BrowserFixture f(models);
    f.state.setViewMode(ViewMode::list);
    f.settle();
    // The decode has to finish before the repaint: waiting makes the picture available, and the
    // settle() after it lets the row draw it.
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    f.settle();
    const QImage picture = f.grid()->viewport()->grab().toImage();
    // Takes a point in the widget's own units and scales it to the device pixels of the grabbed
    // image, so the offsets below hold on any screen density.
    const auto shown = [&picture](const QPointF& at) {
        return picture.pixelColor((at * picture.devicePixelRatio()).toPoint());
    };
    for (int row : {0, 1}) {
        SCOPED_TRACE(models[row].fileType.toStdString());
        const QRectF thumbnail = ModelTileView::thumbnailRect(QRectF(f.itemRect(row)), ViewMode::list);
        // The badge's dark ground at the thumbnail's top trailing corner, 8 in from its edges.
        const QColor badge = shown(thumbnail.topRight() + QPointF(-10, 10));
        EXPECT_LT(badge.green(), 120) << badge.name().toStdString();
        // The picture shows below it.
        const QColor below = shown(thumbnail.bottomLeft() + QPointF(12, -5));
        EXPECT_NEAR(below.green(), 200, 8) << below.name().toStdString();
        EXPECT_NEAR(below.red(), 40, 8) << below.name().toStdString();
        // Nothing of a badge sticks out of the thumbnail, on either side.
        const QColor ground = shown(thumbnail.bottomRight() + QPointF(3, -3));
        for (const QPointF& outside : {thumbnail.topRight() + QPointF(3, 12), thumbnail.topLeft() + QPointF(-3, 12)}) {
            EXPECT_LT(qAbs(shown(outside).lightness() - ground.lightness()), 12);
        }
    }
}

TEST(ModelBrowserView, ADraggedTileIsASmallSeeThroughPictureBesideThePointer)
{
    QList<ModelItem> models = test::sampleModels(3);
    for (const ViewMode mode : {ViewMode::large, ViewMode::list}) {
        SCOPED_TRACE(int(mode));
        BrowserFixture f(models);
        f.state.setViewMode(mode);
        f.settle();
        const QPixmap picture = f.grid()->dragPictureForRow(1);
        // The limit of 120 is in logical units, so the size is read without the pixel ratio. The
        // pixel loops below run over the device pixels of the image.
        const QSizeF size = picture.deviceIndependentSize();
        EXPECT_LE(size.width(), 120);
        EXPECT_LE(size.height(), 120);
        const QImage image = picture.toImage();
        const qreal ratio = picture.devicePixelRatio();
        // The pointer (the top-left corner) is clear of the picture...
        EXPECT_EQ(qAlpha(image.pixel(QPoint(4, 4) * ratio)), 0);
        // ...and the picture lets what is under it show through.
        int opaque = 0;
        // Counts what is drawn at all and what is nearly solid, above 230 of 255. The first count
        // guards the second: an empty picture would have no solid pixels either.
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                drawn += alpha > 0;
                opaque += alpha > 230;
            }
        }
        EXPECT_GT(drawn, 200);
        EXPECT_EQ(opaque, 0);
    }
}

TEST(ModelBrowserView, ShowsTheStateCardsUnderTheirConditions)
{
    BrowserFixture f({});
    EXPECT_TRUE(f.view->isShowingCard());
    EXPECT_EQ(f.view->stateCard()->title(), "No models");
    EXPECT_EQ(f.view->statusLine(), "No models loaded") << "the status bar stays under every card";

    f.state.setModels(test::sampleModels(3));
    f.settle();
    EXPECT_FALSE(f.view->isShowingCard());

    // The library still has its three models, so this is a filter without matches and not an empty
    // library. The status line keeps counting against the whole.
    f.state.setSearchText("nothing like this");
    f.settle();
    EXPECT_TRUE(f.view->isShowingCard());
    EXPECT_EQ(f.view->stateCard()->title(), "No matching models");
    EXPECT_EQ(f.view->statusLine(), "0 of 3 models shown");

    // Loading begins while the search still matches nothing. The loading card has to win, and its
    // title is the text of the running operation.
    f.state.setOperationStatusText("Scanning library");
    f.state.setIsLoadingLibrary(true);
    f.settle();
    EXPECT_EQ(f.view->stateCard()->title(), "Scanning library");
    EXPECT_TRUE(f.view->stateCard()->isLoading());
    test::grabWidgetToPng(f.view.get(), "browser-loading");

    f.state.setIsLoadingLibrary(false);
    f.state.setSearchText("");
    f.settle();
    EXPECT_FALSE(f.view->isShowingCard()) << "the loading card gives way to the loaded models";
}

TEST(ModelBrowserView, ClicksSelectAndTickWithoutLookingAtModifiers)
{
    BrowserFixture f(test::sampleModels(6));
    // The clicks outside selection mode run first: each one moves the selection, with or without
    // Ctrl, and none of them ticks a tile or reaches the recorder.
    f.click(2);
    EXPECT_EQ(f.selectedID(), "m03");
    f.click(4, Qt::ControlModifier);
    EXPECT_EQ(f.selectedID(), "m05") << "Ctrl-click is a plain click";
    EXPECT_TRUE(f.state.selectedModelIDs().isEmpty());
    f.click(1);
    f.click(1);
    EXPECT_EQ(f.selectedID(), "m02") << "a second click opens nothing";
    EXPECT_TRUE(f.recorder.calls.isEmpty());

    // A click in the gap between tiles hits nothing.
    const QRect first = f.itemRect(0);
    // Large tiles are 190 wide with a gap of 14, so 190 + 7 from the left edge is the middle of
    // the gap. The selection has to stay where it was.
    QTest::mouseClick(f.grid()->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 190 + 7, first.top() + 50));
    EXPECT_EQ(f.selectedID(), "m02");

    // Switching the mode on ticks the model that is selected at that moment, here m02, so the
    // later clicks add to it.
    f.state.toggleSelectionMode();
    f.settle();
    EXPECT_EQ(f.selectedIDs(), QStringList{"m02"});
    f.click(0);
    // Shift does not extend a range: from the first tile to the fourth it ticks m04 alone, and m03
    // between them stays unticked.
    f.click(3, Qt::ShiftModifier);
    EXPECT_EQ(f.selectedIDs(), (QStringList{"m01", "m02", "m04"}));
    EXPECT_EQ(f.selectedID(), "m04");
    f.click(0);
    EXPECT_EQ(f.selectedIDs(), (QStringList{"m02", "m04"})) << "a click on a ticked tile unticks it";
    EXPECT_EQ(f.selectedID(), "m04") << "without changing the selected model";
    EXPECT_EQ(f.view->statusLine(), "2 selected");
    test::grabWidgetToPng(f.view.get(), "browser-selection-mode");
}

TEST(ModelBrowserView, KeysMoveTheSelectionThroughTheGridAndReturnPreviews)
{
    BrowserFixture f(test::sampleModels(12), {700, 720});
    // Counts the tiles that share the top edge of the first one. The result depends on the width
    // of the view, so the expected rows below are built from it and not written as fixed numbers.
    int columns = 1;
    while (columns < 12 && f.itemRect(columns).top() == f.itemRect(0).top()) {
        ++columns;
    }
    // More than one column is needed for the sideways moves and more than one row for the moves up
    // and down.
    ASSERT_GT(columns, 1);
    ASSERT_LT(columns, 12);
    // Activates the window and waits for the grid to have focus before each key. A failing ASSERT
    // in here leaves only this lambda, not the test.
    auto press = [&f](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QApplication::setActiveWindow(f.view.get());
        f.grid()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&f] { return f.grid()->hasFocus(); }, 10000));
        QTest::keyClick(f.grid(), key, modifiers);
    };
    auto id = [](int row) { return QStringLiteral("m%1").arg(row + 1, 2, 10, QLatin1Char('0')); };
    struct Step {
        Qt::Key key;
        int row;
    };
    // With nothing selected the first key selects the first row.
    const Step steps[] = {
        {Qt::Key_Right, 0}, {Qt::Key_Right, 1},        {Qt::Key_Down, 1 + columns}, {Qt::Key_Left, columns},
        {Qt::Key_Up, 0},    {Qt::Key_End, 11},         {Qt::Key_Home, 0},           {Qt::Key_PageDown, -1},
    };
    for (const Step& step : steps) {
        press(step.key);
        if (step.row >= 0) {
            EXPECT_EQ(f.selectedID(), id(step.row)) << "key " << step.key;
        } else {
            EXPECT_NE(f.selectedID(), id(0)) << "Page Down leaves the first row";
        }
    }
    press(Qt::Key_Home);
    press(Qt::Key_Return);
    EXPECT_EQ(f.recorder.calls, QStringList{"previewModel m01"});
    EXPECT_TRUE(f.state.selectedModelIDs().isEmpty()) << "moves tick nothing outside selection mode";

    // In selection mode Shift ticks the rows it reaches, as clicks there would.
    f.state.toggleSelectionMode();
    // The selected m01 was ticked on entering the mode. Two Shift moves then tick m02 and m03, and
    // the plain move afterwards selects m04 without ticking it.
    press(Qt::Key_Right, Qt::ShiftModifier);
    press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.selectedIDs(), (QStringList{"m01", "m02", "m03"}));
    press(Qt::Key_Right);
    EXPECT_EQ(f.selectedID(), "m04");
    EXPECT_EQ(f.selectedIDs(), (QStringList{"m01", "m02", "m03"})) << "a plain move ticks nothing";
}

TEST(ModelBrowserView, ScreenReadersHearEachTileWithItsPaintedControls)
{
    QList<ModelItem> models = test::sampleModels(3);
    models[1].printedStatus = ModelItem::PrintedStatus::toPrint;
    BrowserFixture f(models);
    f.state.updateFavourites({f.state.models().at(2)});
    // Looks the tile up as a direct child of the grid's accessible object, with the row as its
    // index. Qt keeps these interfaces in its own cache, so the pointers are not deleted here.
    auto cell = [&f](int row) -> QAccessibleInterface* {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.grid());
        return list ? list->child(row) : nullptr;
    };
    struct Case {
        bool markers;
        int row;
        const char* name;
        const char* description;
    };
    // A description lists the favourite mark first and the print status second, joined by a full
    // stop. The status part depends on the markers being shown: the same third tile says only
    // "Favourite" without them and adds "Unmarked" with them.
    const Case cases[] = {
        {false, 0, "Model 01", ""},
        {false, 2, "Model 03", "Favourite"},
        {true, 1, "Model 02", "Print status, To Print. Changes the model's print status"},
        {true, 2, "Model 03", "Favourite. Print status, Unmarked. Changes the model's print status"},
    };
    for (const Case& c : cases) {
        f.state.setShowPrintedStatusMarkers(c.markers);
        f.settle();
        QAccessibleInterface* tile = cell(c.row);
        ASSERT_NE(tile, nullptr) << c.row;
        EXPECT_EQ(tile->text(QAccessible::Name), c.name);
        EXPECT_EQ(tile->text(QAccessible::Description), c.description) << c.row << " markers " << c.markers;
    }
}

TEST(ModelBrowserView, ContextMenuEntriesAndWhatTheyCall)
{
    QList<ModelItem> models = test::sampleModels(6);
    models[5].fileType = "zip";
    models[5].isPackage = false; // a plain zip archive: no slicer
    ModelItem blender = test::makeModel("m07", "Scene");
    blender.fileType = "blend";
    blender.fileName = "Scene.blend";
    ModelItem watched = test::makeModel("watched:abc:1", "Watched part");
    models << blender << watched;
    BrowserFixture f(models);
    const QStringList expected{"Edit Metadata", "Batch Edit Metadata", "Open File", "Open Containing Folder",
                               "Send to Slicer", "--", "Add to Favourites", "Add to Collection",
                               "Remove from Collection", "Delete"};

    // The caller owns the menu that comes back, here and in the other menu tests, so it goes into
    // a unique_ptr.
    std::unique_ptr<QMenu> menu(f.grid()->contextMenuForRow(0));
    EXPECT_EQ(menuTitles(menu.get()), expected);
    EXPECT_FALSE(menuAction(menu.get(), "Batch Edit Metadata")->isEnabled()) << "outside selection mode";
    EXPECT_FALSE(menuAction(menu.get(), "Add to Collection")->isEnabled());
    EXPECT_FALSE(menuAction(menu.get(), "Remove from Collection")->isEnabled());
    EXPECT_TRUE(menuAction(menu.get(), "Delete")->isEnabled());

    // Triggering the entry records the call and selects m01. That selection matters further down,
    // where it becomes the first ticked model.
    menuAction(menu.get(), "Edit Metadata")->trigger();
    EXPECT_EQ(f.recorder.calls, QStringList{"editMetadata m01"});
    EXPECT_EQ(f.selectedID(), "m01") << "the clicked model is selected first";

    // Send to Slicer by type: stl, 3MF, STEP, gcode yes; a model-pack zip yes;
    // a plain zip and a Blender file no.
    struct Slicer {
        int row;
        bool offered;
    };
    for (const Slicer& s : {Slicer{0, true}, Slicer{1, true}, Slicer{2, true}, Slicer{3, true}, Slicer{5, false},
                            Slicer{6, false}}) {
        std::unique_ptr<QMenu> m(f.grid()->contextMenuForRow(s.row));
        // An unsuitable file type removes the entry entirely, so the test looks for its presence
        // and not for its enabled state.
        EXPECT_EQ(menuAction(m.get(), "Send to Slicer") != nullptr, s.offered) << f.grid()->rows().modelAt(s.row).id.toStdString();
    }
    ModelItem pack = test::makeModel("p1", "Pack");
    pack.fileType = "zip";
    pack.isPackage = true;
    EXPECT_TRUE(offersSendToSlicer(pack));
    // The "::" in the path marks a file inside an archive. For such a file the package flag no
    // longer counts, and a plain zip type is not offered.
    pack.relativePath = "Outer.zip::inner/pack.zip";
    EXPECT_FALSE(offersSendToSlicer(pack)) << "a pack inside an archive goes by its type only";

    // A watched-folder model cannot be edited or deleted.
    std::unique_ptr<QMenu> watchedMenu(f.grid()->contextMenuForRow(f.grid()->rows().rowOfModel("watched:abc:1")));
    EXPECT_FALSE(menuAction(watchedMenu.get(), "Edit Metadata")->isEnabled());
    EXPECT_FALSE(menuAction(watchedMenu.get(), "Delete")->isEnabled());
    EXPECT_TRUE(menuAction(watchedMenu.get(), "Open File")->isEnabled());

    // In selection mode a right-click on an unticked tile acts on the ticked
    // models plus that tile.
    f.state.toggleSelectionMode();
    f.click(1);
    f.click(2);
    std::unique_ptr<QMenu> multi(f.grid()->contextMenuForRow(3));
    EXPECT_TRUE(menuAction(multi.get(), "Batch Edit Metadata")->isEnabled());
    menuAction(multi.get(), "Delete")->trigger();
    EXPECT_EQ(f.recorder.calls.last(), "deleteSelectedModels");
    EXPECT_EQ(f.selectedIDs(), (QStringList{"m01", "m02", "m03", "m04"}));
    EXPECT_EQ(f.selectedID(), "m04");
}

TEST(ModelBrowserView, FavouritesEntryFollowsTheModelsItActsOn)
{
    BrowserFixture f(test::sampleModels(4));
    std::unique_ptr<QMenu> menu(f.grid()->contextMenuForRow(0));
    QAction* add = menuAction(menu.get(), "Add to Favourites");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->icon().isNull(), false);
    add->trigger();
    EXPECT_TRUE(f.state.isFavourite(f.state.models().at(0)));
    EXPECT_EQ(f.state.statusText(), "Model 01 added to Favourites");

    // A menu keeps the entries it was built with, so the changed favourite shows only in a newly
    // built one.
    std::unique_ptr<QMenu> again(f.grid()->contextMenuForRow(0));
    EXPECT_NE(menuAction(again.get(), "Remove from Favourites"), nullptr);

    // In selection mode with a non-favourite ticked, the favourite tile offers
    // "Add to Favourites" while its own symbol says it is one.
    f.state.toggleSelectionMode();
    f.click(1);
    // Asks for the entries directly, without a QMenu, because the symbol name can be read from
    // them and not from a finished icon. The title follows every model acted on, m02 being no
    // favourite yet, while the symbol follows the clicked tile alone.
    const QList<TileMenuEntry> entries
        = modelTileContextMenuItems(f.state, f.recorder.actions(), f.state.models().at(0));
    const auto favourite = std::find_if(entries.cbegin(), entries.cend(),
                                        [](const TileMenuEntry& e) { return e.title.contains("Favourites"); });
    ASSERT_NE(favourite, entries.cend());
    EXPECT_EQ(favourite->title, "Add to Favourites");
    EXPECT_EQ(favourite->symbol, "star.slash");
    favourite->action();
    EXPECT_TRUE(f.state.isFavourite(f.state.models().at(1)));
    EXPECT_EQ(f.state.statusText(), "2 models added to Favourites");
}

TEST(ModelBrowserView, ActionsTheControllerLacksAreOfferedDisabled)
{
    AppState state;
    state.setModels(test::sampleModels(2));
    // Every action is left empty and the view is never shown; refreshNow() alone fills the rows
    // that the menu needs. The favourites entry stays enabled because that change goes through the
    // state and needs no outside action.
    ModelBrowserView view(state, BrowserActions{});
    view.refreshNow();
    std::unique_ptr<QMenu> menu(view.grid()->contextMenuForRow(0));
    for (const char* title : {"Edit Metadata", "Open File", "Open Containing Folder", "Send to Slicer", "Delete"}) {
        ASSERT_NE(menuAction(menu.get(), title), nullptr) << title;
        EXPECT_FALSE(menuAction(menu.get(), title)->isEnabled()) << title;
    }
    EXPECT_TRUE(menuAction(menu.get(), "Add to Favourites")->isEnabled());
}

TEST(ModelBrowserView, DragsCarryModelIDs)
{
    QList<ModelItem> models = test::sampleModels(5);
    models.append(test::makeModel("watched:x:1", "Watched"));
    BrowserFixture f(models);
    // Builds the drag data for a row and checks on the way that the private type and plain text
    // carry the same bytes. A watched model gives an empty payload when dragged alone.
    auto payload = [&](int row) {
        std::unique_ptr<QMimeData> data(f.grid()->dragDataForRow(row));
        EXPECT_EQ(data->data(modelIDMimeType), data->data("text/plain"));
        return QString::fromUtf8(data->data(modelIDMimeType));
    };
    EXPECT_EQ(payload(2), "m03");
    EXPECT_EQ(payload(f.grid()->rows().rowOfModel("watched:x:1")), "");

    f.state.toggleSelectionMode();
    // The tiles are ticked as 3, 0, 1 on purpose, so that a payload in ticking order would differ
    // from the expected library order.
    for (int row : {3, 0, 1}) {
        f.click(row);
    }
    f.click(f.grid()->rows().rowOfModel("watched:x:1"));
    EXPECT_EQ(payload(3), "m01\nm02\nm04") << "ticked models in library order, watched ones left out";
    EXPECT_EQ(payload(4), "m05") << "an unticked tile carries itself";
}

TEST(ModelBrowserView, PrintStatusMarkerCyclesThroughTheController)
{
    BrowserFixture f(test::sampleModels(3));
    // The marker's place can be asked for even while markers are off. The click there then lands
    // on the tile itself and selects m02.
    const QPoint marker = f.grid()->printStatusControlRect(1).center();

    QTest::mouseClick(f.grid()->viewport(), Qt::LeftButton, {}, marker);
    f.settle();
    EXPECT_TRUE(f.recorder.calls.isEmpty()) << "no marker while markers are off";
    EXPECT_EQ(f.selectedID(), "m02");

    f.state.setShowPrintedStatusMarkers(true);
    f.settle();
    // The click goes to the first tile while m02 is selected. If the marker passed the click on to
    // its tile, the selection would move to m01.
    QTest::mouseClick(f.grid()->viewport(), Qt::LeftButton, {}, f.grid()->printStatusControlRect(0).center());
    f.settle();
    EXPECT_EQ(f.recorder.calls, QStringList{"cyclePrintedStatus m01"});
    EXPECT_EQ(f.selectedID(), "m02") << "the marker does not select";

    // While an ID is in this set its marker takes no clicks, so the number of recorded calls stays
    // at 1.
    f.state.setUpdatingPrintedStatusModelIDs({"m01"});
    QTest::mouseClick(f.grid()->viewport(), Qt::LeftButton, {}, f.grid()->printStatusControlRect(0).center());
    f.settle();
    EXPECT_EQ(f.recorder.calls.size(), 1) << "disabled while its change is stored";

    // The marker shows the model's status as the controller publishes it.
    QList<ModelItem> changed = f.state.models();
    changed[2] = changed[2].withPrintedStatus(ModelItem::PrintedStatus::toPrint);
    f.state.setModels(changed);
    f.settle();
    const QImage picture = f.grid()->viewport()->grab().toImage();
    // Sampled 3 pixels in from the marker's corner, to read its ground colour and not the symbol
    // in the middle.
    const QColor face = picture.pixelColor(f.grid()->printStatusControlRect(2).topLeft() + QPoint(3, 3));
    EXPECT_NEAR(face.red(), 255, 6);
    EXPECT_NEAR(face.green(), 180, 6);
    EXPECT_NEAR(face.blue(), 92, 6);

    f.state.toggleSelectionMode();
    f.settle();
    QTest::mouseClick(f.grid()->viewport(), Qt::LeftButton, {}, f.grid()->printStatusControlRect(2).center());
    f.settle();
    EXPECT_EQ(f.recorder.calls.size(), 1) << "no marker in selection mode: the click ticks";
    EXPECT_TRUE(f.state.selectedModelIDs().contains("m03"));
}

TEST(ModelBrowserView, EveryVisibleTileGetsItsPictureWithoutFurtherInput)
{
    // Far more tiles on screen than decodes run at once; each decode finishes
    // on its own and repaints only its own tile. Those small paints must not
    // cancel the pictures the other visible tiles still wait for.
    for (const ViewMode mode : {ViewMode::compact, ViewMode::list, ViewMode::large}) {
        SCOPED_TRACE(int(mode));
        clearThumbnailImageCache();
        QList<ModelItem> models = test::sampleModels(120);
        // Red runs from 20 to 139, so each model needs a decode of its own, while green stays at
        // 200 and can be checked on any tile.
        for (int i = 0; i < models.size(); ++i) {
            models[i].thumbnailImageBase64 = test::imageBase64(QColor(20 + i, 200, 40), 320, 240, "PNG");
        }
        // Built by hand and not with BrowserFixture, because its settle() would refresh and lay
        // out the grid. That extra push could hide a tile that never asks for its picture again.
        AppState state;
        state.setIsOnboardingVisible(false);
        state.setViewMode(mode);
        state.setModels(models);
        ActionRecorder recorder;
        ModelBrowserView view(state, recorder.actions());
        view.resize(1000, 720);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ModelGridView* grid = view.grid();
        // Only the event loop runs from here on: no hovering, scrolling or repainting.
        ASSERT_TRUE(grid->thumbnails().waitUntilIdle(30000));
        QList<int> visibleRows;
        for (int row = 0; row < grid->rows().rowCount(); ++row) {
            if (grid->visualRect(grid->rows().index(row)).intersects(grid->viewport()->rect())) {
                visibleRows.append(row);
            }
        }
        // The point of the test is many tiles waiting at once, so too few visible rows would make
        // the checks below meaningless.
        ASSERT_GE(visibleRows.size(), 10);
        for (const int row : std::as_const(visibleRows)) {
            // The key depends on the view mode as well as the row, so it has to be asked for with
            // the mode being tested.
            const QString& key = grid->rows().thumbnailKey(row, mode);
            EXPECT_TRUE(findCachedThumbnailImage(key).has_value()) << "row " << row << " of " << visibleRows.size();
        }
        // And what is drawn is the picture, not the placeholder.
        const QImage picture = grid->viewport()->grab().toImage();
        // (A row in the middle of the view: the last one may be cut by its bottom edge.)
        const QRect item = grid->visualRect(grid->rows().index(visibleRows.at(visibleRows.size() / 2)));
        // (Low in the picture, clear of the file-type badge at its top.)
        const QRectF slot = ModelTileView::thumbnailRect(QRectF(item), mode);
        const QColor shown = picture.pixelColor(
            QPointF(slot.center().x(), slot.bottom() - 6).toPoint() * picture.devicePixelRatio());
        EXPECT_NEAR(shown.green(), 200, 6);
    }
}

TEST(ModelBrowserView, ThumbnailsDecodeInTheBackgroundOnlyForVisibleRows)
{
    clearThumbnailImageCache();
    QList<ModelItem> models = test::sampleModels(400);
    for (int i = 0; i < models.size(); ++i) {
        // Uncompressed pictures: every text has the same length.
        models[i].thumbnailImageBase64 = test::imageBase64(QColor(20 + i % 200, 200, 40), 64, 48, "BMP");
    }
    // The counter runs for the whole process, so only the difference from here on belongs to this
    // test.
    const quint64 decodesBefore = imageCacheMetricsSnapshot().decodes;
    BrowserFixture f(models);
    // Waits twice with a settle() between, because the repaint after the first decodes may ask for
    // more pictures. Counting after a single wait could miss those.
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    f.settle();
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    const quint64 decoded = imageCacheMetricsSnapshot().decodes - decodesBefore;
    EXPECT_GE(decoded, 4u);
    EXPECT_LE(decoded, 40u) << "only the tiles on screen are decoded, not all 400";

    QImage picture = f.grid()->viewport()->grab().toImage();
    QColor shown = picture.pixelColor(f.pictureCentre(0));
    EXPECT_NEAR(shown.green(), 200, 4) << "the first tile shows its thumbnail";

    // A new picture whose text has the same length shows the new picture.
    QList<ModelItem> changed = f.state.models();
    // Same size and format give a base64 text of the same length, which the ASSERT below confirms.
    // A cache that told pictures apart by length alone would go on showing the old green one.
    const QString replacement = test::imageBase64(QColor(200, 30, 90), 64, 48, "BMP");
    changed[0].thumbnailImageBase64 = replacement;
    ASSERT_EQ(replacement.size(), models[0].thumbnailImageBase64->size());
    f.state.setModels(changed);
    f.settle();
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    f.settle();
    picture = f.grid()->viewport()->grab().toImage();
    shown = picture.pixelColor(f.pictureCentre(0));
    EXPECT_NEAR(shown.red(), 200, 4);
    EXPECT_NEAR(shown.green(), 30, 4);

    // A text that is no image shows the placeholder and is not retried.
    changed[1].thumbnailImageBase64 = QStringLiteral("bm90IGFuIGltYWdl");
    f.state.setModels(changed);
    f.settle();
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    // Read after the first attempt has failed. The forced repaint asks for the tile again, and the
    // count must not rise.
    const quint64 failures = imageCacheMetricsSnapshot().failures;
    f.grid()->viewport()->repaint();
    f.settle();
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    EXPECT_EQ(imageCacheMetricsSnapshot().failures, failures);
}

TEST(ModelBrowserView, TilesScrolledIntoViewReadTheirStoredThumbnails)
{
    // The library load leaves stored thumbnails in the database: the tiles on
    // screen read theirs, and so do those that scroll into view.
    clearThumbnailImageCache();
    test::LibraryFixture library;
    constexpr int count = 150;
    for (int i = 0; i < count; ++i) {
        const QString picture = test::imageBase64(QColor(20 + i, 200, 40), 64, 48, "BMP");
        // The numbers are padded to three digits, so sorting by title gives the same order as the
        // loop and the last row is model 149.
        library.addModel(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')),
                         {{"Title", test::sqlText(QStringLiteral("Model %1").arg(i, 3, 10, QLatin1Char('0')))},
                          {"ThumbnailImageBase64", test::sqlText(picture)}});
    }
    const LibrarySnapshot snapshot =
        LocalLibraryReader{QUrl::fromLocalFile(library.root()), std::nullopt, QString(), std::nullopt}.readSnapshot();
    ASSERT_EQ(snapshot.models.size(), count);
    // The snapshot carries a reference to the stored picture in place of its text. Without this
    // the test would pass on pictures that were loaded up front.
    ASSERT_TRUE(snapshot.models.last().unreadThumbnail.has_value());
    const quint64 decodesBefore = imageCacheMetricsSnapshot().decodes;
    BrowserFixture f(snapshot.models);
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    f.settle();
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    EXPECT_LE(imageCacheMetricsSnapshot().decodes - decodesBefore, 60u) << "only the tiles on screen read theirs";
    EXPECT_NEAR(f.grid()->viewport()->grab().toImage().pixelColor(f.pictureCentre(0)).green(), 200, 4);

    // Jumping to the end brings in rows that have not been on screen yet. The settle() lays them
    // out so that they ask for their thumbnails, and the wait lets those reads finish.
    f.grid()->verticalScrollBar()->setValue(f.grid()->verticalScrollBar()->maximum());
    f.settle();
    ASSERT_TRUE(f.grid()->thumbnails().waitUntilIdle());
    f.settle();
    const int last = count - 1;
    // The pixel below is read from the grabbed viewport, so the last tile has to lie within it.
    ASSERT_TRUE(f.itemRect(last).intersects(f.grid()->viewport()->rect()));
    EXPECT_TRUE(findCachedThumbnailImage(f.grid()->rows().thumbnailKey(last, f.state.viewMode())).has_value());
    const QColor shown = f.grid()->viewport()->grab().toImage().pixelColor(f.pictureCentre(last));
    // Red was set to 20 plus the model's number, so row 149 must show 169. This proves that the
    // tile has its own picture and not that of another row.
    EXPECT_NEAR(shown.red(), 20 + last, 4);
    EXPECT_NEAR(shown.green(), 200, 4);
}
