// The rules of a manual import that need no controller: its texts and report,
// where it goes, which archives it finds and which dropped files it takes.

#include "app/LibraryFixtures.h"
#include "app/rules/ArchiveImportFiles.h"
#include "app/rules/ImportTexts.h"
#include "platform/ShownTextCut.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brimwell;

namespace {

// Both counts are optional, so a test can tell a reported zero from a count that was not given at
// all.
CoreHelperImportResult importResult(std::optional<qint64> imported, std::optional<qint64> thumbnails)
{
    CoreHelperImportResult result;
    result.ok = true;
    result.importedCount = imported;
    result.generatedThumbnailCount = thumbnails;
    return result;
}

// Numbers start at 1, so the eighth name, the last one a report lists, ends in 8.stl.
QStringList numberedNames(int count, const QString& prefix)
{
    QStringList names;
    for (int i = 1; i <= count; ++i) {
        names << prefix + QString::number(i) + QStringLiteral(".stl");
    }
    return names;
}

} // namespace

TEST(ImportTexts, ProgressTextNamesThePlaceAndTheItems)
{
    struct Case {
        QStringList items;
        std::optional<QString> destination;
        qsizetype archiveChoices;
        QString expected;
    };
    // A missing destination and an empty one both read as the library root. Any archive choice
    // switches to the wording about extracting contents. A single item is named by its last path
    // part, and the trailing slash of "/in/Boats/" must not leave that name empty.
    const Case cases[] = {
        {{"/in/a.stl", "/in/b.stl"}, QString("Models/Boats"), 0,
         "Importing 2 items into Models/Boats, scanning folders, and updating metadata/images."},
        {{"/in/pack.zip"}, std::nullopt, 1,
         "Importing archives into the library root, extracting selected contents, and generating thumbnails where supported."},
        {{"/in/Boats/"}, QString(""), 0, "Importing Boats into the library root and updating metadata/images."},
        {{"/in/benchy.stl"}, QString("Unsorted"), 0, "Importing benchy.stl into Unsorted and updating metadata/images."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manualImportProgressText(c.items, c.destination, c.archiveChoices), c.expected);
    }
}

TEST(ImportTexts, SuccessTextCountsThumbnailsAndModelsWithPlurals)
{
    // Thumbnails decide the wording: one or more gives the "Generated" sentence, in which a
    // missing model count reads as 0. With no thumbnails the models are named alone, and with
    // neither count the text is general.
    EXPECT_EQ(manualImportSuccessText(importResult(3, 2)), "Generated 2 thumbnails and reloading 3 imported models.");
    EXPECT_EQ(manualImportSuccessText(importResult(std::nullopt, 1)), "Generated 1 thumbnail and reloading 0 imported models.");
    EXPECT_EQ(manualImportSuccessText(importResult(1, 0)), "Reloading 1 imported model into the library view.");
    EXPECT_EQ(manualImportSuccessText(importResult(std::nullopt, std::nullopt)), "Reloading the library after import.");
}

TEST(ImportTexts, ReportListsCountsThenAtMostEightFilesOfEachKind)
{
    CoreHelperImportResult result = importResult(2, 0);
    // The count and the list disagree on purpose of the check: the head of the report prints the
    // count, 1, while the "more" line is worked out from the list, 12 names less 8 shown.
    result.failedCount = 1;
    result.failedImports = numberedNames(12, "broken");
    QList<CoreHelperImportDuplicate> duplicates;
    for (const QString& name : numberedNames(8, "copy")) {
        duplicates.append(CoreHelperImportDuplicate{name, "Models/" + name});
    }
    result.duplicateCount = 8;
    result.skippedDuplicates = duplicates;
    const ImportIssueCounts counts = importIssueCounts(result);
    // The report is only meaningful when some issue count is set, so the test stops here if none
    // is.
    ASSERT_TRUE(counts.any());

    const QStringList lines = importReportText(counts, result).split('\n');
    const QStringList expectedHead{"2 imported", "0 unsupported", "0 already in library", "8 duplicates", "1 failed", "",
                                   "Failed files:"};
    // Five count lines, a blank line and the first heading fill indexes 0 to 6, so the failed
    // names start at 7 and the eighth is at 14.
    EXPECT_EQ(lines.mid(0, 7), expectedHead);
    EXPECT_EQ(lines.at(7), "- broken1.stl");
    EXPECT_EQ(lines.at(14), "- broken8.stl");
    EXPECT_EQ(lines.at(15), "...and 4 more.");
    EXPECT_EQ(lines.at(16), "");
    EXPECT_EQ(lines.at(17), "Duplicate files:");
    EXPECT_EQ(lines.at(18), "- copy1.stl already exists as Models/copy1.stl");
    // Exactly eight duplicates: all listed, no "...and" line.
    EXPECT_EQ(lines.size(), 18 + 8);
    // The last line is a file and not a "more" line, which shows that the limit of eight includes
    // the eighth.
    EXPECT_EQ(lines.last(), "- copy8.stl already exists as Models/copy8.stl");
}

