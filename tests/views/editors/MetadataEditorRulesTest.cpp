// The editors' texts and list rules as tables of cases.

#include "views/editors/MetadataEditorRules.h"

#include "views/ViewFixtures.h"

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// Gives a gallery row with only its id and picture text set. Callers give rows different ids, so
// two rows can hold the same picture text, which the duplicate cases below rely on.
ModelImageItem editorImage(const QString& id, const QString& base64)
{
    ModelImageItem item;
    item.id = id;
    item.imageBase64 = base64;
    return item;
}

} // namespace

// The match is exact: another letter case or one trailing space makes the text an ordinary author,
// which comes back unchanged and untrimmed.
TEST(MetadataEditorRules, OnlyThePlaceholderAuthorIsCleared)
{
    EXPECT_EQ(editableAuthor(QStringLiteral("Unknown author")), QString());
    EXPECT_EQ(editableAuthor(QStringLiteral("unknown author")), QStringLiteral("unknown author"));
    EXPECT_EQ(editableAuthor(QStringLiteral("Unknown author ")), QStringLiteral("Unknown author "));
    EXPECT_EQ(editableAuthor(QStringLiteral("Ada Forge")), QStringLiteral("Ada Forge"));
}

// Tags add nothing to the count, so "Hello world" gives 5 + 1 + 5 = 11 even with one word in bold.
// Markup that holds nothing but white space reads the same as no description at all.
TEST(MetadataEditorRules, DescriptionSummaryCountsVisibleCharacters)
{
    struct Case {
        QString html;
        QString summary;
    };
    const QList<Case> cases = {
        {QString(), QStringLiteral("Description not set")},
        {QStringLiteral("<p></p>"), QStringLiteral("Description not set")},
        {QStringLiteral("<p> \n\t </p><br/>"), QStringLiteral("Description not set")},
        {QStringLiteral("<p>Hello <strong>world</strong></p>"), QStringLiteral("11 description characters")},
        // Markup between words becomes one space; runs of space collapse.
        {QStringLiteral("<p>One</p><p>two</p>"), QStringLiteral("7 description characters")},
        // A letter with a combining mark and a flag each count once.
        {QStringLiteral("<p>e\u0301\U0001F1E9\U0001F1EA</p>"), QStringLiteral("2 description characters")},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the HTML is printed to tell which one failed; the loop still
        // goes on to the rest.
        EXPECT_EQ(metadataDescriptionSummary(c.html), c.summary) << c.html.toStdString();
    }
}

