// The pure rules behind organising the library: folder names and paths, the
// hidden-folder list, the issue reports of bulk actions and dropped ids.

#include "app/LibraryFixtures.h"
#include "app/rules/BulkReports.h"
#include "app/rules/FolderPaths.h"
#include "app/rules/ModelDrop.h"
#include "app/rules/RelatedFileCommand.h"
#include "app/rules/VisibleModels.h"
#include "support/QtPrinters.h"

#include <QMimeData>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(FolderPaths, TypedNamesBecomeOnePathComponent)
{
    // In the first case the colon turns into a space beside the one already there, which gives the
    // double space. A name made only of forbidden characters ends up empty.
    const struct {
        QString typed;
        QString expected;
    } cases[] = {
        {"Prints: 2024/05", "Prints  2024 05"}, // each forbidden character is one space; inner spaces stay
        {"  Toys \n", "Toys"},
        {"a\\b", "a b"},
        {":", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizedFolderName(c.typed), c.expected) << c.typed.toStdString();
        EXPECT_EQ(sanitizedFolderName(sanitizedFolderName(c.typed)), c.expected) << "cleaning twice changes nothing";
    }
}

TEST(FolderPaths, JoiningAndSplitting)
{
    // An empty parent stands for the library root and must not leave a leading slash.
    EXPECT_EQ(joinedFolderPath("", "New Folder"), "New Folder");
    EXPECT_EQ(joinedFolderPath("Unsorted", "Gears"), "Unsorted/Gears");
    // The name is cleaned before it is joined, so a typed slash cannot create a second level:
    // "Benchy/2" becomes "Benchy 2".
    EXPECT_EQ(joinedFolderPath("Toys", "Benchy/2"), "Toys/Benchy 2");
    EXPECT_EQ(joinedFolderPath("Toys", ":"), "Toys/") << "an empty name is passed on for the helper to judge";

    // Empty parts between slashes don't count. "/a/b/" has the parts a and b, so its parent is
    // "a", and a single part has the root, an empty string, as its parent.
    const struct {
        QString path;
        QString parent;
    } parents[] = {{"a/b/c", "a/b"}, {"a", ""}, {"", ""}, {"/a/b/", "a"}, {"a//b", "a"}};
    for (const auto& c : parents) {
        EXPECT_EQ(parentFolderPath(c.path), c.parent) << c.path.toStdString();
    }
}

TEST(FolderPaths, HiddenFoldersCompareInNormalFormIgnoringCase)
{
    // Backslashes become slashes and empty parts vanish, so doubled, leading and trailing
    // separators make no difference.
    EXPECT_EQ(normalizedExcludedFolderPath("\\Prints\\\\Old/"), "Prints/Old");
    // Blanks are trimmed at the two ends of the path but kept around an inner slash, where they
    // belong to the folder names.
    EXPECT_EQ(normalizedExcludedFolderPath(" a / b "), "a / b");
    // Both sides are brought to the normal form before comparing, so neither the stored list nor
    // the asked path has to be tidy.
    EXPECT_TRUE(isExcludedFolderListed({"x", "a\\b"}, "A/B"));
    EXPECT_TRUE(isExcludedFolderListed({"/Prints/Old/"}, "prints\\old"));
    // The match is on the whole path: hiding a sub-folder doesn't make its parent count as hidden.
    EXPECT_FALSE(isExcludedFolderListed({"Prints/Old"}, "Prints"));
    EXPECT_FALSE(isExcludedFolderListed({}, "Prints"));
}

