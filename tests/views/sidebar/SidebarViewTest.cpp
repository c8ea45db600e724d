/*
 * Exercises the sidebar as a live widget: its rows, selection by mouse and keyboard, closing of
 * branches, the narrow form, tooltips, folder menus and model drags. SidebarFixture fills an
 * AppState, supplies actions that write their name and folder to a shared list of calls, and shows
 * the view in a host window. Tests find a row by its folder ID, send events to the list's
 * viewport, and then read the state or the recorded calls. Geometry has to be settled after a
 * change before row rectangles are read again.
 */
#include "views/ViewFixtures.h"

#include "support/DragEvents.h"
#include "support/WidgetGrab.h"
#include "views/browser/ModelTileContextMenu.h"
#include "views/sidebar/SidebarFolderList.h"
#include "views/sidebar/SidebarFolderListModel.h"
#include "views/sidebar/SidebarHeaderView.h"
#include "views/sidebar/SidebarRowDelegate.h"
#include "views/sidebar/SidebarView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace brimwell;
using test::makeFolder;
using test::makeModel;
using Kind = LibraryFolder::Kind;

namespace {

// A library with collections, a folder tree three levels deep, Unsorted and
// one watched folder, and the sidebar over it.
struct SidebarFixture {
    // State and actions are filled before the view is built from them, and the first settle()
    // comes last, so a test can ask for row rectangles straight away.
    SidebarFixture()
    {
        state.setIsOnboardingVisible(false);
        state.setModels({makeModel("p1", "Bolt", "Parts"), makeModel("p2", "Nut", "Parts/Small"),
                         makeModel("t1", "Car", "Toys"), makeModel("u1", "Loose", "")});
        // The list passed in has no favourites folder; foldersWithFavourites() adds it. In the
        // rows it follows Recent, which puts Parts at index 4 of the state's folders.
        state.setFolders(state.foldersWithFavourites({
            makeFolder("", Kind::all, 0, 4),
            makeFolder("", Kind::recent, 0, 2),
            makeFolder("Unsorted", Kind::unsorted, 0, 1),
            makeFolder("Parts", Kind::folder, 0, 2),
            makeFolder("Parts/Small", Kind::folder, 1, 1),
            makeFolder("Parts/Small/Tiny", Kind::folder, 2, 0),
            makeFolder("Toys", Kind::folder, 0, 1),
            makeFolder("__brimwell_watched__/Downloads", Kind::folder, 0, 3),
            makeFolder("__brimwell_watched__/Downloads/Kits", Kind::folder, 1, 3),
        }));
        state.setSelectedFolder(state.folders().first());
        // The parent is optional: "none" in the record stands for a folder created at the top
        // level.
        actions.createFolder = [this](const std::optional<LibraryFolder>& parent) {
            calls.append("createFolder " + (parent ? parent->id : QString("none")));
        };
        // Builds one recording callback per action. The name is kept as a bare pointer, which is
        // fine for string literals because they live as long as the program. The callbacks also
        // hold this, so the fixture must stay where it was constructed.
        auto record = [this](const char* name) {
            return [this, name](const LibraryFolder& folder) { calls.append(QString(name) + " " + folder.id); };
        };
        actions.renameFolder = record("renameFolder");
        actions.hideFolderFromScans = record("hideFolderFromScans");
        actions.deleteFolder = record("deleteFolder");
        actions.editFolderMetadata = record("editFolderMetadata");
        actions.moveSelectedModels = record("moveSelectedModels");
        // Goes by kind alone, so it says yes to watched folders and no to Unsorted. The drag test
        // expects the opposite highlights, which shows that the highlighted row does not follow
        // this answer.
        actions.canDropOnFolder = [](const LibraryFolder& folder) { return folder.kind == Kind::folder; };
        actions.canMoveActionModels = [](const LibraryFolder&) { return true; };
        actions.handleModelDrop = [this](const QMimeData& data, const LibraryFolder& folder) {
            calls.append("handleModelDrop " + folder.id + " " + QString::fromUtf8(data.data(modelIDMimeType)));
            return true;
        };
        // Placed in a window like the main window places it: at a width it is given.
        host.resize(400, 700);
        view = new SidebarView(state, actions, &host);
        view->setGeometry(0, 0, 286, 700);
        host.show();
        // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        settle();
    }
    ~SidebarFixture()
    {
        // The destructor body runs before the members are destroyed, so the view can still be
        // drawn here. The picture is taken only when the current test has failed.
        if (::testing::Test::HasFailure()) {
            test::grabWidgetToPng(view, "sidebar-failure");
        }
    }

