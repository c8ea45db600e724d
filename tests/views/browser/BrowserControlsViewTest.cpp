/*
 * Drives the strip of controls over the model browser inside a real main window and checks both
 * directions of its link with AppState: typing, menu entries and clicks change the state, and a
 * state changed directly shows up in the field, labels and rows. Tests that need widgets build
 * ControlsFixture, act, call settle() and then compare, because changes reach the rows a turn of
 * the event loop later. The filter and view menus are filled by a populate call before their
 * entries are read. Bulk and import actions end in the recorder as names in call order.
 */
#include "views/ViewFixtures.h"

#include "services/library/AppSettings.h"
#include "views/browser/BrowserControlsView.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/window/MainWindowLayout.h"
#include "views/window/MainWindowView.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brimwell;
using test::ActionRecorder;

namespace {

// The browser column (controls over the browser) on a controller with models.
struct ControlsFixture {
    // The state gets its models before the window is built, so the window starts over a filled
    // library. The exposure check is an EXPECT because googletest's fatal ASSERT macros cannot be
    // used in a constructor.
    explicit ControlsFixture(const QList<ModelItem>& models)
    {
        state.setIsOnboardingVisible(false);
        state.setModels(models);
        window = std::make_unique<MainWindowView>(state, recorder.actions());
        window->resize(1240, 720);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    void settle()
    {
        QTest::qWait(1); // setSortMode and the browser apply on the next turn
        QCoreApplication::processEvents();
        // Applies the state to the rows at once, so a test can read rowTitles() right after
        // settle() without waiting for the browser's own update.
        browser()->refreshNow();
    }

    BrowserControlsView* controls() const { return window->browserControls(); }
    ModelBrowserView* browser() const { return window->modelBrowser(); }
    // Reads the titles from the grid's list model in row order, so one comparison covers both
    // which models pass the filters and how they are sorted. Nothing here depends on painting.
    QStringList rowTitles() const
    {
        QStringList titles;
        const ModelBrowserListModel& rows = browser()->grid()->rows();
        for (int row = 0; row < rows.rowCount(); ++row) {
            titles.append(rows.modelAt(row).title);
        }
        return titles;
    }

    // Members are destroyed in reverse order, so the window goes first while the state and the
    // recorder it was built on still exist. Keep it declared last.
    AppState state;
    ActionRecorder recorder;
    std::unique_ptr<MainWindowView> window;
};

// Separators come back as "--", which lets a single list comparison check the entries, their order
// and their grouping.
QStringList controlsMenuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    }
    return titles;
}

