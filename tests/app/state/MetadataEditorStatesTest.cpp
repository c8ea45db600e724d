// How the batch and folder editors open, as tables.

#include "app/LibraryFixtures.h"
#include "app/rules/MetadataEditing.h"
#include "app/state/MetadataEditorStates.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

// Editors opened on models carry the ids of their targets and no folder scope. Those opened on a
// folder carry the scope and no ids, so a reader of the state can tell the two apart.
TEST(MetadataEditorStates, BatchAndFolderEditorsAreFilledFromTheirTargets)
{
    // A single model lends its title to the subtitle; several are given as a count instead.
    const BatchMetadataEditorState one = batchMetadataEditorForModels({makeModel("a", "Gear", "Parts/Gears")});
    EXPECT_EQ(one.title, "Batch Metadata");
    EXPECT_EQ(one.subtitle, "Gear");
    EXPECT_EQ(one.modelIDs, QStringList{"a"});
    EXPECT_EQ(one.folderScope, std::nullopt);
    EXPECT_EQ(one.targetCount, 1);
    EXPECT_FALSE(one.allowsFolderDefaults);
    EXPECT_EQ(one.initialFolder, "Parts/Gears");

    const BatchMetadataEditorState three =
        batchMetadataEditorForModels({makeModel("a", "A", "X"), makeModel("b", "B", "Y"), makeModel("c", "C", "Z")});
    EXPECT_EQ(three.subtitle, "3 selected models");
    EXPECT_EQ(three.modelIDs, (QStringList{"a", "b", "c"}));
    // The three models lie in different folders, and the first one's is the one offered.
    EXPECT_EQ(three.initialFolder, "X");
    EXPECT_NE(one.id, three.id);

    // "PARTS" is another folder on disk than "Parts", with its own models.
    const QList<ModelItem> models{makeModel("1", "1", "Parts"), makeModel("2", "2", "Parts/Gears"),
                                  makeModel("3", "3", "PARTS"), makeModel("4", "4", "Partsbin"),
                                  makeModel("5", "5", "Other/Parts"), makeModel("6", "6", "")};
    // The two are Parts itself and Parts/Gears below it. Partsbin merely begins with the same
    // letters, and Other/Parts does not start at the root.
    EXPECT_EQ(folderModelCount(models, "Parts"), 2);
    EXPECT_EQ(folderModelCount(models, "Parts/Gears"), 1);
    const QList<ModelItem> accented{makeModel("1", "1", QString::fromUtf8("Pie\u0300ces")),
                                    makeModel("2", "2", QString::fromUtf8("Pie\u0300ces/Engrenages"))};
    // The editor counts the models the helper's folder edit takes: those of
    // the folder as the disk spells it, not of another in the other form.
    EXPECT_EQ(folderModelCount(accented, QString::fromUtf8("Pie\u0300ces")), 2);
    // The two spellings look alike but differ in code points: a plain e with a combining accent
    // against a single accented letter. No normalisation takes place, so nothing matches.
    EXPECT_EQ(folderModelCount(accented, QString::fromUtf8("Pi\u00e8ces")), 0);

    const auto folder = folderMetadataEditor(makeFolder("Parts"), models);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->title, "Folder Metadata");
    EXPECT_EQ(folder->subtitle, "Parts");
    EXPECT_EQ(folder->modelIDs, QStringList{});
    EXPECT_EQ(folder->folderScope, std::optional<QString>("Parts"));
    EXPECT_EQ(folder->targetCount, 2);
    EXPECT_TRUE(folder->allowsFolderDefaults);
    EXPECT_EQ(folder->initialFolder, "Parts");

    const auto unsorted = folderMetadataEditor(makeFolder("", LibraryFolder::Kind::unsorted), models);
    ASSERT_TRUE(unsorted.has_value());
    EXPECT_EQ(unsorted->subtitle, "Unsorted");
    // An empty scope is a real scope, the unsorted models, and must not be confused with no scope
    // at all.
    EXPECT_EQ(unsorted->folderScope, std::optional<QString>(""));

    // The first three have the same empty path as the unsorted folder accepted above, so their
    // kind must decide. The last two are refused for their path, the watched root as well as a
    // folder below it.
    for (const LibraryFolder& refused :
         {makeFolder("", LibraryFolder::Kind::all), makeFolder("", LibraryFolder::Kind::recent),
          makeFolder("", LibraryFolder::Kind::favourites), makeFolder("__brimwell_watched__"),
          makeFolder("__brimwell_watched__/Downloads")}) {
        EXPECT_FALSE(folderMetadataEditor(refused, models).has_value()) << refused.path.toStdString();
    }
}