    // Brings the list up to date with the state. The first pass handles events already waiting,
    // doItemsLayout() then places the rows at once instead of at some later turn of the event
    // loop, and the second pass handles what the layout itself has posted.
    void settle()
    {
        QCoreApplication::processEvents();
        list()->doItemsLayout();
        QCoreApplication::processEvents();
    }
    SidebarFolderList* list() const { return view->folderList(); }
    // Writes the visible rows as text: a header gets "# " in front and an entry two spaces per
    // level, so Tiny at depth 2 reads "    Tiny". Rows inside a closed branch are missing from it.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (const SidebarRow& row : list()->rows().rows()) {
            texts.append(row.isHeader ? "# " + sidebarSectionTitle(row.section)
                                      : QString(row.folder.depth * 2, ' ') + row.folder.name);
        }
        return texts;
    }
    // The point is in viewport coordinates, as the list's rectangle methods return them.
    // Rectangles fetched before the click may be out of date after it, because the rows can
    // change.
    void clickAt(const QPoint& point)
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, point);
        settle();
    }

    // Members are destroyed from the bottom up. The host therefore goes first and deletes the
    // view, its child, while the state, the actions and the list of calls still exist.
    AppState state;
    BrowserActions actions;
    QStringList calls;
    QWidget host;
    SidebarView* view = nullptr;
};

// Always proposes a move. The tests read the result as whether the target accepted the event.
bool sendDrag(QWidget* target, QEvent::Type type, const QMimeData* data, QPoint at)
{
    return test::sendDragEvent(target, type, data, at, Qt::MoveAction);
}

} // namespace

TEST(SidebarView, ListsTheControllersSectionsAndEntries)
{
    SidebarFixture sidebar;
    EXPECT_EQ(sidebar.rowTexts(), (QStringList{"# LIBRARY", "All Models", "Recent", "Favourites", "# FOLDERS",
                                               "Unsorted", "Parts", "  Small", "    Tiny", "Toys", "# WATCHED FOLDERS",
                                               "Downloads", "  Kits"}));
    // An entry of depth 2 is indented by 28 points more than a top-level one.
    const QRect parts = sidebar.list()->chevronRect("folder:Parts");
    const QRect tiny = sidebar.list()->chevronRect("folder:Parts/Small/Tiny");
    EXPECT_EQ(tiny.left() - parts.left(), 28);
    EXPECT_EQ(sidebar.list()->entryRect("folder:Parts").height(), 32);

    // Sections stay, with their headers, when they have no entries.
    sidebar.state.setFolders(sidebar.state.foldersWithFavourites({makeFolder("", Kind::all, 0, 0)}));
    sidebar.settle();
    EXPECT_EQ(sidebar.rowTexts(),
              (QStringList{"# LIBRARY", "All Models", "Favourites", "# FOLDERS", "# WATCHED FOLDERS"}));
    // The argument picks the header: true for the watched folders' button, false for the one that
    // creates a folder. With no folders left, the button is the only way to add one from this
    // section.
    EXPECT_FALSE(sidebar.list()->headerButtonRect(true).isEmpty());
}

TEST(SidebarView, ATapSelectsTheFolderAndTheBrowserFollows)
{
    SidebarFixture sidebar;
    sidebar.state.selectModel(sidebar.state.models().at(2)); // Car, in Toys
    sidebar.clickAt(sidebar.list()->entryRect("folder:Parts").center());
    ASSERT_TRUE(sidebar.state.selectedFolder().has_value());
    EXPECT_EQ(sidebar.state.selectedFolder()->id, "folder:Parts");
    ASSERT_TRUE(sidebar.state.selectedModel().has_value());
    EXPECT_EQ(sidebar.state.selectedModel()->id, "p1") << "the selected model moves into the shown folder";

    // A tap on the selected row again still reconciles the selection.
    sidebar.state.selectModel(std::nullopt);
    // Parts is already the selected folder here, so code that reacted only to a change of folder
    // would leave the model selection empty.
    sidebar.clickAt(sidebar.list()->entryRect("folder:Parts").center());
    ASSERT_TRUE(sidebar.state.selectedModel().has_value());
    EXPECT_EQ(sidebar.state.selectedModel()->id, "p1");

    // The header buttons: Create Folder (top level) and Add Watched Folder.
    sidebar.clickAt(sidebar.list()->headerButtonRect(false).center());
    // Compares the whole list, so it also shows that the two taps on Parts called none of the
    // recorded actions.
    EXPECT_EQ(sidebar.calls, QStringList{"createFolder none"});
}