TEST(ImportTexts, ReportQuotingHugeNamesKeepsEverySectionWithinAnAlert)
{
    // Names of any length and with line breaks, as files and folders on disk
    // may be called: each is quoted on its own line, cut, so the alert, which
    // holds a message's lines, shows the duplicates after eight failed files.
    const auto hugeName = [](int i) {
        return QStringLiteral("head%1").arg(i) + QStringLiteral("x\n").repeated(3000) + QStringLiteral("tail.stl");
    };
    // One unbroken line of over 100,000 characters, with a recognizable start and end, so the test
    // can see which parts a cut keeps.
    const auto longName = [](int i) {
        return QStringLiteral("long%1-").arg(i) + QString(100'000, QLatin1Char('y')) + QStringLiteral("-end.stl");
    };
    CoreHelperImportResult result = importResult(0, 0);
    result.failedCount = 9;
    result.duplicateCount = 9;
    QStringList failed;
    QList<CoreHelperImportDuplicate> duplicates;
    for (int i = 1; i <= 9; ++i) {
        // Odd numbers get the name full of line breaks and even ones the long single line, so both
        // kinds fall among the eight failed files shown.
        failed << (i % 2 ? hugeName(i) : longName(i));
        duplicates.append(CoreHelperImportDuplicate{longName(i), "Models/" + longName(i)});
    }
    result.failedImports = failed;
    result.skippedDuplicates = duplicates;

    const QString report = importReportText(importIssueCounts(result), result);
    // Cutting the report to the alert's limit must change nothing, otherwise the duplicates at the
    // end would be lost. Comparing inside EXPECT_TRUE prints the short message on failure and not
    // both texts.
    EXPECT_TRUE(cutToShownLines(report, shownMessageLines) == report) << "the alert shows the report whole";
    const QStringList lines = report.split('\n');
    // Five counts, then for each section a blank line and a heading, eight files and one "more"
    // line, 27 lines in all. A line break let through from a name would raise this number, and the
    // fixed indexes below rely on it.
    ASSERT_EQ(lines.size(), 5 + 2 + 8 + 1 + 2 + 8 + 1);
    // A name with line breaks is cut at the first one, and the ellipsis marks that more followed.
    EXPECT_EQ(lines.at(7), QStringLiteral("- head1x") + QChar(0x2026));
    // A long name on one line loses its middle instead, so the file's ending stays readable.
    EXPECT_TRUE(lines.at(8).startsWith("- long2-yyy") && lines.at(8).endsWith("yyy-end.stl")) << lines.at(8).toStdString();
    EXPECT_EQ(lines.at(15), "...and 1 more.");
    EXPECT_EQ(lines.at(17), "Duplicate files:");
    for (const QString& line : lines.mid(18, 8)) {
        EXPECT_TRUE(line.startsWith("- long") && line.contains("-end.stl already exists as Models/long")
                    && line.endsWith("-end.stl"))
            << line.left(300).toStdString();
        // A duplicate line quotes two names, each allowed the characters of one shown line plus an
        // ellipsis. The remaining 40 leave room for the fixed words, which take 21: "- " and "
        // already exists as ".
        EXPECT_LE(line.size(), 2 * (shownCharactersPerLine + 1) + 40);
    }
    EXPECT_EQ(lines.last(), "...and 1 more.");
}

TEST(ImportTexts, NoReportWithoutIssueCountsEvenWhenFilesAreListed)
{
    CoreHelperImportResult result = importResult(1, 0);
    // Files listed without a count do not make a report: the counts alone decide whether there is
    // an issue.
    result.failedImports = QStringList{"odd.stl"};
    result.failedCount = 0;
    EXPECT_FALSE(importIssueCounts(result).any());

    // Counts that were not given are printed as 0, and the section for failed files, having no
    // names, is left out with its heading.
    CoreHelperImportResult duplicatesOnly = importResult(std::nullopt, std::nullopt);
    duplicatesOnly.duplicateCount = 1;
    duplicatesOnly.skippedDuplicates = QList<CoreHelperImportDuplicate>{{"a.stl", "A/a.stl"}};
    EXPECT_EQ(importReportText(importIssueCounts(duplicatesOnly), duplicatesOnly),
              "0 imported\n0 unsupported\n0 already in library\n1 duplicates\n0 failed\n\nDuplicate files:\n"
              "- a.stl already exists as A/a.stl");
}

TEST(ManualImportDestination, OnlyFoldersOnDiskAreDestinations)
{
    using Kind = LibraryFolder::Kind;
    struct Case {
        std::optional<LibraryFolder> selected;
        std::optional<QString> expected;
    };
    // The folder's kind matters as well as its path: an empty path is no destination for All,
    // Recent or Favourites, but for a real folder it is a valid, empty destination. The watched
    // root and what lies below it are refused although their kind is an ordinary folder, while
    // "__brimwell_watchedX" merely begins alike and is accepted.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {test::makeFolder("", Kind::all), std::nullopt},
        {test::makeFolder("", Kind::recent), std::nullopt},
        {test::makeFolder("", Kind::favourites), std::nullopt},
        {test::makeFolder("__brimwell_watched__", Kind::folder), std::nullopt},
        {test::makeFolder("__brimwell_watched__/Scans", Kind::folder), std::nullopt},
        {test::makeFolder("__brimwell_watchedX", Kind::folder), QString("__brimwell_watchedX")},
        {test::makeFolder("Unsorted", Kind::unsorted), QString("Unsorted")},
        {test::makeFolder("Models/Boats", Kind::folder), QString("Models/Boats")},
        {test::makeFolder("", Kind::folder), QString("")},
    };
    // The comparison is between optionals, so an empty path and no destination count as different
    // results.
    for (const Case& c : cases) {
        EXPECT_EQ(manualImportDestinationFolder(c.selected), c.expected) << (c.selected ? c.selected->path.toStdString() : "none");
    }
}

