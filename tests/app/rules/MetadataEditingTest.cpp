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
    // The order is rich text, summary, description, and the chosen text is trimmed. Rich text that
    // is blank after trimming is passed over, but the summary is tested before trimming, which is
    // why spaces there hide the description.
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

TEST(MetadataEditing, FormChecksImageSplitAndIssueReport)
{
    BatchMetadataEditorValues values;
    // Saving folder defaults only says where values go, so without a field to set there is nothing
    // to apply.
    values.saveFolderDefaults = true;
    EXPECT_FALSE(hasBatchMetadataChange(values)) << "folder defaults alone change nothing";
    values.setPreviewUpAxis = true;
    EXPECT_TRUE(hasBatchMetadataChange(values));

    // With the flag set the first image is split off and the others keep their order. Without it
    // all three stay together and the single image is left unset, and an empty list gives an empty
    // split even with the flag.
    const QStringList images{"one", "two", "three"};
    EXPECT_EQ(splitMetadataImages(images, true), (MetadataImageSplit{QString("one"), {"two", "three"}}));
    EXPECT_EQ(splitMetadataImages(images, false), (MetadataImageSplit{std::nullopt, images}));
    EXPECT_EQ(splitMetadataImages({}, true), (MetadataImageSplit{}));

    CoreHelperBatchMetadataResult result;
    // A listed name without a failed or missing count gives no report, as the counts decide.
    result.failedUpdates = QStringList{"x"};
    EXPECT_EQ(metadataUpdateReportText(result), std::nullopt) << "nothing failed or missing";
    result.updatedCount = 5;
    // One missing record is enough for a report. The listed name then appears although the failed
    // count is still 0.
    result.missingRecordCount = 1;
    EXPECT_EQ(metadataUpdateReportText(result), "5 updated\n1 missing records\n0 failed\n\n- x");
    result.failedCount = 10;
    // Starting from a fresh list drops the "x" from before, so exactly ten names are left.
    result.failedUpdates = QStringList{};
    for (int i = 1; i <= 10; ++i) {
        result.failedUpdates->append(QString("m%1: locked").arg(i));
    }
    // The result is an optional and is read here without a test, which relies on the counts set
    // above producing a report.
    const QStringList lines = metadataUpdateReportText(result)->split('\n');
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"5 updated", "1 missing records", "10 failed", ""}));
    // Ten failures show eight lines that start with a dash, and the other two are only counted in
    // the last line.
    EXPECT_EQ(lines.filter(QRegularExpression("^- ")).size(), 8);
    EXPECT_EQ(lines.last(), "...and 2 more.");
}

// A batch update that saved nothing is refused with a reason; one that saved
// a model or the folder's defaults, or where nothing went wrong, is not.
TEST(MetadataEditing, ABatchUpdateThatSavedNothingIsARefusal)
{
    struct Case {
        const char* name;
        std::optional<qint64> updated;
        qint64 failed;
        qint64 missing;
        bool savedDefaults;
        std::optional<QString> error;
        std::optional<QString> refusal;
    };
    const QString readOnly = "Parts/Gear.stl: attempt to write a readonly database";
    // A refusal needs a failed or missing model and nothing saved, where an updated count that was
    // not given is treated as nothing saved. Its text is the given error, or the update report if
    // there is none. One saved model, or saved folder defaults, is enough to make it no refusal,
    // even though an error is present.
    const Case cases[] = {
        {"every model failed", 0, 2, 0, false, readOnly, readOnly},
        {"no model found", 0, 0, 2, false, QString("None of the models were found in the library."),
         QString("None of the models were found in the library.")},
        {"no error given", 0, 1, 0, false, std::nullopt, QString("0 updated\n0 missing records\n1 failed\n\n- Parts/Gear.stl")},
        {"no count given", std::nullopt, 1, 0, false, readOnly, readOnly},
        {"one of two saved", 1, 1, 0, false, readOnly, std::nullopt},
        {"the folder's defaults saved", 0, 1, 0, true, readOnly, std::nullopt},
        {"nothing asked", 0, 0, 0, false, std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        CoreHelperBatchMetadataResult result;
        // The success flag follows the expected outcome, so a refused batch also looks failed to
        // the function.
        result.ok = test.refusal == std::nullopt;
        result.updatedCount = test.updated;
        result.failedCount = test.failed;
        result.missingRecordCount = test.missing;
        // The same name is listed in every row, so the "nothing asked" row also shows that a
        // listed file alone causes no refusal.
        result.failedUpdates = QStringList{"Parts/Gear.stl"};
        // The ids are kept in step with the count: a row that saved nothing, or gave no count, has
        // none.
        result.updatedIds = test.updated.value_or(0) > 0 ? QStringList{"gear"} : QStringList{};
        result.savedFolderDefaults = test.savedDefaults;
        result.error = test.error;
        EXPECT_EQ(batchMetadataRefusal(result), test.refusal) << test.name;
    }
}
