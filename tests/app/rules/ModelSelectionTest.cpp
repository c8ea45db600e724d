/*
 * Checks how a selection state turns into the models that an action works on. A small fixed
 * library is passed with a state to the rules for highlighting, action targets, context menus,
 * drag payloads and multi-selection, and the ids that come back are compared in order. The last
 * test needs no selection and asks whether a list of targets can go to a slicer. The shared
 * library is constant, so the tests don't depend on each other's order.
 */
#include "app/LibraryFixtures.h"

#include "app/rules/ModelFileTypes.h"
#include "app/rules/ModelSelection.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// The order matters: expected lists follow it, so ids ticked as c, a come back as a, c. The third
// id carries the watched prefix, which lets one list serve the tests with and without watched
// models.
const QList<ModelItem> library = {makeModel("a"), makeModel("b"), makeModel("watched:w1"), makeModel("c")};

// Handed to the drag and multi-selection rules as a callback, so those rules learn what is watched
// from their caller.
bool isWatched(const QString& id)
{
    return hasWatchedModelPrefix(id);
}

// Builds a state with selection mode on. The ids need not exist in the library, which lets a test
// tick a model that is no longer loaded.
ModelSelectionState ticking(QSet<QString> ids, std::optional<ModelItem> selected = std::nullopt)
{
    return {selected, true, ids};
}

} // namespace

TEST(ModelSelectionTest, highlightAndTargets)
{
    // Selection mode is off here but a ticked id is left over. The ticks must be ignored: b is
    // highlighted and is the target, a is neither.
    const ModelSelectionState single{makeModel("b"), false, {"a"}};
    EXPECT_TRUE(isModelSelected(single, makeModel("b")));
    EXPECT_FALSE(isModelSelected(single, makeModel("a")));
    EXPECT_TRUE(isModelSelected(ticking({"a"}), makeModel("a")));
    // With selection mode on the roles swap: b is still the selected model, but without a tick it
    // isn't highlighted.
    EXPECT_FALSE(isModelSelected(ticking({"a"}, makeModel("b")), makeModel("b")));

    EXPECT_EQ(idsOf(actionTargetModels(library, single)), QStringList({"b"}));
    EXPECT_TRUE(actionTargetModels(library, ModelSelectionState{}).isEmpty());
    // Library order, and only loaded models.
    EXPECT_EQ(idsOf(actionTargetModels(library, ticking({"c", "a", "gone"}))), QStringList({"a", "c"}));
}

TEST(ModelSelectionTest, contextMenuTargets)
{
    // Outside selection mode the clicked tile wins over both the selected model and the leftover
    // ticks.
    EXPECT_EQ(idsOf(contextMenuModels(library, ModelSelectionState{makeModel("a"), false, {"a", "b"}}, makeModel("c"))),
              QStringList({"c"}));
    EXPECT_EQ(idsOf(contextMenuModels(library, ticking({"c", "a"}), makeModel("a"))), QStringList({"a", "c"}));
    // An unticked tile joins the ticked ones at the end.
    EXPECT_EQ(idsOf(contextMenuModels(library, ticking({"c", "a"}), makeModel("b"))), QStringList({"a", "c", "b"}));
}

TEST(ModelSelectionTest, dragPayload)
{
    struct Row {
        const char* name;
        ModelSelectionState selection;
        QString dragged;
        QString expected;
    };
    // The payload is one string with an id per line, in library order, so ticks on c, a and a
    // watched model give "a\nc". Dragging an unticked tile leaves the ticks out.
    const Row rows[] = {
        {"single model", ModelSelectionState{}, "b", "b"},
        {"ticked library models, watched one left out", ticking({"c", "a", "watched:w1"}), "a", "a\nc"},
        {"watched tile carries nothing", ticking({"a", "watched:w1"}), "watched:w1", ""},
        {"unticked tile in selection mode carries itself", ticking({"a", "c"}), "b", "b"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(dragModelIDs(library, row.selection, makeModel(row.dragged), isWatched), row.expected) << row.name;
    }
}

TEST(ModelSelectionTest, multiSelection)
{
    EXPECT_TRUE(isInMultiSelection(library, ticking({"a", "c"}), isWatched));
    // An id that isn't loaded still counts towards the two that are needed, while a watched one,
    // two lines down, doesn't.
    EXPECT_TRUE(isInMultiSelection(library, ticking({"a", "gone"}), isWatched));
    EXPECT_FALSE(isInMultiSelection(library, ticking({"a"}), isWatched));
    EXPECT_FALSE(isInMultiSelection(library, ticking({"a", "watched:w1"}), isWatched));
    EXPECT_FALSE(isInMultiSelection(library, ModelSelectionState{std::nullopt, false, {"a", "c"}}, isWatched));
}

TEST(ModelSelectionTest, slicerTargets)
{
    auto model = [](QString fileType, QString fileName) {
        ModelItem item = makeModel("m");
        item.fileType = fileType;
        item.fileName = fileName;
        item.relativePath = fileName;
        return item;
    };
    // An archive entry can be described in two ways: by the two archive fields, as here, or by a
    // relative path with "::" between archive and entry, as for the PDF below.
    ModelItem archiveEntryStl = model("STL", "part.stl");
    archiveEntryStl.archiveRelativePath = "kits/kit.zip";
    archiveEntryStl.archiveEntryPath = "part.stl";
    ModelItem archiveEntryPdf = model("PDF", "notes.pdf");
    archiveEntryPdf.relativePath = "kits/kit.zip::notes.pdf";
    ModelItem packagedZip = model("ZIP", "kit.zip");
    packagedZip.isPackage = true;
    ModelItem looseZip = model("ZIP", "kit.zip");

    struct Row {
        const char* name;
        QList<ModelItem> targets;
        bool expected;
    };
    // The type is matched without regard to case, outer blanks and dots, so " .STL. " counts as
    // STL. An empty type falls back to the file name. A ZIP qualifies when it is marked as a
    // package.
    const Row rows[] = {
        {"no target", {}, false},
        {"stl by type", {model(" .STL. ", "x")}, true},
        {"type from the file name", {model("", "part.Gcode")}, true},
        {"not slicer-ready", {model("PDF", "notes.pdf")}, false},
        {"archive entry of a model", {archiveEntryStl}, true},
        {"archive entry of another file", {archiveEntryPdf}, false},
        {"packaged archive", {packagedZip}, true},
        {"loose archive", {looseZip}, false},
        {"one qualifying target is enough", {model("PDF", "notes.pdf"), model("3MF", "x.3mf")}, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(canSendToSlicer(row.targets), row.expected) << row.name;
    }

    EXPECT_EQ(archiveLocation(archiveEntryPdf), std::pair(QString("kits/kit.zip"), QString("notes.pdf")));
    EXPECT_FALSE(archiveLocation(model("STL", "a.stl")));
    // With no stored type the name decides, including a two-part suffix in capitals.
    EXPECT_TRUE(isArchiveModel(model("", "backup.TAR.GZ")));
}