// Returns the first entry whose text matches exactly, or null. Callers that chain trigger() onto
// the result need the entry to be there, so the menu has to be populated first. The match is on
// the raw action text, where a literal ampersand is written twice.
QAction* controlsMenuAction(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

TEST(BrowserControlsView, LabelTexts)
{
    // A count of zero leaves the bare word; otherwise the count follows in parentheses.
    EXPECT_EQ(typeMenuLabel(0), "Type");
    EXPECT_EQ(typeMenuLabel(2), "Type (2)");
    EXPECT_EQ(sourceMenuLabel(0), "Source");
    EXPECT_EQ(sourceMenuLabel(1), "Source (1)");
    EXPECT_EQ(viewModeTitle(ViewMode::large), "Large tiles");
    EXPECT_EQ(viewModeTitle(ViewMode::compact), "Compact tiles");
    EXPECT_EQ(viewModeTitle(ViewMode::list), "List");
    EXPECT_EQ(viewModeSymbol(ViewMode::compact), "rectangle.grid.2x2");
    EXPECT_EQ(sortModeTitle(SortMode::title), "Title A-Z");
    EXPECT_EQ(sortModeTitle(SortMode::group), "Group");
    EXPECT_EQ(importsToReviewLabel(3), "Imports to review (3)");
    // The first argument tells whether a remote library is active and overrides the count: with 3
    // imports waiting, false gives 3 and true gives 0.
    EXPECT_EQ(importsToReviewButtonCount(false, 3), 3);
    EXPECT_EQ(importsToReviewButtonCount(true, 3), 0) << "never while a remote library is active";
    EXPECT_EQ(importsToReviewButtonCount(false, 0), 0);
}

TEST(BrowserControlsView, SearchAndSortChangeTheRows)
{
    // The fifth model, m05, is made to stand out in three ways: its title sorts before every
    // "Model", neither its title nor its file name contains "model 0", and its size puts it first
    // when sorting by size.
    QList<ModelItem> models = test::sampleModels(5);
    models[4].title = "Alpha bracket";
    models[4].fileName = "alpha.obj";
    models[4].fileSizeBytes = 999999;
    ControlsFixture f(models);
    EXPECT_EQ(f.controls()->libraryPath(), f.state.libraryRootPath());
    EXPECT_EQ(f.rowTitles().first(), "Alpha bracket");

    // Real key events go through the field's own editing path, unlike a setText() call. The text
    // leaves four of the five models, and the selection has to land on one of those four.
    QTest::keyClicks(f.controls()->searchField(), "model 0");
    f.settle();
    EXPECT_EQ(f.state.searchText(), "model 0");
    EXPECT_EQ(f.rowTitles(), (QStringList{"Model 01", "Model 02", "Model 03", "Model 04"}));
    EXPECT_EQ(f.state.selectedModel()->id, "m01") << "the selection moves into the visible models";
    EXPECT_EQ(f.browser()->statusLine(), "4 of 5 models shown");

    // Emptying the field brings back all five rows. The selection stays on m01 because that model
    // is still among them.
    f.controls()->searchField()->clear();
    f.settle();
    EXPECT_EQ(f.rowTitles().size(), 5);
    EXPECT_EQ(f.state.selectedModel()->id, "m01") << "clearing reconciles and keeps a visible selection";

    // Now the other direction: the text is set on the state, and the field has to pick it up. Only
    // m05 matches, so the selection moves there as well.
    f.state.setSearchText("bracket");
    f.settle();
    EXPECT_EQ(f.controls()->searchField()->text(), "bracket") << "the field follows the controller";
    EXPECT_EQ(f.state.selectedModel()->id, "m05");
    f.state.setSearchText("");

    // The search text was emptied just above without a settle(); the one after this click applies
    // both changes. The sort mode has to be compared before that call, since the click must not
    // change it within the same turn.
    f.controls()->sortButton(SortMode::size)->click();
    EXPECT_EQ(f.state.sortMode(), SortMode::title) << "the mode changes on the next turn";
    f.settle();
    EXPECT_EQ(f.state.sortMode(), SortMode::size);
    EXPECT_TRUE(f.controls()->sortButton(SortMode::size)->isChecked());
    EXPECT_EQ(f.rowTitles().first(), "Alpha bracket") << "the largest first";
}

TEST(BrowserControlsView, TypeSourceAndDuplicateFilters)
{
    // The first and fourth models share a content hash, so the duplicate filter further down has
    // exactly one pair to find: Model 01 and Model 04.
    QList<ModelItem> models = test::sampleModels(6);
    models[0].contentHash = "same";
    models[3].contentHash = "same";
    ControlsFixture f(models);

    // The menu object is kept for the whole test while its entries change with every populate
    // call. Entries are therefore looked up by title each time instead of being held in variables.
    QMenu* types = f.controls()->typeMenuButton()->menu();
    f.controls()->populateTypeMenu();
    EXPECT_EQ(controlsMenuTitles(types), f.state.availableTypeFilters()) << "no Clear filters while nothing is filtered";
    // Two types are chosen from one filling of the menu, before any settle(). The label must count
    // both, which shows that the second choice adds to the first instead of replacing it.
    controlsMenuAction(types, "stl")->trigger();
    controlsMenuAction(types, "3MF")->trigger();
    f.settle();
    EXPECT_EQ(f.controls()->typeMenuButton()->text(), "Type (2)");
    EXPECT_EQ(f.rowTitles(), (QStringList{"Model 01", "Model 02"}));
    f.controls()->populateTypeMenu();
    // Just the first two entries are compared, since the types follow them. A chosen type carries
    // a checkmark in its "symbol" property; one that is not chosen has an empty symbol.
    EXPECT_EQ(controlsMenuTitles(types).mid(0, 2), (QStringList{"Clear filters", "--"}));
    EXPECT_EQ(controlsMenuAction(types, "stl")->property("symbol").toString(), "checkmark");
    EXPECT_TRUE(controlsMenuAction(types, "STEP")->property("symbol").toString().isEmpty());

    controlsMenuAction(types, "Clear filters")->trigger();
    f.settle();
    EXPECT_EQ(f.controls()->typeMenuButton()->text(), "Type");
    EXPECT_EQ(f.rowTitles().size(), 6);

    // Choosing one source gives a count of 1 in the label, while the rows shrink to the four of
    // six models that come from it.
    f.controls()->populateSourceMenu();
    controlsMenuAction(f.controls()->sourceMenuButton()->menu(), "Printables")->trigger();
    f.settle();
    EXPECT_EQ(f.controls()->sourceMenuButton()->text(), "Source (1)");
    EXPECT_EQ(f.rowTitles().size(), 4);
    // The source filter has to go before the duplicate filter is tried, or it would narrow those
    // rows too. The settle() after the next click applies both changes.
    f.state.clearFilters();

    f.controls()->duplicatesButton()->click();
    f.settle();
    EXPECT_TRUE(f.state.isDuplicateFilterEnabled());
    EXPECT_EQ(f.rowTitles(), (QStringList{"Model 01", "Model 04"}));
    EXPECT_EQ(f.controls()->duplicatesButton()->property("symbol").toString(), "checkmark.circle.fill");
    // With only the duplicate filter on, both menus offer Clear filters while
    // their labels carry no count.
    f.controls()->populateTypeMenu();
    f.controls()->populateSourceMenu();
    EXPECT_EQ(controlsMenuTitles(types).first(), "Clear filters");
    EXPECT_EQ(controlsMenuTitles(f.controls()->sourceMenuButton()->menu()).first(), "Clear filters");
    EXPECT_EQ(f.controls()->typeMenuButton()->text(), "Type");
    // The button is a toggle: this second click switches the filter off, brings back all six rows
    // and restores the symbol for the unfiltered state.
    f.controls()->duplicatesButton()->click();
    f.settle();
    EXPECT_EQ(f.rowTitles().size(), 6);
    EXPECT_EQ(f.controls()->duplicatesButton()->property("symbol").toString(), "doc.on.doc");
}

// In Qt action texts a single ampersand marks the next letter as a shortcut, so a value such as
// "R&D Lab" has to be doubled for display. The filter itself must still receive the undoubled
// value.
TEST(BrowserControlsView, FilterValuesShowTheirAmpersands)
{
    QList<ModelItem> models = test::sampleModels(2);
    models[0].source = "R&D Lab";
    ControlsFixture f(models);
    f.controls()->populateSourceMenu();
    QAction* shown = nullptr;
    // The entry is found by part of its text, so a wrong way of writing the ampersand is reported
    // by the text comparison below and not as a missing entry.
    for (QAction* action : f.controls()->sourceMenuButton()->menu()->actions()) {
        if (action->text().contains("R&")) {
            shown = action;
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), "R&&D Lab") << "an ampersand written twice shows once";
    EXPECT_TRUE(QKeySequence::mnemonic(shown->text()).isEmpty()) << "no Alt+D shortcut";
    shown->trigger();
    EXPECT_EQ(f.state.selectedSourceFilters(), (QSet<QString>{"R&D Lab"}));
}

// With no models both menus hold a disabled placeholder in place of values. An active duplicate
// filter still adds Clear filters and a separator above it, so the user can get out of a filter
// that has nothing to show.
TEST(BrowserControlsView, EmptyFilterMenusSayThereIsNothing)
{
    ControlsFixture f({});
    f.controls()->populateSourceMenu();
    QMenu* sources = f.controls()->sourceMenuButton()->menu();
    EXPECT_EQ(controlsMenuTitles(sources), QStringList{"No sources"});
    EXPECT_FALSE(sources->actions().first()->isEnabled());
    f.state.setIsDuplicateFilterEnabled(true);
    f.controls()->populateSourceMenu();
    EXPECT_EQ(controlsMenuTitles(sources), (QStringList{"Clear filters", "--", "No sources"}));
    f.controls()->populateTypeMenu();
    EXPECT_EQ(controlsMenuTitles(f.controls()->typeMenuButton()->menu()).last(), "No types");
}

TEST(BrowserControlsView, ViewMenuSelectionModeAndBulkButtons)
{
    QList<ModelItem> models = test::sampleModels(4);
    models[3].fileType = "blend";
    ControlsFixture f(models);
    QMenu* views = f.controls()->viewMenuButton()->menu();
    f.controls()->populateViewMenu();
    EXPECT_EQ(controlsMenuTitles(views), (QStringList{"Large tiles", "Compact tiles", "List"}));
    // The mode in use shows a checkmark in place of its own symbol; the others keep theirs, as
    // List does here.
    EXPECT_EQ(controlsMenuAction(views, "Large tiles")->property("symbol").toString(), "checkmark");
    EXPECT_EQ(controlsMenuAction(views, "List")->property("symbol").toString(), "list.bullet");
    controlsMenuAction(views, "List")->trigger();
    f.settle();
    EXPECT_EQ(f.state.viewMode(), ViewMode::list);
    EXPECT_EQ(f.controls()->viewMenuButton()->text(), "List");
    EXPECT_TRUE(f.browser()->isShowingListHeader());

    EXPECT_TRUE(f.controls()->metadataButton()->isHidden());
    // Entering selection mode ticks the currently selected model. Clearing the selection first
    // makes the mode start with nothing ticked, which is the condition for the three disabled
    // buttons below.
    f.state.selectModel(std::nullopt);
    f.controls()->selectButton()->click();
    f.settle();
    EXPECT_TRUE(f.state.isSelectionMode());
    EXPECT_EQ(f.controls()->selectButton()->text(), "Done");
    EXPECT_FALSE(f.controls()->metadataButton()->isHidden());
    EXPECT_FALSE(f.controls()->metadataButton()->isEnabled()) << "nothing ticked";
    EXPECT_FALSE(f.controls()->deleteButton()->isEnabled());
    EXPECT_FALSE(f.controls()->sendButton()->isEnabled());

    f.state.toggleModelSelection(f.state.models().at(3)); // a Blender file: no slicer
    f.settle();
    EXPECT_TRUE(f.controls()->metadataButton()->isEnabled());
    EXPECT_FALSE(f.controls()->sendButton()->isEnabled());
    // One tile a slicer can take is enough: with the Blender file still ticked, adding the first
    // model enables the send button.
    f.state.toggleModelSelection(f.state.models().at(0));
    f.settle();
    EXPECT_TRUE(f.controls()->sendButton()->isEnabled());
    f.controls()->metadataButton()->click();
    f.controls()->sendButton()->click();
    f.controls()->deleteButton()->click();
    EXPECT_EQ(f.recorder.calls, (QStringList{"editSelectedMetadata", "sendSelectedToSlicer", "deleteSelectedModels"}));

    // The same button, now reading Done, leaves the mode. That drops the ticks and hides the bulk
    // buttons again.
    f.controls()->selectButton()->click();
    f.settle();
    EXPECT_FALSE(f.state.isSelectionMode());
    EXPECT_TRUE(f.state.selectedModelIDs().isEmpty());
    EXPECT_TRUE(f.controls()->metadataButton()->isHidden());
}

TEST(BrowserControlsView, ImportsToReviewAndImportMenu)
{
    QList<ModelItem> models = test::sampleModels(3);
    ControlsFixture f(models);
    EXPECT_TRUE(f.controls()->reviewButton()->isHidden());

    // Two models count for different reasons, one by its archive status and one by lying under the
    // "Imports to Review" folder. The third has neither, so the button shows 2.
    models[0].archiveReviewStatus = "NeedsReview";
    models[1].folder = "Imports to Review/Batch";
    f.state.setModels(models);
    f.settle();
    EXPECT_FALSE(f.controls()->reviewButton()->isHidden());
    EXPECT_EQ(f.controls()->reviewButton()->text(), "Imports to review (2)");
    EXPECT_EQ(f.controls()->reviewButton()->toolTip(), "Review imports that need a manual folder or archive choice");
    f.controls()->reviewButton()->click();

    // The import menu has fixed entries and needs no populate call. The review click above comes
    // first in the recorded calls.
    QMenu* import = f.controls()->importButton()->menu();
    EXPECT_EQ(controlsMenuTitles(import), (QStringList{"Import Files", "Import Folder"}));
    controlsMenuAction(import, "Import Files")->trigger();
    controlsMenuAction(import, "Import Folder")->trigger();
    EXPECT_EQ(f.recorder.calls, (QStringList{"reviewImports", "importFiles", "importFolder"}));

    // The two models still wait for a choice, so the count alone would keep the button visible.
    // Publishing them again after the switch to a remote library must hide it.
    f.state.settings().setRemoteServerUrl("server.local:5225");
    f.state.settings().setUseRemoteLibrary(true);
    f.state.setModels(models);
    f.settle();
    EXPECT_TRUE(f.controls()->reviewButton()->isHidden()) << "never for a remote library";
}

TEST(BrowserControlsView, ANarrowRowGivesWayInPaddingsFirstAndLabelsLast)
{
    ControlsFixture fixture({test::makeModel("a", "Anvil")});
    BrowserControlsView* controls = fixture.controls();
    // Looks at the visible direct children whose centre lies in the lower half of the strip, and
    // compares each rectangle with those collected before it. Every pair is tested once, and the
    // first hit ends the search.
    const auto overlaps = [controls] {
        QList<QRect> taken;
        for (QWidget* child : controls->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible() || child->geometry().center().y() < controls->height() / 2) {
                continue; // the first row
            }
            for (const QRect& other : std::as_const(taken)) {
                if (other.intersects(child->geometry())) {
                    return true;
                }
            }
            taken.append(child->geometry());
        }
        return false;
    };
    const auto labelled = [](QToolButton* button) { return button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon; };
    struct Case {
        int width;
        bool sidebarCollapsed;
        bool selecting;
        bool everyLabel; // every button keeps its label
    };
    // The default width (1240) and above keep every label, the sidebar open
    // beside the details column, in selection mode too.
    const Case cases[] = {
        {1280, false, false, true}, {1440, false, false, true}, {1600, false, true, true},
        {2400, true, true, true},   {1240, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.selecting);
        fixture.state.setIsSidebarCollapsed(c.sidebarCollapsed);
        // The mode can only be toggled, and it carries over from the previous case, so it is
        // changed only when it differs from what the case asks for.
        if (fixture.state.isSelectionMode() != c.selecting) {
            fixture.state.toggleSelectionMode();
        }
        fixture.window->resize(c.width, 800);
        // A window system may apply a resize later, so the test waits until the window really has
        // the width. Measuring earlier would check the layout of the previous case.
        QTRY_COMPARE_WITH_TIMEOUT(controls->width() > 0 && fixture.window->width() == c.width, true, 10000);
        fixture.settle();
        EXPECT_FALSE(overlaps());
        EXPECT_EQ(!controls->isCompact(), c.everyLabel);
        // Import and Select (or Done) are the last to lose their labels.
        EXPECT_TRUE(labelled(controls->importButton()));
        EXPECT_TRUE(labelled(controls->selectButton()));
        if (!c.everyLabel) {
            EXPECT_TRUE(controls->isTight()) << "paddings give way before labels";
            EXPECT_FALSE(labelled(controls->duplicatesButton())) << "the least important label goes first";
            EXPECT_EQ(controls->duplicatesButton()->toolTip(), "Duplicates");
        } else {
            EXPECT_TRUE(controls->duplicatesButton()->toolTip().isEmpty());
        }
    }
    // With room to spare nothing is narrowed.
    fixture.state.setIsSidebarCollapsed(true);
    if (fixture.state.isSelectionMode()) {
        fixture.state.toggleSelectionMode();
    }
    fixture.window->resize(2400, 900);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.window->width(), 2400, 10000);
    fixture.settle();
    EXPECT_FALSE(controls->isTight());
    EXPECT_FALSE(controls->isCompact());
    EXPECT_FALSE(controls->isActionsRaised());

    // Narrower than any main window: the strip alone in selection mode.
    fixture.state.toggleSelectionMode();
    BrowserControlsView narrow(fixture.state, fixture.recorder.actions());
    narrow.resize(720, MainWindowLayout::browserControlsHeight);
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    // settle() works on the fixture's own window, so this separate strip gets its pending layout
    // events here. At 720 pixels it has to go through all three steps: raised actions, tight
    // paddings and dropped labels.
    QCoreApplication::processEvents();
    EXPECT_TRUE(narrow.isActionsRaised()) << "the search field gives way first";
    EXPECT_TRUE(narrow.isTight()) << "paddings give way before labels";
    EXPECT_TRUE(narrow.isCompact());
    EXPECT_FALSE(labelled(narrow.duplicatesButton())) << "the least important label goes first";
    EXPECT_EQ(narrow.duplicatesButton()->toolTip(), "Duplicates");
    EXPECT_TRUE(labelled(narrow.selectButton())) << "Done keeps its label";
    EXPECT_TRUE(labelled(narrow.importButton())) << "Import keeps its label";
    EXPECT_EQ(narrow.selectButton()->text(), "Done");
}

