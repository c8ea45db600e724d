/*
 * Checks the library's value types and their small text rules against exact expected results. The
 * model tests start from one sample builder and change copies of it, so each expected difference
 * comes from a known field. The filament test also depends on the process-wide default locale,
 * which a scope object switches for each case and then resets to the C locale.
 */
#include "services/library/LibraryRecords.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {
ModelItem sampleModel()
{
    ModelItem m;
    m.id = "m1";
    m.title = "Benchy";
    m.thumbnailImageBase64 = QString("AAAA");
    m.extraImages = {ModelImageItem{"i1", "m1", "BBBB", "Side", false}};
    m.tags = {"boat"};
    return m;
}

// The destructor sets the C locale, not whichever locale was in force before, so a scope nested in
// another would not bring the outer one back.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};
} // namespace

TEST(LibraryRecords, ModelEqualityAndHashCoverEveryField)
{
    const ModelItem base = sampleModel();
    EXPECT_EQ(base, sampleModel());
    EXPECT_EQ(qHash(base), qHash(sampleModel()));

    // Each copy is changed in a place of its own, so an equality or hash that skips that field
    // leaves a variant equal to base and fails in the loop.
    std::vector<ModelItem> variants(6, base);
    variants[0].slicerResult = SlicerResultItem{"Slicer"};
    variants[1].extraImages[0].caption = "Top";
    variants[2].indexedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    variants[3].tags.push_back("");
    // A stored thumbnail not read yet is told apart by its size and hash.
    variants[4].unreadThumbnail = UnreadThumbnail{"/db", "m1", 4, 1};
    // Path, id and size match the variant before; only the last number differs, 2 against 1, so
    // the pair fails if that number is left out.
    variants[5].unreadThumbnail = UnreadThumbnail{"/db", "m1", 4, 2};
    EXPECT_NE(variants[4], variants[5]);
    EXPECT_NE(qHash(variants[4]), qHash(variants[5]));
    for (const auto& v : variants) {
        EXPECT_NE(v, base);
        EXPECT_NE(qHash(v), qHash(base));
    }
}

TEST(LibraryRecords, PrintedStatusAcceptsOnlyItsThreeRawValues)
{
    EXPECT_EQ(ModelItem::printedStatusFromRaw(0), ModelItem::PrintedStatus::unknown);
    EXPECT_EQ(ModelItem::printedStatusFromRaw(2), ModelItem::PrintedStatus::printed);
    // The neighbours of the accepted range, 3 and -1, give an empty optional instead of unknown,
    // so a caller can tell a bad value from a stored 0.
    EXPECT_FALSE(ModelItem::printedStatusFromRaw(3));
    EXPECT_FALSE(ModelItem::printedStatusFromRaw(-1));
}

TEST(LibraryRecords, DisplayImagesPutANonEmptyThumbnailFirst)
{
    ModelItem m = sampleModel();
    const auto images = m.displayImages();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0], (ModelImageItem{"m1:thumbnail", "m1", "AAAA", "Thumbnail", true}));
    EXPECT_EQ(images[1], m.extraImages[0]);

    // The optional now holds an empty string, a different state from the reset below; neither may
    // produce a thumbnail entry.
    m.thumbnailImageBase64 = QString();
    EXPECT_EQ(m.displayImages(), m.extraImages);
    m.thumbnailImageBase64.reset();
    EXPECT_EQ(m.displayImages(), m.extraImages);
}

TEST(LibraryRecords, CopiesChangeOnlyTheirField)
{
    const ModelItem m = sampleModel();
    ModelItem expected = m;
    expected.printedStatus = ModelItem::PrintedStatus::toPrint;
    EXPECT_EQ(m.withPrintedStatus(ModelItem::PrintedStatus::toPrint), expected);
    expected = m;
    expected.fileURL = QUrl::fromLocalFile("/tmp/x.stl");
    EXPECT_EQ(m.withFileURL(QUrl::fromLocalFile("/tmp/x.stl")), expected);
}

TEST(LibraryRecords, FilamentSummaryFollowsTheLocale)
{
    struct Case {
        std::optional<double> grams;
        std::optional<double> mm;
        QLocale locale;
        std::optional<QString> expected;
    };
    // Length is given in mm and shown in metres: 2500 / 1000 is "2.5 m". Numbers keep at most two
    // decimals, so 1234.567 becomes "1,234.57", with the separators of the case's locale.
    const Case cases[] = {
        {std::nullopt, 2500, QLocale(QLocale::English, QLocale::UnitedStates), QString("2.5 m")},
        {3, std::nullopt, QLocale(QLocale::English, QLocale::UnitedStates), QString("3 g")},
        {12.5, 4000, QLocale(QLocale::English, QLocale::UnitedStates), QString("12.5 g / 4 m")},
        {1234.567, std::nullopt, QLocale(QLocale::English, QLocale::UnitedStates), QString("1,234.57 g")},
        {12.5, std::nullopt, QLocale(QLocale::German, QLocale::Germany), QString("12,5 g")},
        {std::nullopt, std::nullopt, QLocale(QLocale::English, QLocale::UnitedStates), std::nullopt},
    };
    for (const auto& c : cases) {
        // The summary takes no locale argument, so the default must be switched before it is asked
        // for.
        LocaleScope scope(c.locale);
        SlicerResultItem r;
        r.filamentUsedGrams = c.grams;
        r.filamentUsedMm = c.mm;
        EXPECT_EQ(r.filamentSummaryText(), c.expected) << c.locale.name().toStdString();
    }
}

TEST(LibraryRecords, Normalisers)
{
    // Types are trimmed and matched ignoring case; one outside the known set, such as "SLA",
    // becomes empty text instead of passing through.
    const std::pair<std::optional<QString>, QString> projectTypes[] = {
        {QString(" resin\n"), "Resin"}, {QString("fdm"), "FDM"}, {QString("CNC"), "CNC"},
        {QString("SLA"), ""},           {std::nullopt, ""},
    };
    for (const auto& [input, expected] : projectTypes) {
        EXPECT_EQ(normalizedProjectType(input), expected) << input.value_or("<none>").toStdString();
    }
    const std::pair<std::optional<QString>, QString> axes[] = {
        {QString("y-up"), "Y"}, {QString(" Y_UP "), "Y"}, {QString("yup"), "Y"}, {QString("y"), "Y"},
        {QString("x"), "Z"},    {QString(""), "Z"},       {std::nullopt, "Z"},
    };
    for (const auto& [input, expected] : axes) {
        EXPECT_EQ(normalizedPreviewUpAxis(input), expected) << input.value_or("<none>").toStdString();
    }
}

TEST(LibraryRecords, TagTextIsSplitAtEveryCommaAndJoinedByOneRule)
{
    struct Case {
        QString text;
        QStringList tags;
        QString stored;
    };
    const Case cases[] = {
        {" a ,b,, ,c d ", {"a", "b", "c d"}, "a, b, c d"},
        {", ,", {}, ""},
        {"", {}, ""},
        // A semicolon or a line break is part of a tag; only commas part them.
        {"one;two\nthree", {"one;two\nthree"}, "one;two\nthree"},
        {"\tboat,\nsea\r\n", {"boat", "sea"}, "boat, sea"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitTagText(c.text), c.tags) << c.text.toStdString();
        EXPECT_EQ(normalizedTagText(c.text), c.stored) << c.text.toStdString();
        EXPECT_EQ(normalizedTagText(c.stored), c.stored) << "stored text is stored as it is";
    }
}