TEST(FolderPaths, CountIncludesSubfoldersButNotLookalikes)
{
    // Toys2 starts with the same letters as Toys but isn't below it. The match has to end at a
    // slash or at the end of the path, which leaves models 1, 2 and 3.
    const QList<ModelItem> models{
        test::makeModel("1", "a", "Toys"),      test::makeModel("2", "b", "Toys/Cars"),
        test::makeModel("3", "c", "Toys/Cars/Old"), test::makeModel("4", "d", "Toys2"),
        test::makeModel("5", "e", ""),
    };
    EXPECT_EQ(countModelsInFolder(models, "Toys"), 3);
    EXPECT_EQ(countModelsInFolder(models, "Toys/Cars"), 2);
    EXPECT_EQ(countModelsInFolder(models, "Empty"), 0);

    // A folder named on a Mac holds its accents apart; one made composed
    // beside it by another program is another folder on disk, with its own
    // models, as the sidebar counts them and the helper deletes them.
    const QList<ModelItem> accented{
        test::makeModel("1", "a", QString::fromUtf8("Jouets/De\u0301core\u0301")),
        test::makeModel("2", "b", QString::fromUtf8("Jouets/De\u0301core\u0301/Vieux")),
        test::makeModel("3", "c", QString::fromUtf8("Jouets/D\u00e9cor\u00e9")),
        test::makeModel("4", "d", "Jouets/Decore/Vieux"),
    };
    // Paths are compared without Unicode normalisation. The composed folder holds model 3 alone,
    // and its Vieux sub-folder two lines down holds nothing, because the existing Vieux lies under
    // the decomposed spelling. Normalising here would make the prompt announce models that the
    // deletion leaves alone.
    EXPECT_EQ(countModelsInFolder(accented, QString::fromUtf8("Jouets/D\u00e9cor\u00e9")), 1);
    EXPECT_EQ(countModelsInFolder(accented, QString::fromUtf8("Jouets/De\u0301core\u0301/Vieux")), 1);
    EXPECT_EQ(countModelsInFolder(accented, QString::fromUtf8("Jouets/D\u00e9cor\u00e9/Vieux")), 0);
    EXPECT_EQ(countModelsInFolder(accented, QString::fromUtf8("Jouets/De\u0301core\u0301")), 2);
    EXPECT_EQ(countModelsInFolder(accented, "Jouets/Decore"), 1);
    EXPECT_EQ(deleteFolderConfirmationText("Toys", 1), "Delete Toys and remove 1 model from Brimwell?");
    EXPECT_EQ(deleteFolderConfirmationText("Toys/Cars", 0), "Delete Toys/Cars and remove 0 models from Brimwell?");
    // A folder name may itself contain "%1". It must come through unchanged, so the count must not
    // be filled into a text that already holds the name.
    EXPECT_EQ(deleteFolderConfirmationText("100%1 Models", 2), "Delete 100%1 Models and remove 2 models from Brimwell?");
}

// Two folders whose names differ only in letter case are two folders on disk:
// selecting either shows its own models, and its delete prompt counts them.
TEST(FolderPaths, FoldersApartOnlyInLetterCaseEachHoldTheirOwnModels)
{
    // Decodes the literals as UTF-8 explicitly, so that paths and expectations are built in the
    // same way.
    const auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
    const QList<ModelItem> models{
        test::makeModel("upper", "", text("MOD\u00c8LES")),
        test::makeModel("lower", "", text("mod\u00e8les")),
        test::makeModel("lower-sub", "", text("mod\u00e8les/Sub")),
        test::makeModel("beside", "", text("mod\u00e8les2")),
    };
    // The last three rows name folders that exist in another letter case, in whole or in part, and
    // so must show nothing.
    const struct {
        const char* folder;
        QStringList shown;
    } rows[] = {
        {"MOD\u00c8LES", {"upper"}},
        {"mod\u00e8les", {"lower", "lower-sub"}},
        {"mod\u00e8les/Sub", {"lower-sub"}},
        {"MOD\u00c8LES/Sub", {}},
        {"mod\u00e8les/sub", {}},
        {"Mod\u00e8les", {}},
    };
    for (const auto& row : rows) {
        const QString folder = text(row.folder);
        SCOPED_TRACE(folder.toStdString());
        LibraryViewQuery query;
        query.sortMode = SortMode::size; // library order: the models are all of one size
        query.selectedFolder = test::makeFolder(folder);
        // The list on screen and the number in the delete prompt come from two functions. Checking
        // both against one row keeps the prompt from promising a different number than the user
        // sees.
        EXPECT_EQ(test::idsOf(visibleModels(models, query)), row.shown);
        // The delete prompt's count.
        EXPECT_EQ(countModelsInFolder(models, folder), row.shown.size());
    }
}