TEST(BrowserControlsView, EveryButtonKeepsItsLabelFromTheDefaultWidthUp)
{
    QList<ModelItem> models = test::sampleModels(3);
    ControlsFixture fixture(models);
    BrowserControlsView* controls = fixture.controls();
    // A second list with two models waiting for a choice. Publishing one list or the other shows
    // or hides the review button without touching anything else.
    QList<ModelItem> reviewing = models;
    reviewing[0].archiveReviewStatus = "NeedsReview";
    reviewing[1].folder = "Imports to Review/Batch";
    const QList<QToolButton*> buttons{controls->typeMenuButton(), controls->sourceMenuButton(),
                                      controls->duplicatesButton(), controls->viewMenuButton(),
                                      controls->selectButton(),     controls->metadataButton(),
                                      controls->sendButton(),       controls->deleteButton(),
                                      controls->reviewButton(),     controls->importButton()};
    struct Case {
        int width;
        bool review; // the imports-to-review button is shown
        bool selecting;
    };
    // Two widths, each with the review button and selection mode off and on, give 2 x 2 x 2 = 8
    // layouts. The most crowded is the default width with both on.
    const Case cases[] = {
        {1240, false, false}, {1240, true, false}, {1240, false, true}, {1240, true, true},
        {1440, false, false}, {1440, true, false}, {1440, false, true}, {1440, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.review ? " review" : "") << (c.selecting ? " selecting" : ""));
        fixture.state.setModels(c.review ? reviewing : models);
        if (fixture.state.isSelectionMode() != c.selecting) {
            fixture.state.toggleSelectionMode();
        }
        fixture.window->resize(c.width, 800);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.window->width(), c.width, 10000);
        fixture.settle();
        EXPECT_FALSE(controls->isCompact());
        QList<QRect> taken;
        for (QToolButton* button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            if (!button->isVisible()) {
                // A hidden button needs a reason: for the review button that nothing waits for a
                // choice, for the others that selection mode is off.
                EXPECT_TRUE(button == controls->reviewButton() ? !c.review : !c.selecting);
                continue;
            }
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            EXPECT_FALSE(button->text().isEmpty());
            // Its whole label fits: nothing is squeezed under what it asks for.
            EXPECT_GE(button->width(), button->sizeHint().width());
            EXPECT_GE(button->height(), button->sizeHint().height());
            // Positions are converted to the strip's coordinates, so rectangles can be compared
            // whatever parent a button sits in.
            const QRect shown(button->mapTo(controls, QPoint(0, 0)), button->size());
            EXPECT_TRUE(controls->rect().contains(shown)) << "inside the strip";
            for (const QRect& other : std::as_const(taken)) {
                EXPECT_FALSE(other.intersects(shown)) << "no overlap";
            }
            taken.append(shown);
        }
        const QRect search(controls->searchField()->mapTo(controls, QPoint(0, 0)), controls->searchField()->size());
        for (const QRect& button : std::as_const(taken)) {
            EXPECT_FALSE(button.intersects(search)) << "the search field stays clear of the buttons";
        }
        EXPECT_GE(search.width(), 180) << "the search field keeps room for a few words";
        // At 1240 tight paddings are allowed as long as the labels stay. From 1440 on even the
        // paddings must keep their full size.
        if (c.width >= 1440) {
            EXPECT_FALSE(controls->isTight()) << "the search field gives way before the paddings";
        }
    }
}

