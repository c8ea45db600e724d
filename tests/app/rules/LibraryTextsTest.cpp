/*
 * Covers the short texts and counts shown around the model list: the review counts, the folder
 * subtitle, the browser's status line and the title and detail shown while work is running. The
 * functions are fed plain values and compared with exact strings. Several of them pick the first
 * rule that fits, so the rows with more than one fitting rule are the ones that fix the order of
 * the checks.
 */
#include "app/LibraryFixtures.h"

#include "app/rules/LibraryTexts.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;
using Kind = LibraryFolder::Kind;

TEST(LibraryTextsTest, remoteLibraryNeedsAnAddress)
{
    EXPECT_TRUE(isRemoteLibraryActive(true, "http://server:5225"));
    // The address is trimmed before it is tested, so one made of spaces and a line break counts as
    // none.
    EXPECT_FALSE(isRemoteLibraryActive(true, "  \n"));
    EXPECT_FALSE(isRemoteLibraryActive(false, "http://server:5225"));
}

TEST(LibraryTextsTest, reviewLists)
{
    // The folder and what is below it count, with either slash and in any letter case, so a, b and
    // c match. "Imports to Reviewed" only begins alike, and in e the folder is not at the top of
    // the path.
    QList<ModelItem> models = {makeModel("a", "", "Imports to Review"), makeModel("b", "", "Imports to Review\\Batch 1"),
                               makeModel("c", "", "imports to review/x"), makeModel("d", "", "Imports to Reviewed"),
                               makeModel("e", "", "Other/Imports to Review")};
    // The review status is compared without regard to case, and "Reviewed" is not waiting. Only b
    // and d therefore need a choice, and d lies outside the review folder.
    models[1].archiveReviewStatus = "needsreview";
    models[3].archiveReviewStatus = "NeedsReview";
    models[4].archiveReviewStatus = "Reviewed";
    EXPECT_EQ(importsToReviewCount(models), 3);
    EXPECT_EQ(idsOf(modelsNeedingArchiveReview(models)), QStringList({"b", "d"}));
    EXPECT_EQ(modelsNeedingArchiveReviewCount(models), 2);
    // b is both in the review folder and waiting for its archive choice: one import to review.
    EXPECT_EQ(importsAwaitingReviewCount(models), 4);
}

TEST(LibraryTextsTest, anUploadKeptForReviewIsOneImportToReview)
{
    // A zip uploaded with review asked lands in the review folder and waits
    // for its archive choice.
    ModelItem upload = makeModel("kit", "", "Imports to Review");
    upload.archiveReviewStatus = "NeedsReview";
    EXPECT_EQ(importsAwaitingReviewCount({upload}), 1);
    EXPECT_EQ(importsAwaitingReviewCount({makeModel("part", "", "Imports to Review/Batch")}), 1);
    EXPECT_EQ(importsAwaitingReviewCount({makeModel("part", "", "Unsorted")}), 0);
}

TEST(LibraryTextsTest, reviewFolderCountBeyondAscii)
{
    const std::pair<const char*, qsizetype> cases[] = {
        {"Imports to Review/\u00fc", 1},
        {"IMPORTS TO REVIEW", 1},
        {"Imports to R\u00e9view/x", 0},
        {"\u0130mports to Review/x", 0},
        {"Import\u017f to Review", 1}, // case-blind comparison folds the long s
        {"Import\u017f to Review/x", 0}, // lower case keeps it
        {"Imports to Review\u00a0", 0},
        {"", 0},
        {"Imports", 0},
    };
    for (const auto& [folder, count] : cases) {
        EXPECT_EQ(importsToReviewCount({makeModel("m", "", QString::fromUtf8(folder))}), count) << folder;
    }
}

