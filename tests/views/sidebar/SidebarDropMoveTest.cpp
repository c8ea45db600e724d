/*
 * Drives a drag of two selected models through the real main window, from the grid's payload to
 * the files on disk. OrganiseTest supplies the library and the state; the test then sends the
 * payload by hand, as an enter and a drop event, to the viewport of the sidebar's folder list. The
 * outcome is polled for, because the move and the reload of the library may end after the drop
 * event has returned.
 */
#include "app/state/OrganiseFixture.h"

#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/sidebar/SidebarFolderList.h"
#include "views/sidebar/SidebarView.h"
#include "views/window/MainWindowView.h"

#include <QDropEvent>
#include <QMimeData>

using namespace brimwell;

namespace {

class SidebarModelDrop : public test::OrganiseTest {};

} // namespace

// The whole road of a move by drag: the tiles' payload, the folder row's drop
// and the Core helper's move on a real library.
TEST_F(SidebarModelDrop, TilesDroppedOnAFolderRowMoveThere)
{
    addModelFile("Parts/bolt.stl");
    addModelFile("Toys/car.stl");
    addModelFile("Toys/boat.stl");
    start();
    ASSERT_EQ(state->models().size(), 3);
    MainWindowView window(*state);
    window.resize(1300, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    state->setSelectedFolder(folder("Toys"));
    state->toggleSelectionMode();
    // Both models are selected but only the car tile is dragged, so boat reaches Parts only if the
    // payload carries the whole selection.
    state->setSelectedModelIDs({model("car").id, model("boat").id});
    ModelBrowserView* browser = window.modelBrowser();
    browser->refreshNow();
    ModelBrowserListModel& rows = browser->grid()->rows();
    int carRow = -1;
    for (int row = 0; row < rows.rowCount(); ++row) {
        if (rows.modelAt(row).title == "car") {
            carRow = row;
        }
    }
    ASSERT_GE(carRow, 0);
    std::unique_ptr<QMimeData> payload(browser->grid()->dragDataForRow(carRow));
    ASSERT_NE(payload, nullptr);

    SidebarFolderList* list = window.sidebar()->folderList();
    const QPoint parts = list->entryRect(folder("Parts").id).center();
    ASSERT_FALSE(parts.isNull());
    QDragEnterEvent enter(parts, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    EXPECT_EQ(list->targetedDropFolderID(), folder("Parts").id);
    QDropEvent drop(parts, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    // Waits for the end of loading as well as for the new folders, because the checks below look
    // at the disk and the selected folder just once.
    ASSERT_TRUE(test::waitUntil([&] {
        return !state->isLoadingLibrary() && model("car").folder == "Parts" && model("boat").folder == "Parts";
    })) << state->statusText().toStdString();
    EXPECT_TRUE(QFile::exists(library + "/Parts/car.stl"));
    EXPECT_TRUE(QFile::exists(library + "/Parts/boat.stl"));
    EXPECT_EQ(selectedFolderPath(), "Parts") << "the target folder is shown";
}