TEST(ArchiveImportFiles, FindsArchivesAmongAndBelowItemsOnceInPathOrder)
{
    const QString in = test::testTempFolder() + "/in";
    test::writeFile(in + "/Folder/A.ZIP", "zip");
    test::writeFile(in + "/Folder/sub/b.tar.gz", "tgz");
    test::writeFile(in + "/Folder/.hidden/c.7z", "7z");
    test::writeFile(in + "/Folder/notes.gz", "gz");
    test::writeFile(in + "/Folder/model.stl", "stl");
    test::writeFile(in + "/direct.tbz2", "tbz2");
    test::writeFile(in + "/plain.bz2", "bz2");
    // This is a folder with an archive's name. It is expected among the results, so below a given
    // folder the name decides and not the file type.
    QDir().mkpath(in + "/Folder/looks-like.rar");

    // A.ZIP is reached twice, through its folder and directly, and gone.zip was never created.
    const QStringList found = findArchiveFiles({in + "/direct.tbz2", in + "/Folder", in + "/Folder/A.ZIP",
                                                in + "/plain.bz2", in + "/gone.zip"});
    // Hidden folders are searched, letter case in the ending is ignored, and a missing file is
    // still listed by its name. Plain .gz and .bz2 files are left out, while .tar.gz and .tbz2
    // count as archives. The order is case-sensitive, which puts everything under "Folder" before
    // "direct.tbz2", since capitals sort before small letters.
    const QStringList expected{in + "/Folder/.hidden/c.7z", in + "/Folder/A.ZIP", in + "/Folder/looks-like.rar",
                               in + "/Folder/sub/b.tar.gz", in + "/direct.tbz2", in + "/gone.zip"};
    EXPECT_EQ(found, expected);
}

TEST(ArchiveImportFiles, DroppedUriListGivesLocalFilesOnly)
{
    // The lines end in CR LF, as the uri-list format asks, and the CR must not stick to a path.
    // The escapes \xff\xfe put bytes into one address that are not valid UTF-8.
    const QByteArray list = "# a comment\r\n"
                            "file:///home/me/benchy.stl\r\n"
                            "https://example.invalid/model.stl\r\n"
                            "file:///home/me/With%20Space/part.3mf\r\n"
                            "file:///home/me/\xff\xfe.stl\r\n"
                            "not a url at all\r\n"
                            "\r\n";
    // Percent codes are decoded, so "With%20Space" becomes a real space. The comment, the web
    // address, the undecodable path, the plain words and the empty line are each skipped without
    // losing the files around them.
    EXPECT_EQ(localFilesFromUriList(list), (QStringList{"/home/me/benchy.stl", "/home/me/With Space/part.3mf"}));
    EXPECT_TRUE(localFilesFromUriList(QByteArray()).isEmpty());
}