TEST(LibraryTextsTest, folderSubtitle)
{
    // The three numbers are all models, recent models and favourites, each different so that a
    // mixed-up count shows in the text.
    const FolderSubtitleCounts counts{120, 7, 1};
    FolderSubtitleCounts noFavourites = counts;
    noFavourites.favouriteModels = 0;
    struct Row {
        std::optional<LibraryFolder> folder;
        FolderSubtitleCounts counts;
        QString expected;
    };
    // A named folder shows its path and no count. The last folder has an empty path and shows its
    // own count, 12345, without digit grouping, and not the 120 of the whole library. One
    // favourite is singular, but zero takes the plural.
    const Row rows[] = {
        {std::nullopt, counts, "120 models"},
        {makeFolder("", Kind::all), counts, "120 models in this library"},
        {makeFolder("__brimwell_recent__", Kind::recent), counts, "7 recent models"},
        {makeFolder("__brimwell_favourites__", Kind::favourites), counts, "1 favourite model"},
        {makeFolder("__brimwell_favourites__", Kind::favourites), noFavourites, "0 favourite models"},
        {makeFolder("Prints/Tools"), counts, "Prints/Tools"},
        {makeFolder("", Kind::unsorted, 0, 12345), counts, "12345 models"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(folderSubtitle(row.folder, row.counts), row.expected);
    }
}

TEST(LibraryTextsTest, browserStatusLineTakesTheFirstRuleThatApplies)
{
    struct Row {
        const char* name;
        BrowserStatusInput input;
        QString expected;
    };
    // The last member is a function that returns the number of shown models. It gives 40 in each
    // row, so 40 in a result proves that the text took the shown count and not the 100 loaded.
    auto input = [](QString status, bool selecting, qsizetype selected, qsizetype loaded, int filters, QString search) {
        return BrowserStatusInput{status, selecting, selected, loaded, filters, search, [] { return qsizetype(40); }};
    };
    // The order is status text, selection mode, nothing loaded, then the counts. The fourth row
    // has a filter and a search, yet the empty library wins. A filter or a search with visible
    // characters gives "40 of 100", while a search of spaces and line breaks is treated as none.
    const Row rows[] = {
        {"status text wins, even in selection mode", input("Imported 3 models", true, 2, 100, 1, "x"),
         "Imported 3 models"},
        {"selection mode, nothing ticked", input("", true, 0, 100, 0, ""), "Select models"},
        {"selection mode, three ticked", input("", true, 3, 100, 0, ""), "3 selected"},
        {"nothing loaded", input("", false, 0, 0, 1, "x"), "No models loaded"},
        {"a filter that hides nothing still counts", input("", false, 0, 100, 1, ""), "40 of 100 models shown"},
        {"search", input("", false, 0, 100, 0, " cube "), "40 of 100 models shown"},
        {"blank search", input("", false, 0, 100, 0, " \n "), "40 models"},
        {"plain", input("", false, 0, 100, 0, ""), "40 models"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(browserStatusLine(row.input), row.expected) << row.name;
    }
}

TEST(LibraryTextsTest, busyTitleAndDetail)
{
    struct Row {
        const char* operation;
        const char* title;
    };
    // The first text speaks of a server but is an import, so the import wording has to be tested
    // before the server wording. Letter case does not matter, as REMOTE shows, and an empty text
    // ends at the general title.
    const Row rows[] = {
        {"Importing 3 files from the server", "Importing models"},
        {"Contacting REMOTE server", "Loading server library"},
        {"Reloading library", "Loading library"},
        {"Checking library", "Scanning library"},
        {"Scanning watched folders", "Scanning library"},
        {"Generating thumbnails", "Generating images"},
        {"Refreshing library", "Loading library"},
        {"", "Loading library"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(busyTitle(QString::fromUtf8(row.operation)), QString::fromUtf8(row.title)) << row.operation;
    }
    // A given operation text is shown as it is, even for a remote library; the remote flag only
    // chooses between the two default texts.
    EXPECT_EQ(busyDetail("Scanning library", true), "Scanning library");
    EXPECT_EQ(busyDetail("", true), "Connecting to Brimwell Server and loading folders, models, and thumbnails.");
    EXPECT_EQ(busyDetail("", false), "Reading the local Brimwell database.");
}