// One model is changed step by step, so each expectation depends on the assignments above it and
// the order of the steps matters.
TEST(MetadataEditorRules, InitialImagesPreferTheStoredThumbnailAndGallery)
{
    ModelItem model;
    model.thumbnailImageBase64 = QStringLiteral("shown");
    EXPECT_EQ(metadataInitialImages(model), QStringList{QStringLiteral("shown")});
    // The shown thumbnail is still set here but drops out of the result: it is used only while
    // there is neither a stored thumbnail nor a gallery row.
    model.extraImages = {editorImage(QStringLiteral("1"), QStringLiteral("a")), editorImage(QStringLiteral("2"), QStringLiteral("a"))};
    // Nothing is de-duplicated here.
    EXPECT_EQ(metadataInitialImages(model), (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
    // White space around the stored text is trimmed, and the picture goes ahead of both gallery
    // rows.
    model.storedThumbnailImageBase64 = QStringLiteral("  thumb\n");
    EXPECT_EQ(metadataInitialImages(model), (QStringList{QStringLiteral("thumb"), QStringLiteral("a"), QStringLiteral("a")}));
    // A stored thumbnail of spaces alone counts as none. The other two sources are emptied as
    // well, so the result must be an empty list and not a list with one blank entry.
    model.storedThumbnailImageBase64 = QStringLiteral("   ");
    model.extraImages.clear();
    model.thumbnailImageBase64.reset();
    EXPECT_TRUE(metadataInitialImages(model).isEmpty());
}

// The gallery rows come in as an argument here; the model's own extraImages stays empty
// throughout.
TEST(MetadataEditorRules, StoredImagesListEachPictureOnce)
{
    ModelItem model;
    model.thumbnailImageBase64 = QStringLiteral("shown");
    // Nothing stored at all: the shown thumbnail stands alone.
    EXPECT_EQ(metadataStoredImages(model, {}), QStringList{QStringLiteral("shown")});
    // Gallery rows without a stored thumbnail: the shown one is not added.
    EXPECT_EQ(metadataStoredImages(model, {editorImage(QStringLiteral("1"), QStringLiteral("a"))}),
              QStringList{QStringLiteral("a")});
    // The stored thumbnail among the rows, and a repeated row, appear once.
    model.storedThumbnailImageBase64 = QStringLiteral(" thumb ");
    // The stored " thumb " is trimmed before it is compared, so it matches row 1. The result
    // starts with thumb, skips row 1, takes a and b, and skips row 4 as a second a: first
    // appearances set the order.
    const QList<ModelImageItem> rows = {editorImage(QStringLiteral("1"), QStringLiteral("thumb")),
                                        editorImage(QStringLiteral("2"), QStringLiteral("a")),
                                        editorImage(QStringLiteral("3"), QStringLiteral("b")),
                                        editorImage(QStringLiteral("4"), QStringLiteral("a"))};
    EXPECT_EQ(metadataStoredImages(model, rows),
              (QStringList{QStringLiteral("thumb"), QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(MetadataEditorRules, ImageSummaryAndCaptions)
{
    struct Case {
        qsizetype count;
        bool thumbnail;
        QString summary;
    };
    // The count includes the thumbnail, so 3 images with one give "2 extra images". A count of
    // zero gives the same text whatever the flag says.
    const QList<Case> cases = {
        {0, true, QStringLiteral("No images yet")},
        {0, false, QStringLiteral("No images yet")},
        {1, true, QStringLiteral("1 thumbnail")},
        {2, true, QStringLiteral("1 thumbnail. 1 extra image.")},
        {3, true, QStringLiteral("1 thumbnail. 2 extra images.")},
        {1, false, QStringLiteral("1 ordered image")},
        {4, false, QStringLiteral("4 ordered images")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metadataImageSummary(c.count, c.thumbnail), c.summary) << c.count << ' ' << c.thumbnail;
    }
    // Captions take a zero-based position but show a one-based number, so position 1 reads "Image
    // 2".
    EXPECT_EQ(metadataImageCaption(0), QStringLiteral("Thumbnail"));
    EXPECT_EQ(metadataImageCaption(1), QStringLiteral("Image 2"));
    EXPECT_EQ(metadataAddedImagesMessage(1), QStringLiteral("1 image added"));
    EXPECT_EQ(metadataAddedImagesMessage(2), QStringLiteral("2 images added"));
    // The key changes with the position and with the content.
    const QString text = QStringLiteral("abc");
    EXPECT_TRUE(metadataImageCacheKey(0, text).startsWith(QStringLiteral("metadata-image:0:3:")));
    EXPECT_NE(metadataImageCacheKey(0, text), metadataImageCacheKey(1, text));
    // "abd" is as long as "abc", so a key built from position and length alone would fail here.
    EXPECT_NE(metadataImageCacheKey(0, text), metadataImageCacheKey(0, QStringLiteral("abd")));
}

TEST(MetadataEditorRules, MovesAndRemovalsOutsideTheListDoNothing)
{
    const QStringList start{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    struct Case {
        qsizetype index;
        int offset;
        QStringList result;
    };
    // A move swaps neighbours, and both ends must lie in the list. From -1 with +1 the target 0 is
    // valid but the source is not, so nothing moves; from 2 with +1 the target 3 is one past the
    // end.
    const QList<Case> moves = {
        {1, -1, {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}},
        {1, +1, {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}},
        {0, -1, start},
        {2, +1, start},
        {-1, +1, start},
        {7, -1, start},
    };
    for (const Case& c : moves) {
        // The move changes the list in place, so every case starts from a fresh copy.
        QStringList images = start;
        moveMetadataImage(images, c.index, c.offset);
        EXPECT_EQ(images, c.result) << c.index << ' ' << c.offset;
    }
    QStringList images = start;
    // Index 3 equals the size, the first position past the end.
    removeMetadataImage(images, 3);
    removeMetadataImage(images, -1);
    EXPECT_EQ(images, start);
    removeMetadataImage(images, 0);
    EXPECT_EQ(images, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(MetadataEditorRules, BatchCountLine)
{
    EXPECT_EQ(batchMetadataCountLine(0),
              QStringLiteral("No existing models are in this folder. You can still save defaults for future imports."));
    EXPECT_EQ(batchMetadataCountLine(1),
              QStringLiteral("Checked fields will update 1 model. Unchecked fields are left unchanged."));
    EXPECT_EQ(batchMetadataCountLine(2),
              QStringLiteral("Checked fields will update 2 models. Unchecked fields are left unchanged."));
    // Large counts are written as plain digits, with no group separator.
    EXPECT_EQ(batchMetadataCountLine(12345),
              QStringLiteral("Checked fields will update 12345 models. Unchecked fields are left unchanged."));
}