TEST(BrowserControlsView, DoneAndTheDuplicatesFilterShowACheckmarkNotABlock)
{
    ControlsFixture fixture({test::makeModel("a", "Anvil")});
    fixture.state.toggleSelectionMode();
    fixture.state.setIsDuplicateFilterEnabled(true);
    fixture.settle();
    for (QToolButton* button : {fixture.controls()->selectButton(), fixture.controls()->duplicatesButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        // Counts the pixels that are more than half opaque and bounds them by the real size of the
        // image, which can exceed the requested side on a high-density screen. A 16 x 16 image has
        // 256 pixels, so the count must stay below 128.
        for (int side : {16, 22, 32}) {
            const QImage glyph = button->icon().pixmap(side, side).toImage();
            ASSERT_FALSE(glyph.isNull());
            int inked = 0;
            for (int y = 0; y < glyph.height(); ++y) {
                for (int x = 0; x < glyph.width(); ++x) {
                    inked += qAlpha(glyph.pixel(x, y)) > 128 ? 1 : 0;
                }
            }
            // A checkmark's strokes cover a small part of its square; a
            // tinted badge covers nearly all of it.
            EXPECT_GT(inked, 0) << side;
            EXPECT_LT(inked, glyph.width() * glyph.height() / 2) << side;
        }
    }
}
