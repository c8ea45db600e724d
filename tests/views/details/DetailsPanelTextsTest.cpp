/*
 * Pins down the exact wording that the details column, the archive sheet and the related files
 * sheet show, by passing small hand-made items to the text functions and comparing the results.
 * Most checks run through tables of inputs and expected texts, covering letter case, missing
 * values and rounding. Small builders make the items, and a scope object fixes the default locale
 * where numbers are formatted, so the results do not depend on the machine.
 */
#include "views/ViewFixtures.h"

#include "views/details/ArchiveEntryTexts.h"
#include "views/details/DetailsPanelTexts.h"
#include "views/details/RelatedFileTexts.h"
#include "views/style/ByteCountText.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brimwell;
using test::makeModel;

namespace {

// Runs a test in a fixed locale and restores the previous one.
struct LocaleScope {
    // QLocale() copies the current default, and the initialiser list runs before the body, so the
    // old locale is kept before it is replaced.
    explicit LocaleScope(const QLocale& locale)
        : previous(QLocale())
    {
        QLocale::setDefault(locale);
    }
    // Scopes undo themselves in reverse order, so one may be nested in another: the inner one puts
    // back the outer one's locale.
    ~LocaleScope() { QLocale::setDefault(previous); }
    QLocale previous;
};

// The label is the last path component, percent-decoded, with an @ put in front unless it has one
// already. A closing slash does not count as a component, so /social/printlab/ still gives
// @printlab. With no path the host is shown, without an @.
TEST(DetailsPanelTexts, AuthorProfileLabels)
{
    const struct {
        const char* url;
        const char* label;
    } cases[] = {
        {"https://www.printables.com/@printlab", "@printlab"},
        {"https://www.printables.com/social/printlab", "@printlab"},
        {"https://www.printables.com/social/printlab/", "@printlab"},
        {"https://makerworld.com/en/@maker", "@maker"},
        {"https://example.com", "example.com"},
        {"https://example.com/", "example.com"},
        {"https://example.com/caf%C3%A9", "@café"},
        // Not a URL: shown as it stands.
        {"not a link at all", "not a link at all"},
        {"http://exa mple.com/x", "http://exa mple.com/x"},
        // A bare word is a relative link whose last component is itself.
        {"printlab", "@printlab"},
    };
    // The input is printed on failure, because every row of the table fails at the same line.
    for (const auto& c : cases) {
        EXPECT_EQ(authorProfileText(QString::fromUtf8(c.url)), QString::fromUtf8(c.label)) << c.url;
    }
}

TEST(DetailsPanelTexts, SourceLinkLabels)
{
    const struct {
        const char* source;
        const char* url;
        const char* label;
    } cases[] = {
        {"Printables", "https://www.printables.com/models/42", "printables.com/models/42"},
        {"Printables", "https://www.printables.com", "printables.com"},
        {"Printables", "https://www.printables.com/", "printables.com"},
        {"Thingiverse", "https://thingiverse.com/thing:77", "thingiverse.com/thing:77"},
        {"Site", "https://example.com/a%20b", "example.com/a b"},
        // Every "www." goes, not only a leading one.
        {"Mirror", "https://mirror.www.example.com/x", "mirror.example.com/x"},
        // No host: the source name and the path.
        {"Local", "models/42", "Local" "models/42"},
        // Not a URL: the source name alone.
        {"Printables", "https://exa mple.com", "Printables"},
    };
    // In the row without a host the two adjacent literals are joined by the compiler, so the
    // expected label is "Localmodels/42" with nothing in between.
    for (const auto& c : cases) {
        EXPECT_EQ(sourceDisplayText(QString::fromUtf8(c.source), QString::fromUtf8(c.url)), QString::fromUtf8(c.label))
            << c.url;
    }
}

// At most six tags are listed and the others are only counted: nine tags leave 9 - 6 = 3, and
// seven leave 1.
TEST(DetailsPanelTexts, TagsSummaryShowsSixAndCountsTheRest)
{
    const QStringList nine{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    EXPECT_EQ(tagsSummaryText(nine), QStringLiteral("a, b, c, d, e, f"));
    EXPECT_EQ(moreTagsText(nine), QStringLiteral("+3 more"));
    EXPECT_EQ(moreTagsText(nine.mid(0, 7)), QStringLiteral("+1 more"));
    EXPECT_EQ(tagsSummaryText(nine.mid(0, 6)), QStringLiteral("a, b, c, d, e, f"));
    // With exactly six tags nothing is left over, and the result is no text at all rather than "+0
    // more".
    EXPECT_EQ(moreTagsText(nine.mid(0, 6)), std::nullopt);
    EXPECT_EQ(tagsSummaryText({QStringLiteral("only")}), QStringLiteral("only"));
}

// Types are compared without regard to case, and an empty type falls back on the file name, so
// a.step is ready. A zip is ready only as a package that lies directly in the library; "::" in the
// path marks an item inside an archive.
TEST(DetailsPanelTexts, SlicerReadyByTypeAndArchivePackages)
{
    const struct {
        const char* fileType;
        const char* fileName;
        bool isPackage;
        const char* relativePath;
        bool ready;
    } cases[] = {
        {"STL", "a.stl", false, "a.stl", true},
        {"stl", "a.stl", false, "a.stl", true},
        {"3mf", "a.3mf", false, "a.3mf", true},
        {"BGCODE", "a.bgcode", false, "a.bgcode", true},
        {"png", "a.png", false, "a.png", false},
        {"", "a.step", false, "a.step", true},
        // A model package stored as an archive goes to the slicer whole.
        {"zip", "kit.zip", true, "kit.zip", true},
        {"zip", "kit.zip", false, "kit.zip", false},
        // An archive inside an archive is judged by its type alone.
        {"zip", "inner.zip", true, "outer.zip::inner.zip", false},
        {"stl", "part.stl", false, "outer.zip::part.stl", true},
    };
    for (const auto& c : cases) {
        ModelItem model = makeModel(QStringLiteral("m"));
        model.fileType = QString::fromUtf8(c.fileType);
        model.fileName = QString::fromUtf8(c.fileName);
        model.relativePath = QString::fromUtf8(c.relativePath);
        model.isPackage = c.isPackage;
        EXPECT_EQ(isSlicerReady(model), c.ready) << c.fileType << " " << c.relativePath;
    }
}

// Reduces rows to their labels, so one comparison checks both which rows are there and their
// order.
QStringList labelsOf(const QList<DetailGridRowContent>& rows)
{
    QStringList labels;
    for (const DetailGridRowContent& row : rows) {
        labels.append(row.label);
    }
    return labels;
}

// Builds the same model twice, first nearly empty and then filled in, to show which rows are
// always there and which depend on the data.
TEST(DetailsPanelTexts, GridRowsOfAPlainAndAFullModel)
{
    ModelItem plain = makeModel(QStringLiteral("m1"), QStringLiteral("Bracket"));
    // Cleared by hand so that whatever makeModel fills in cannot affect the rows for missing
    // values.
    plain.source = QString();
    plain.sourceUrl = QString();
    plain.folder = QString();
    plain.fileType = QStringLiteral("STL");
    plain.fileSize = QStringLiteral("12 KB");
    plain.projectType = QStringLiteral("other");
    const QList<DetailGridRowContent> plainRows = detailGridRows(plain);
    // These four rows stay even when their values are missing; Tags and Package appear only when
    // there is something to show.
    EXPECT_EQ(labelsOf(plainRows), (QStringList{"Source", "Folder", "File", "Project"}));
    EXPECT_EQ(plainRows[0], (DetailGridRowContent{"Source", "", false, 0, {}}));
    // A missing folder reads "-", while a missing source, checked just above, leaves its text
    // empty.
    EXPECT_EQ(plainRows[1].text, QStringLiteral("-"));
    EXPECT_EQ(plainRows[2].text, QStringLiteral("STL - 12 KB"));
    // The stored project type "other" is shown as "None".
    EXPECT_EQ(plainRows[3].text, QStringLiteral("None"));

    ModelItem full = plain;
    full.source = QStringLiteral("Printables");
    full.sourceUrl = QStringLiteral("https://www.printables.com/models/42");
    full.folder = QStringLiteral("Parts/Brackets");
    // The white space around the type is there on purpose: the row must show it trimmed and with a
    // capital, as "Resin".
    full.projectType = QStringLiteral(" resin\n");
    full.tags = QStringList{"a", "b", "c", "d", "e", "f", "g"};
    full.isPackage = true;
    full.packageInfo = QStringLiteral("3 models, 2 images");
    const QList<DetailGridRowContent> rows = detailGridRows(full);
    EXPECT_EQ(labelsOf(rows), (QStringList{"Source", "Folder", "File", "Project", "Tags", "Package"}));
    EXPECT_EQ(rows[0], (DetailGridRowContent{"Source", "printables.com/models/42", true, 2, {}}));
    EXPECT_EQ(rows[1].text, QStringLiteral("Parts/Brackets"));
    EXPECT_EQ(rows[3].text, QStringLiteral("Resin"));
    // Seven tags fill the row with six and put the seventh into the separate "+1 more" text.
    EXPECT_EQ(rows[4], (DetailGridRowContent{"Tags", "a, b, c, d, e, f", false, 2, QStringLiteral("+1 more")}));
    EXPECT_EQ(rows[5], (DetailGridRowContent{"Package", "3 models, 2 images", false, 3, {}}));

    // Package information without the package flag is not shown; a source
    // link that is no URL still shows as a link, labelled with the source.
    full.isPackage = false;
    // The model is changed in place, so packageInfo and the source name are still set from before;
    // only the flag and the link differ.
    full.sourceUrl = QStringLiteral("not a url");
    const QList<DetailGridRowContent> others = detailGridRows(full);
    EXPECT_FALSE(labelsOf(others).contains(QStringLiteral("Package")));
    EXPECT_EQ(others[0], (DetailGridRowContent{"Source", "Printables", true, 2, {}}));
}

// The summary section takes the summary if there is one, else the plain description under its own
// heading, else nothing.
TEST(DetailsPanelTexts, SummaryBeforeDescriptionAndPrintSettingsAsStored)
{
    ModelItem model = makeModel(QStringLiteral("m"));
    EXPECT_EQ(summarySection(model), std::nullopt);
    EXPECT_EQ(printSettingsSection(model), std::nullopt);
    model.description = QStringLiteral("Long text");
    model.richDescription = QStringLiteral("<p>Rich</p>");
    // The rich text is set as well, yet the section must use the plain description.
    EXPECT_EQ(summarySection(model), (DetailSection{"Description", "Long text"}));
    model.summary = QStringLiteral("Short");
    EXPECT_EQ(summarySection(model), (DetailSection{"Summary", "Short"}));
    // The leading space on the second line and the one at the end must survive, as print settings
    // are not trimmed.
    model.printSettings = QStringLiteral("0.2 mm layers\n 15% infill ");
    EXPECT_EQ(printSettingsSection(model), (DetailSection{"Print settings", "0.2 mm layers\n 15% infill "}));
}

// Zero parts are left out, and seconds are dropped once there are hours: 3659 is 1 h, 0 min and 59
// s and reads "1h". Nothing is rounded up, so 7199 stays "1h 59m". Hours do not turn into days, so
// 90000 / 3600 gives "25h". A negative time has one minus sign in front.
TEST(DetailsPanelTexts, PrintDurations)
{
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {0, "0s"}, {45, "45s"}, {60, "1m"}, {125, "2m 5s"}, {3599, "59m 59s"}, {3600, "1h"},
        {3660, "1h 1m"}, {3659, "1h"}, {7199, "1h 59m"}, {90000, "25h"}, {-125, "-2m 5s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printDurationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    }
}

TEST(DetailsPanelTexts, SlicerResultLinesInOrderAndOnlyWhenKnown)
{
    // The weights and lengths below have a decimal separator, so the locale must be fixed for the
    // expected texts to hold.
    LocaleScope locale{QLocale(QLocale::English, QLocale::UnitedStates)};
    SlicerResultItem onlyName;
    onlyName.slicerName = QStringLiteral("PrusaSlicer");
    // With only the name known there is one line; unknown values get no line of their own, not
    // even a dash.
    EXPECT_EQ(slicerResultLines(onlyName), (QList<DetailMetric>{{"Slicer", "PrusaSlicer"}}));

    SlicerResultItem full = onlyName;
    // This is 12310 seconds; the last 10 are lost in "3h 25m" because hours are shown.
    full.estimatedPrintTimeSeconds = 3 * 3600 + 25 * 60 + 10;
    full.filamentUsedGrams = 12.345;
    // Given in millimetres but shown in metres: 4200 / 1000 is 4.2. Weight and length share the
    // one Filament line.
    full.filamentUsedMm = 4200;
    full.layerCount = 12345;
    full.maxZHeightMm = 12.345;
    full.filamentChangeCount = 3;
    // The cost is set but has no line in the expected list, which shows that it is not displayed.
    full.filamentCost = 9.99;
    EXPECT_EQ(slicerResultLines(full), (QList<DetailMetric>{{"Slicer", "PrusaSlicer"},
                                                            {"Time", "3h 25m"},
                                                            {"Filament", "12.35 g / 4.2 m"},
                                                            {"Layers", "12345"},
                                                            {"Max Z", "12.35 mm"},
                                                            {"Changes", "3"}}));

    // Heights have at most two decimals, and zeros at the end are dropped, so 10 does not become
    // "10.00".
    EXPECT_EQ(maxZHeightText(10), QStringLiteral("10 mm"));
    EXPECT_EQ(maxZHeightText(0.5), QStringLiteral("0.5 mm"));
    {
        // Lasts only to the end of this block and then gives the American locale back. The height
        // takes the German decimal comma.
        LocaleScope german{QLocale(QLocale::German, QLocale::Germany)};
        EXPECT_EQ(maxZHeightText(12.345), QStringLiteral("12,35 mm"));
        // Plain digits, no grouping, whatever the locale.
        EXPECT_EQ(slicerResultLines(full)[3].value, QStringLiteral("12345"));
    }
}

// A key is a prefix, the image id and the length of the base64 text. New data of another length
// therefore gets a new key, and the two prefixes keep hero and strip images of the same id apart.
TEST(DetailsPanelTexts, CacheKeysCarryIdAndDataLength)
{
    ModelImageItem image;
    image.id = QStringLiteral("m1:thumbnail");
    image.imageBase64 = QStringLiteral("QUJD");
    // The 4 counts the characters of the encoded text, not the three bytes they stand for.
    EXPECT_EQ(detailHeroCacheKey(image), QStringLiteral("detail-hero:m1:thumbnail:4"));
    EXPECT_EQ(detailStripCacheKey(image), QStringLiteral("detail-strip:m1:thumbnail:4"));
    // An id that looks like a placeholder stays as it is.
    image.id = QStringLiteral("%1%2");
    // Building the key with chained arg() calls would put later values into these markers; the id
    // must come through unchanged.
    EXPECT_EQ(detailHeroCacheKey(image), QStringLiteral("detail-hero:%1%2:4"));
}

// Units step by 1000, not 1024. Kilobytes are rounded to whole numbers, so 1499 gives 1 KB and
// 1500 gives 2 KB, while megabytes keep one decimal and gigabytes up to two, as in 2.25 GB.
TEST(DetailsPanelTexts, ByteCounts)
{
    LocaleScope locale{QLocale(QLocale::English, QLocale::UnitedStates)};
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"}, {1499, "1 KB"}, {1500, "2 KB"},
        {1'500'000, "1.5 MB"}, {2'250'000'000, "2.25 GB"}, {3'100'000'000'000, "3.1 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(byteCountText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
    // An unknown size is a dash, whereas a known size of zero is spelled out as "Zero KB".
    EXPECT_EQ(optionalByteCountText(std::nullopt), QStringLiteral("-"));
    EXPECT_EQ(optionalByteCountText(0), QStringLiteral("Zero KB"));
}

// Makes an entry that by default can be neither previewed nor sent and whose size is unknown. The
// id is the same each time, so tests that tell entries apart must set their own.
ArchiveEntryItem typedEntry(const char* type, bool canPreview = false, bool canSend = false,
                       std::optional<qint64> size = std::nullopt)
{
    ArchiveEntryItem item;
    item.id = QStringLiteral("e");
    item.entryPath = QStringLiteral("folder/file");
    item.fileType = QString::fromUtf8(type);
    item.canPreview = canPreview;
    item.canSendToSlicer = canSend;
    item.fileSizeBytes = size;
    return item;
}

// The preview flag is looked at before the type: a png that can be previewed is a cube, and one
// that cannot is a photo. Types match in any letter case, and those without an icon of their own,
// the empty one included, get "doc".
TEST(ArchiveEntryTexts, IconsByPreviewAndType)
{
    const struct {
        ArchiveEntryItem entry;
        const char* icon;
    } cases[] = {
        {typedEntry("stl", true), "cube"},   {typedEntry("png", true), "cube"},   {typedEntry("png"), "photo"},
        {typedEntry("JPG"), "photo"},        {typedEntry("Jpeg"), "photo"},       {typedEntry("webp"), "photo"},
        {typedEntry("gif"), "photo"},        {typedEntry("PDF"), "doc.richtext"}, {typedEntry("txt"), "doc.text"},
        {typedEntry("Json"), "doc.text"},    {typedEntry("md"), "doc.text"},      {typedEntry("xml"), "doc.text"},
        {typedEntry("stl"), "doc"},          {typedEntry(""), "doc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(archiveEntryIconName(c.entry), QString::fromUtf8(c.icon)) << c.entry.fileType.toStdString();
    }
}

TEST(ArchiveEntryTexts, DetailPartsAndCounts)
{
    LocaleScope locale{QLocale(QLocale::English, QLocale::UnitedStates)};
    // The type is shown with its stored letter case, then the size, then a word for each thing the
    // entry can do.
    EXPECT_EQ(archiveEntryDetailTexts(typedEntry("JPG")), (QStringList{"JPG", "-"}));
    EXPECT_EQ(archiveEntryDetailTexts(typedEntry("stl", true, true, 0)), (QStringList{"stl", "Zero KB", "Preview", "Slicer"}));
    EXPECT_EQ(archiveEntryDetailTexts(typedEntry("3mf", false, true, 2'500'000)), (QStringList{"3mf", "2.5 MB", "Slicer"}));
    EXPECT_EQ(fileCountText(0), QStringLiteral("0 files"));
    // The word does not change with the number, so one file also reads "files".
    EXPECT_EQ(fileCountText(1), QStringLiteral("1 files"));
    EXPECT_EQ(fileCountText(12), QStringLiteral("12 files"));
}

TEST(ArchiveEntryTexts, SelectedEntryFallsBackToTheFirst)
{
    ArchiveEntryItem a = typedEntry("stl");
    a.id = QStringLiteral("a");
    ArchiveEntryItem b = typedEntry("png");
    b.id = QStringLiteral("b");
    const QList<ArchiveEntryItem> entries{a, b};
    EXPECT_EQ(selectedArchiveEntry(entries, QStringLiteral("b"))->id, QStringLiteral("b"));
    // An id that is no longer in the list, like no id at all, selects the first entry, so a list
    // with entries always has a selection.
    EXPECT_EQ(selectedArchiveEntry(entries, QStringLiteral("gone"))->id, QStringLiteral("a"));
    EXPECT_EQ(selectedArchiveEntry(entries, std::nullopt)->id, QStringLiteral("a"));
    // Only an empty list gives no entry, even when an id is asked for.
    EXPECT_EQ(selectedArchiveEntry({}, QStringLiteral("a")), std::nullopt);
}

// Derives the name and then the path from the id and the lowercased type: id g with type PDF
// becomes g.pdf in extras/, while fileType itself keeps its capitals.
RelatedFileItem related(const char* id, const char* kind, const char* type, std::optional<qint64> size = std::nullopt)
{
    RelatedFileItem file;
    file.id = QString::fromUtf8(id);
    file.kind = QString::fromUtf8(kind);
    file.fileType = QString::fromUtf8(type);
    file.displayName = file.id + QStringLiteral(".") + file.fileType.toLower();
    file.relativePath = QStringLiteral("extras/") + file.displayName;
    file.fileSizeBytes = size;
    return file;
}

// The kinds are written in mixed case on purpose, since a filter must match "image" and "IMAGE"
// alike and keep the order of the list.
TEST(RelatedFileTexts, FiltersKeepTheirKindInOrder)
{
    const QList<RelatedFileItem> files{related("i1", "image", "PNG"), related("d1", "Document", "PDF"),
                                       related("o1", "other", "STL"), related("x1", "video", "MP4"),
                                       related("i2", "IMAGE", "jpg")};
    // Returns the ids that a filter lets through, in order, so each expectation is one short list.
    auto ids = [&](const QString& filter) {
        QStringList result;
        for (const RelatedFileItem& file : filteredRelatedFiles(files, filter)) {
            result.append(file.id);
        }
        return result;
    };
    EXPECT_EQ(relatedFileFilters(), (QStringList{"All files", "Images", "Documents", "Other files"}));
    EXPECT_EQ(ids(QStringLiteral("All files")), (QStringList{"i1", "d1", "o1", "x1", "i2"}));
    EXPECT_EQ(ids(QStringLiteral("Images")), (QStringList{"i1", "i2"}));
    EXPECT_EQ(ids(QStringLiteral("Documents")), (QStringList{"d1"}));
    // A kind that is none of the three is listed only under all files.
    EXPECT_EQ(ids(QStringLiteral("Other files")), (QStringList{"o1"}));
    // An unknown filter name hides nothing; it acts like "All files".
    EXPECT_EQ(ids(QStringLiteral("Something else")), ids(QStringLiteral("All files")));
}

// The type matters only for documents, where pdf has its own icon in any letter case. A kind such
// as video takes the title "Other files", although the filter of that name does not list it.
TEST(RelatedFileTexts, IconsTitlesAndDetails)
{
    LocaleScope locale{QLocale(QLocale::English, QLocale::UnitedStates)};
    const struct {
        RelatedFileItem file;
        const char* icon;
        const char* title;
    } cases[] = {
        {related("a", "Image", "PNG"), "photo", "Images"},
        {related("b", "document", "pdf"), "doc.richtext", "Documents"},
        {related("c", "DOCUMENT", "Pdf"), "doc.richtext", "Documents"},
        {related("d", "document", "txt"), "doc.text", "Documents"},
        {related("e", "other", "stl"), "doc", "Other files"},
        {related("f", "video", "mp4"), "doc", "Other files"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relatedFileIconName(c.file), QString::fromUtf8(c.icon)) << c.file.id.toStdString();
        EXPECT_EQ(relatedFileKindTitle(c.file), QString::fromUtf8(c.title)) << c.file.id.toStdString();
    }
    // Title, type and size stand on the first line and the relative path on the second; 2'400'000
    // bytes read 2.4 MB.
    EXPECT_EQ(selectedFileDetails(related("g", "document", "PDF", 2'400'000)),
              QStringLiteral("Documents | PDF | 2.4 MB\nextras/g.pdf"));
    EXPECT_EQ(selectedFileDetails(related("h", "image", "PNG")), QStringLiteral("Images | PNG | -\nextras/h.png"));
    // With nothing selected the text is empty, with no dashes or separators.
    EXPECT_EQ(selectedFileDetails(std::nullopt), QString());
}

} // namespace