TEST(BulkReports, ShowOnlyWhenSomethingFailedAndListAtMostEightItems)
{
    // The counts decide whether there is a report; the list of failures only adds detail to it.
    // Here the list has an entry while both problem counts are 0, so no alert appears.
    CoreHelperFolderMoveResult move;
    move.movedCount = 3;
    move.failedCount = 0;
    move.missingRecordCount = 0;
    move.failedMoves = QStringList{"stale entry"};
    EXPECT_FALSE(moveReportAlert(move).has_value()) << "failed moves alone do not make a report";

    // One missing record is enough for a report, even with nothing failed.
    move.missingRecordCount = 1;
    move.failedMoves = QStringList();
    const auto missingOnly = moveReportAlert(move);
    ASSERT_TRUE(missingOnly.has_value());
    EXPECT_EQ(missingOnly->message, "Move Finished With Issues");
    EXPECT_EQ(missingOnly->informativeText, "3 moved\n1 missing records\n0 failed");
    EXPECT_EQ(missingOnly->buttons, QStringList{"OK"});
    EXPECT_EQ(missingOnly->style, AlertRequest::Style::warning);

    // The deleted count is left unset on purpose, to see it reported as 0.
    CoreHelperDeleteResult deletion;
    deletion.failedCount = 10;
    // Ten failures are two more than the report lists, so the cut and the closing line both show.
    QStringList failures;
    for (int i = 1; i <= 10; ++i) {
        failures << QStringLiteral("Model %1: busy").arg(i);
    }
    deletion.failedDeletes = failures;
    const auto report = deleteReportAlert(deletion);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->message, "Delete Finished With Issues");
    const QStringList lines = report->informativeText.split('\n');
    // Two count lines, one blank line, eight items and the closing line make 12, with indexes 0 to
    // 11. The assertion stops the test before the reads below could go past the end.
    ASSERT_EQ(lines.size(), 2 + 1 + 8 + 1);
    EXPECT_EQ(lines.at(0), "0 deleted") << "an absent count is 0";
    EXPECT_EQ(lines.at(1), "10 failed");
    EXPECT_EQ(lines.at(2), "");
    EXPECT_EQ(lines.at(3), "- Model 1: busy");
    EXPECT_EQ(lines.at(10), "- Model 8: busy");
    EXPECT_EQ(lines.at(11), "...and 2 more.");

    // The ten failure texts are still in the result, but a failed count of 0 silences them.
    deletion.failedCount = 0;
    EXPECT_FALSE(deleteReportAlert(deletion).has_value());
    // Exactly eight items is the boundary: they are all listed and no closing line follows.
    EXPECT_EQ(issueReportText({"1 moved"}, QStringList(8, "x")).count("- x"), 8);
    EXPECT_FALSE(issueReportText({"1 moved"}, QStringList(8, "x")).contains("more"));
}

TEST(ModelDrop, IdsFromTheModelTypeOrFromText)
{
    // Lines are trimmed, empty ones dropped and repeats removed, with the first appearance setting
    // the order: a, empty, b, a becomes a, b.
    EXPECT_EQ(collectDroppedModelIDs({"a\n\n  b  \na"}), (QStringList{"a", "b"}));
    // Repeats are also removed across several texts, and the carriage return of a Windows line end
    // goes with the trimming.
    EXPECT_EQ(collectDroppedModelIDs({"a\r\nb", "b\nc"}), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(collectDroppedModelIDs({" \n\t"}).isEmpty());

    // When a drag carries both forms, the model type is taken and the plain text is ignored.
    QMimeData both;
    both.setData(modelIDDragType, "m1\nm2");
    both.setText("not this");
    EXPECT_EQ(droppedModelIDText(both), QString("m1\nm2"));

    QMimeData plain;
    plain.setText("m3");
    EXPECT_EQ(droppedModelIDText(plain), QString("m3"));

    QMimeData broken;
    // The length is given because the data is raw bytes. FF and FE never occur in UTF-8, so
    // decoding must fail and not yield replacement characters as an id.
    broken.setData(modelIDDragType, QByteArray("\xff\xfe m", 4));
    EXPECT_FALSE(droppedModelIDText(broken).has_value()) << "bytes that are not UTF-8 give nothing";

    QMimeData picture;
    picture.setData("image/png", "\x89PNG");
    EXPECT_FALSE(droppedModelIDText(picture).has_value());
}

TEST(RelatedFileCommand, OptionsInTheirOrder)
{
    // Without a settings folder, the option and its value are both left out, so no option is
    // passed with an empty value.
    const RelatedFileCommandContext library{"/lib", "m1", std::nullopt};
    EXPECT_EQ(relatedFileMaterializeArguments(library, "r1", false),
              (QStringList{"library", "related-file-materialize", "--library-root", "/lib", "--id", "m1",
                           "--related-id", "r1"}));
    // The flag for the default app comes before the settings folder, and the folder follows its
    // option as a separate argument. The whole list is compared, so a change of order fails the
    // test.
    const RelatedFileCommandContext watched{"/watched", "7", "/support/Settings"};
    EXPECT_EQ(relatedFileMaterializeArguments(watched, "r2", true),
              (QStringList{"library", "related-file-materialize", "--library-root", "/watched", "--id", "7",
                           "--related-id", "r2", "--default-app", "--external-settings-folder",
                           "/support/Settings"}));
}