// The ten entries need 10 * 32 = 320 points even without their headers, more than the 260 given to
// the whole view, so the walk to the end cannot succeed without scrolling.
TEST(SidebarView, UpAndDownMoveTheSelectedFolderOverTheHeadersAndShowIt)
{
    SidebarFixture sidebar;
    // Short enough that the lower entries are scrolled to.
    sidebar.view->setGeometry(0, 0, 286, 260);
    sidebar.settle();
    SidebarFolderList* list = sidebar.list();
    struct Step {
        Qt::Key key;
        const char* folder;
    };
    // Starts at All Models, where Up has nowhere to go, and meets the same limit at the bottom,
    // where the second Down stays on Kits. Favourites to Unsorted and Toys to Downloads each step
    // over a section header, and Downloads to Toys does so upwards.
    const Step steps[] = {
        {Qt::Key_Up, "All Models"}, {Qt::Key_Down, "Recent"}, {Qt::Key_Down, "Favourites"},
        {Qt::Key_Down, "Unsorted"}, {Qt::Key_Down, "Parts"},  {Qt::Key_Down, "Small"},
        {Qt::Key_Down, "Tiny"},     {Qt::Key_Down, "Toys"},   {Qt::Key_Down, "Downloads"},
        {Qt::Key_Down, "Kits"},     {Qt::Key_Down, "Kits"},   {Qt::Key_Up, "Downloads"},
        {Qt::Key_Up, "Toys"},
    };
    for (const Step& step : steps) {
        // A widget has keyboard focus only while its window is active, so the window is activated
        // first and the focus awaited before each key.
        QApplication::setActiveWindow(&sidebar.host);
        list->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([list] { return list->hasFocus(); }, 5000));
        QTest::keyClick(list, step.key);
        sidebar.settle();
        ASSERT_TRUE(sidebar.state.selectedFolder().has_value());
        const LibraryFolder& folder = *sidebar.state.selectedFolder();
        EXPECT_EQ(folder.name, step.folder);
        // The rectangle is read after settle(), once any scrolling is done, and the row has to be
        // visible in full, not just in part.
        EXPECT_TRUE(list->viewport()->rect().contains(list->entryRect(folder.id))) << step.folder << " is in view";
    }
    // The browser follows, as after a tap.
    ASSERT_TRUE(sidebar.state.selectedModel().has_value());
    EXPECT_EQ(sidebar.state.selectedModel()->id, "t1");
}

TEST(SidebarView, TheChevronClosesAndOpensABranch)
{
    SidebarFixture sidebar;
    const QStringList open = sidebar.rowTexts();
    sidebar.clickAt(sidebar.list()->chevronRect("folder:Parts").center());
    // Only the closed folder's own ID is looked for in the state; Tiny disappears as well because
    // its ancestor is closed.
    EXPECT_TRUE(sidebar.state.collapsedFolderIDs().contains("folder:Parts"));
    EXPECT_FALSE(sidebar.rowTexts().contains("  Small"));
    EXPECT_FALSE(sidebar.rowTexts().contains("    Tiny"));
    EXPECT_EQ(sidebar.state.selectedFolder()->kind, Kind::all) << "the chevron does not select";

    sidebar.clickAt(sidebar.list()->chevronRect("folder:Parts").center());
    EXPECT_EQ(sidebar.rowTexts(), open) << "opening restores the branch in its old order";

    // A leaf's chevron takes its room but does nothing.
    sidebar.clickAt(sidebar.list()->chevronRect("folder:Toys").center());
    // The empty set also confirms that the second click on Parts took its ID out again.
    EXPECT_TRUE(sidebar.state.collapsedFolderIDs().isEmpty());
    EXPECT_EQ(sidebar.list()->chevronRect("folder:Toys").left(), sidebar.list()->chevronRect("folder:Parts").left());
}

