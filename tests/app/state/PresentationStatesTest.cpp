/*
 * Checks that each newly made editor state has its own id, so two states for the same model differ
 * while a copy equals its source.
 */
#include "app/state/PresentationStates.h"

#include <gtest/gtest.h>

namespace brimwell {
namespace {

TEST(PresentationStates, EachCreatedStateIsANewPresentationAndCopiesKeepTheirId)
{
    ModelItem model;
    model.id = QStringLiteral("m1");
    const MetadataEditorState first{.model = model};
    const MetadataEditorState second{.model = model};
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first.id.isNull());
    // Both hold the same model, so equal content does not make them equal.
    EXPECT_NE(first, second);

    const MetadataEditorState copy = first;
    EXPECT_EQ(copy, first);

    const BatchMetadataEditorState folder{.title = QStringLiteral("Folder Metadata"), .subtitle = QStringLiteral("Unsorted"),
                                          .folderScope = QString(), .allowsFolderDefaults = true};
    EXPECT_TRUE(folder.modelIDs.isEmpty());
    // Batch states get distinct ids as well.
    EXPECT_NE(folder.id, BatchMetadataEditorState{}.id);
}

} // namespace
} // namespace brimwell
