// The rules behind the metadata actions, as tables.

#include "app/LibraryFixtures.h"
#include "app/rules/MetadataEditing.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

TEST(MetadataEditing, DescriptionWindowText)
{
    struct Case {
        const char* rich;
        const char* summary;
        const char* description;
        const char* shown;
    };
    const Case cases[] = {
        {"  <p>Rich</p>\n", "Summary", "Description", "<p>Rich</p>"},
        {" \n ", "Short", "A much longer description", "Short"},
        {"", "", "  Only the description \n", "Only the description"},
        {"", "", " \t", ""},
        // A summary of spaces is not empty: it is chosen and trims to nothing.
        {"", "   ", "Description", ""},
    };
    for (const Case& test : cases) {
        ModelItem model = makeModel("m");
        model.richDescription = test.rich;
        model.summary = test.summary;
        model.description = test.description;
        EXPECT_EQ(displayDescription(model), test.shown) << test.rich << "|" << test.summary << "|" << test.description;
    }
}

TEST(MetadataEditing, BatchAndFolderEditorsAreFilledFromTheirTargets)
{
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
    EXPECT_EQ(three.initialFolder, "X");
    EXPECT_NE(one.id, three.id);

    const QList<ModelItem> models{makeModel("1", "1", "Parts"), makeModel("2", "2", "parts/Gears"),
                                  makeModel("3", "3", "PARTS"), makeModel("4", "4", "Partsbin"),
                                  makeModel("5", "5", "Other/Parts"), makeModel("6", "6", "")};
    EXPECT_EQ(folderModelCount(models, "Parts"), 3);
    EXPECT_EQ(folderModelCount(models, "Parts/Gears"), 1);

    const auto folder = folderMetadataEditor(makeFolder("Parts"), models);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->title, "Folder Metadata");
    EXPECT_EQ(folder->subtitle, "Parts");
    EXPECT_EQ(folder->modelIDs, QStringList{});
    EXPECT_EQ(folder->folderScope, std::optional<QString>("Parts"));
    EXPECT_EQ(folder->targetCount, 3);
    EXPECT_TRUE(folder->allowsFolderDefaults);
    EXPECT_EQ(folder->initialFolder, "Parts");

    const auto unsorted = folderMetadataEditor(makeFolder("", LibraryFolder::Kind::unsorted), models);
    ASSERT_TRUE(unsorted.has_value());
    EXPECT_EQ(unsorted->subtitle, "Unsorted");
    EXPECT_EQ(unsorted->folderScope, std::optional<QString>(""));

    for (const LibraryFolder& refused :
         {makeFolder("", LibraryFolder::Kind::all), makeFolder("", LibraryFolder::Kind::recent),
          makeFolder("", LibraryFolder::Kind::favourites), makeFolder("__brimwell_watched__"),
          makeFolder("__brimwell_watched__/Downloads")}) {
        EXPECT_FALSE(folderMetadataEditor(refused, models).has_value()) << refused.path.toStdString();
    }
}

TEST(MetadataEditing, FormChecksImageSplitAndIssueReport)
{
    BatchMetadataEditorValues values;
    values.saveFolderDefaults = true;
    EXPECT_FALSE(hasBatchMetadataChange(values)) << "folder defaults alone change nothing";
    values.setPreviewUpAxis = true;
    EXPECT_TRUE(hasBatchMetadataChange(values));

    const QStringList images{"one", "two", "three"};
    EXPECT_EQ(splitMetadataImages(images, true), (MetadataImageSplit{QString("one"), {"two", "three"}}));
    EXPECT_EQ(splitMetadataImages(images, false), (MetadataImageSplit{std::nullopt, images}));
    EXPECT_EQ(splitMetadataImages({}, true), (MetadataImageSplit{}));

    CoreHelperBatchMetadataResult result;
    result.failedUpdates = QStringList{"x"};
    EXPECT_EQ(metadataUpdateReportText(result), std::nullopt) << "nothing failed or missing";
    result.updatedCount = 5;
    result.missingRecordCount = 1;
    EXPECT_EQ(metadataUpdateReportText(result), "5 updated\n1 missing records\n0 failed\n\n- x");
    result.failedCount = 10;
    result.failedUpdates = QStringList{};
    for (int i = 1; i <= 10; ++i) {
        result.failedUpdates->append(QString("m%1: locked").arg(i));
    }
    const QStringList lines = metadataUpdateReportText(result)->split('\n');
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"5 updated", "1 missing records", "10 failed", ""}));
    EXPECT_EQ(lines.filter(QRegularExpression("^- ")).size(), 8);
    EXPECT_EQ(lines.last(), "...and 2 more.");
}