TEST(SidebarView, TheCollapsedFormShowsIconsOnly)
{
    SidebarFixture sidebar;
    SidebarHeaderView* header = sidebar.view->header();
    EXPECT_EQ(header->countLabel()->text(), "4 models");
    EXPECT_EQ(header->titleLabel()->text(), "Brimwell");
    EXPECT_TRUE(header->collapseButton()->isVisible());
    test::grabWidgetToPng(sidebar.view, "sidebar-expanded");

    QTest::mouseClick(header->collapseButton(), Qt::LeftButton);
    EXPECT_TRUE(sidebar.state.isSidebarCollapsed());
    // The view does not choose its own width; the test plays the part of the main window and hands
    // it the narrow one after the state has changed.
    sidebar.view->setGeometry(0, 0, 74, 700);
    sidebar.settle();
    EXPECT_FALSE(header->collapseButton()->isVisible());
    EXPECT_FALSE(header->titleLabel()->isVisible());
    EXPECT_FALSE(header->countLabel()->isVisible());
    // The icon sits 52 points below the top, centred in the column.
    EXPECT_EQ(header->iconView()->mapTo(sidebar.view, QPoint(0, 0)).y(), 52);
    // Centring written without a division, so that no rounding can hide an offset: an icon 30 wide
    // in a header 74 wide would have to sit at 22, as 2 * 22 + 30 = 74.
    EXPECT_EQ(2 * header->iconView()->x() + header->iconView()->width(), header->width());
    EXPECT_EQ(sidebar.list()->entryRect("folder:Parts").height(), 42);
    // No header buttons and no chevrons are reachable in the narrow form.
    sidebar.clickAt(sidebar.list()->chevronRect("folder:Parts").center());
    EXPECT_TRUE(sidebar.state.collapsedFolderIDs().isEmpty());
    sidebar.clickAt(sidebar.list()->headerButtonRect(false).center());
    EXPECT_TRUE(sidebar.calls.isEmpty());
    test::grabWidgetToPng(sidebar.view, "sidebar-collapsed");

    sidebar.state.setModels({makeModel("only")});
    // The models were replaced while the label was hidden. No settle() follows, so the text has to
    // be right as soon as toggleSidebar() returns.
    sidebar.state.toggleSidebar();
    EXPECT_EQ(header->countLabel()->text(), "1 model");
}

TEST(SidebarView, TheCollapsedIconsTooltipIsTheFoldersName)
{
    SidebarFixture sidebar;
    // Sends the help event directly, so no hover delay has to pass. The event needs the point
    // twice, local for finding the row and global for placing the tip. The text is read back from
    // QToolTip, which is shared by the whole application.
    const auto toolTipAt = [&sidebar](const QPoint& at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, sidebar.list()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(sidebar.list()->viewport(), &help);
        return QToolTip::text();
    };
    const QRect parts = sidebar.list()->entryRect("folder:Parts");
    // The wide form shows the longer drop hint; the loop below expects the bare name for the same
    // folder once the sidebar is narrow.
    EXPECT_EQ(toolTipAt(parts.center()), "Drop to move models to Parts");

    sidebar.state.toggleSidebar();
    sidebar.view->setGeometry(0, 0, 74, 700);
    sidebar.settle();
    for (const char* id : {"folder:Parts", "folder:Unsorted", "folder:__brimwell_watched__/Downloads"}) {
        const QRect row = sidebar.list()->entryRect(id);
        const int index = sidebar.list()->rows().rowOfFolder(id);
        // A missing folder would give a negative row, so the test stops before rowAt() is called
        // with it.
        ASSERT_GE(index, 0) << id;
        const LibraryFolder& folder = sidebar.list()->rows().rowAt(index).folder;
        EXPECT_EQ(toolTipAt(SidebarRowGeometry::icon(row, folder.depth, true).center()), folder.name) << id;
    }

    // A name of megabytes from a server reaches the tooltip cut.
    QList<LibraryFolder> folders = sidebar.state.folders();
    // Four letters repeated 500,000 times make 2,000,000 characters, about 4 MB as UTF-16.
    const QString longName = QStringLiteral("Long").repeated(500'000);
    folders.append(makeFolder(longName, Kind::folder, 0, 0));
    sidebar.state.setFolders(folders);
    sidebar.settle();
    const QString id = QStringLiteral("folder:") + longName;
    const QRect row = sidebar.list()->entryRect(id);
    const QString shown = toolTipAt(SidebarRowGeometry::icon(row, 0, true).center());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("LongLong")));
    // Bounds the length of the text but not its exact form, so the way it is shortened may change.
    EXPECT_LE(shown.size(), 300);
    QToolTip::hideText();
}

TEST(SidebarView, FolderMenuEntriesCallTheirActions)
{
    SidebarFixture sidebar;
    // The index counts the added Favourites entry: all, recent, favourites, Unsorted, Parts. The
    // check below stops the test if that order changes.
    const LibraryFolder parts = sidebar.state.folders().at(4);
    ASSERT_EQ(parts.id, "folder:Parts");
    // With no parent passed, the menu belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(sidebar.list()->makeFolderMenu(parts, nullptr));
    ASSERT_NE(menu, nullptr);
    // Triggers the entries from top to bottom, so the expected calls also fix the order of the
    // menu. The disabled collection entries are passed over.
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled()) {
            action->trigger();
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar.calls, (QStringList{"createFolder folder:Parts", "renameFolder folder:Parts",
                                          "hideFolderFromScans folder:Parts", "deleteFolder folder:Parts",
                                          "editFolderMetadata folder:Parts", "moveSelectedModels folder:Parts"}));

    // The watched folders open no menu at all.
    EXPECT_EQ(sidebar.list()->makeFolderMenu(makeFolder("__brimwell_watched__/Downloads", Kind::folder, 0), nullptr),
              nullptr);

    // An action the controller does not have yet is offered disabled.
    BrowserActions none;
    SidebarFolderList bare(sidebar.state, none);
    std::unique_ptr<QMenu> bareMenu(bare.makeFolderMenu(parts, nullptr));
    ASSERT_NE(bareMenu, nullptr);
    // The first entry is Create subfolder, which sidebarFolderMenuEntries() reports as enabled for
    // this folder. It is the empty callback that turns it off when the menu is made.
    EXPECT_FALSE(bareMenu->actions().first()->isEnabled());
}

TEST(SidebarView, AModelDragHighlightsOnlyFoldersThatTakeIt)
{
    SidebarFixture sidebar;
    SidebarFolderList* list = sidebar.list();
    QWidget* viewport = list->viewport();
    QMimeData tiles;
    // The payload is the model IDs separated by newlines, given both under the application's own
    // type and as plain text.
    tiles.setData(modelIDMimeType, "p1\nt1");
    tiles.setText("p1\nt1");

    EXPECT_TRUE(sendDrag(viewport, QEvent::DragEnter, &tiles, list->entryRect("folder:Parts").center()));
    EXPECT_EQ(list->targetedDropFolderID(), std::optional<QString>("folder:Parts"));
    test::grabWidgetToPng(sidebar.view, "sidebar-drop-target");
    // From row to row: only the newest row is the target.
    sendDrag(viewport, QEvent::DragMove, &tiles, list->entryRect("folder:Unsorted").center());
    EXPECT_EQ(list->targetedDropFolderID(), std::optional<QString>("folder:Unsorted"));
    for (const char* refusing : {"all", "recent", "favourites", "folder:__brimwell_watched__/Downloads",
                                    "folder:__brimwell_watched__/Downloads/Kits"}) {
        EXPECT_FALSE(sendDrag(viewport, QEvent::DragMove, &tiles, list->entryRect(refusing).center()))
            << refusing;
        // A refusing row must also clear the highlight left by the row before it, or the drop
        // would seem to go to the old target.
        EXPECT_EQ(list->targetedDropFolderID(), std::nullopt) << refusing;
    }
    sendDrag(viewport, QEvent::DragMove, &tiles, list->entryRect("folder:Toys").center());
    sendDrag(viewport, QEvent::DragLeave, nullptr, {});
    EXPECT_EQ(list->targetedDropFolderID(), std::nullopt);

    // The leave event ended the previous drag, so a new enter has to come before the drop.
    sendDrag(viewport, QEvent::DragEnter, &tiles, list->entryRect("folder:Toys").center());
    EXPECT_TRUE(sendDrag(viewport, QEvent::Drop, &tiles, list->entryRect("folder:Toys").center()));
    EXPECT_EQ(list->targetedDropFolderID(), std::nullopt);
    // Just one call in all: entering, moving and leaving hand nothing over, and the drop passes
    // the payload on unchanged.
    EXPECT_EQ(sidebar.calls, QStringList{"handleModelDrop folder:Toys p1\nt1"});

    // Files are an import for the window, not a move.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/part.stl")});
    files.setText("/tmp/part.stl");
    // This data carries plain text too, so text alone must not make a drag count as models; the
    // type modelIDMimeType is absent.
    EXPECT_FALSE(sendDrag(viewport, QEvent::DragEnter, &files, list->entryRect("folder:Toys").center()));
}
