/*
 * Compares the numbers, texts, colours and rectangles that tiles and list rows are drawn from with
 * values written out here, mostly as tables run through one loop. The measures come from a view
 * mode, and the colours from whether the user is selecting, whether the item is selected and
 * whether the pointer is over it. The pixel size tied to a mode is also the last part of the
 * thumbnail cache key, so a change to one shows in the tests of both. The placeholder tests go
 * from the file type and the package flag to a colour, a symbol and a label, then to rendered
 * images whose pixels are sampled. No browser window is opened; the functions are called directly.
 */
#include "views/thumbnails/ModelPlaceholderThumbnailView.h"
#include "views/browser/ModelTileMetrics.h"
#include "views/browser/ModelTileView.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include "app/LibraryFixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(ModelTileMetrics, SizesByViewMode)
{
    // One expected number serves two measures in two places: padding is also compared with the
    // stack spacing, and badgeInset with the print status inset. A change that sets either pair
    // apart needs a field of its own here.
    struct Case {
        ViewMode mode;
        QSizeF tile, thumbnail;
        double padding, titleSize, titleHeight, authorSize, badgeSize, badgeInset, markerSide, dot, checkPadding;
    };
    // List mode expects the same values as large. A list row's own rectangles do not come from
    // this table, as the last check on thumbnailRect shows.
    const Case cases[] = {
        {ViewMode::large, {190, 226}, {174, 128}, 8, 14, 36, 12, 11, 8, 22, 7, 7},
        {ViewMode::compact, {118, 142}, {106, 64}, 6, 12, 31, 11, 10, 5, 18, 6, 5},
        {ViewMode::list, {190, 226}, {174, 128}, 8, 14, 36, 12, 11, 8, 22, 7, 7},
    };
    for (const Case& c : cases) {
        const ModelTileMetrics m = ModelTileMetrics::forMode(c.mode);
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(m.tileSize, c.tile);
        EXPECT_EQ(m.thumbnailSize, c.thumbnail);
        EXPECT_EQ(m.padding, c.padding);
        EXPECT_EQ(m.stackSpacing, c.padding);
        EXPECT_EQ(m.titleFontSize, c.titleSize);
        EXPECT_EQ(m.titleFrameHeight, c.titleHeight);
        EXPECT_EQ(m.authorFontSize, c.authorSize);
        EXPECT_EQ(m.badgeFontSize, c.badgeSize);
        EXPECT_EQ(m.badgeInset, c.badgeInset);
        EXPECT_EQ(m.printStatusInset, c.badgeInset);
        EXPECT_EQ(m.markerSide, c.markerSide);
        EXPECT_EQ(m.markerDotDiameter, c.dot);
        EXPECT_EQ(m.selectionCheckmarkPadding, c.checkPadding);
        // The tile's parts fit inside it.
        EXPECT_LE(m.padding + m.thumbnailSize.height() + m.stackSpacing + m.titleFrameHeight, m.tileSize.height());
        // The width has to come out exactly, unlike the height, where room may be left: 174 + 2 *
        // 8 = 190 for large and 106 + 2 * 6 = 118 for compact. In height, large uses 8 + 128 + 8 +
        // 36 = 180 of its 226.
        EXPECT_EQ(m.thumbnailSize.width() + 2 * m.padding, m.tileSize.width());
    }
    // List parts from large here: it asks for 72 pixels although the two share their tile metrics.
    EXPECT_EQ(thumbnailPixelSize(ViewMode::large), 224);
    EXPECT_EQ(thumbnailPixelSize(ViewMode::compact), 128);
    EXPECT_EQ(thumbnailPixelSize(ViewMode::list), 72);
}

TEST(ModelTileMetrics, ThumbnailKeyChangesWithThePictureTheModeAndTheModel)
{
    const QString picture = QString(812, QLatin1Char('A'));
    QString sameLengthOtherPicture = picture;
    // The change sits near the middle of the 812 characters and leaves the length alone, so a key
    // built from the length, or from the two ends of the text, would miss it.
    sameLengthOtherPicture[400] = QLatin1Char('B');

    const QString key = thumbnailCacheKey("m1", picture, ViewMode::large);
    // After the model's id comes the length of the picture text, 812 here; what lies between that
    // and the closing pixel size is left open.
    EXPECT_TRUE(key.startsWith("thumbnail:m1:812:")) << key.toStdString();
    EXPECT_TRUE(key.endsWith(":224")) << key.toStdString();
    EXPECT_TRUE(thumbnailCacheKey("m1", picture, ViewMode::list).endsWith(":72"));
    EXPECT_EQ(key, thumbnailCacheKey("m1", QString(picture), ViewMode::large)) << "the same text gives the same key";

    // Each of these differs from the first key in one input: a character of the text, the mode
    // (128 instead of 224 pixels), the model's id, or the length (816 instead of 812). Were one of
    // them equal, a tile could be given a kept picture that belongs to something else.
    const QStringList differing{
        thumbnailCacheKey("m1", sameLengthOtherPicture, ViewMode::large), // a new picture of the same length
        thumbnailCacheKey("m1", picture, ViewMode::compact),
        thumbnailCacheKey("m2", picture, ViewMode::large),
        thumbnailCacheKey("m1", picture + "AAAA", ViewMode::large),
    };
    for (const QString& other : differing) {
        EXPECT_NE(other, key);
    }
    // A model without a picture still gets a key, with 0 as the length.
    EXPECT_TRUE(thumbnailCacheKey("m1", std::nullopt, ViewMode::compact).startsWith("thumbnail:m1:0:"));
}

TEST(ModelTileMetrics, PrintStatusTexts)
{
    using S = ModelItem::PrintedStatus;
    EXPECT_EQ(printStatusText(S::unknown), "Unmarked");
    EXPECT_EQ(printStatusText(S::toPrint), "To Print");
    EXPECT_EQ(printStatusText(S::printed), "Printed");
    EXPECT_EQ(printStatusHelpText(S::toPrint), "Print status: To Print. Click to change.");
    EXPECT_EQ(printStatusAccessibilityLabel(S::printed), "Print status, Printed");
    EXPECT_EQ(printStatusMarkerFill(S::printed), QColor(97, 211, 148));
    EXPECT_EQ(printStatusMarkerFill(S::toPrint), QColor(255, 180, 92));
    // An unmarked model has a see-through marker, so the alpha alone matters and the other
    // channels are not compared.
    EXPECT_EQ(printStatusMarkerFill(S::unknown).alpha(), 0);
}

TEST(ModelTileMetrics, TileAndRowColoursByState)
{
    const QColor accent = Palette::accent();
    struct Case {
        bool selectionMode, selected, hovering;
        QColor fill, stroke;
        double strokeWidth, shadowOpacity;
        bool checkmark;
    };
    // The first two rows differ in hovering alone and expect the same look: selection outranks the
    // pointer. The third is selected outside selection mode, which gives an opaque fill and no
    // checkmark. Hovering over an unselected tile takes the accent for the stroke but keeps the
    // thin 1.0 line and the weak shadow.
    const Case cases[] = {
        {true, true, false, withOpacity(accent, 0.18), withOpacity(accent, 0.88), 1.4, 0.26, true},
        {true, true, true, withOpacity(accent, 0.18), withOpacity(accent, 0.88), 1.4, 0.26, true},
        {false, true, false, srgb(0.13, 0.11, 0.15), accent, 1.4, 0.26, false},
        {false, false, true, srgb(0.13, 0.11, 0.15), accent, 1.0, 0.12, false},
        {true, false, true, srgb(0.13, 0.11, 0.15), accent, 1.0, 0.12, false},
        {false, false, false, srgb(0.10, 0.09, 0.12), QColor(255, 255, 255, 31), 1.0, 0.12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selectionMode << c.selected << c.hovering);
        const TileAppearance look = tileAppearance(c.selectionMode, c.selected, c.hovering);
        // Comparing rgba() puts both colours into eight bits a channel. QColor's own comparison
        // also looks at how a colour was specified and at finer channel values, so colours that
        // look the same could count as different.
        EXPECT_EQ(look.fill.rgba(), c.fill.rgba());
        EXPECT_EQ(look.stroke.rgba(), c.stroke.rgba());
        EXPECT_EQ(look.strokeWidth, c.strokeWidth);
        // Rounding to eight bits moves an opacity by up to 1/510, about 0.002, which the margin of
        // 0.003 lets through.
        EXPECT_NEAR(look.shadow.alphaF(), c.shadowOpacity, 0.003);
        EXPECT_EQ(look.shadowRadius, c.selected ? 16 : 12);
        EXPECT_EQ(look.showsSelectionCheckmark, c.checkmark);
    }

    // Hovering is set as well, and the fill is still the 0.18 tint of a selected row, not the
    // 0.045 of a hovered one. A row is tinted outside selection mode too, where a selected tile
    // has an opaque fill.
    const ListRowAppearance selected = listRowAppearance(false, true, true);
    EXPECT_EQ(selected.fill.rgba(), withOpacity(accent, 0.18).rgba());
    EXPECT_EQ(selected.separator.alpha(), 0) << "a selected row hides its separator";
    EXPECT_GT(selected.stroke.alpha(), 0);
    const ListRowAppearance hovered = listRowAppearance(false, false, true);
    EXPECT_NEAR(hovered.fill.alphaF(), 0.045, 0.003);
    EXPECT_EQ(hovered.stroke.alpha(), 0);
    EXPECT_GT(hovered.separator.alpha(), 0);
    EXPECT_EQ(listRowAppearance(false, false, false).fill.alpha(), 0);
    EXPECT_TRUE(listRowAppearance(true, false, false).showsSelectionCheckmark)
        << "in list mode every row shows the checkmark while selecting";
}

TEST(ModelTileMetrics, ListAndTileTexts)
{
    ModelItem model = test::makeModel("m1", "Bracket");
    model.author.clear();
    model.source.clear();
    EXPECT_EQ(listAuthorText(model), "Unknown");
    EXPECT_EQ(listSourceText(model), "Local");
    // The row puts a word in place of an empty author, but the tile does not: its text stays "By "
    // with the space at the end.
    EXPECT_EQ(tileAuthorText(model), "By ");
    model.author = "Ada";
    model.source = "Thingiverse";
    EXPECT_EQ(listAuthorText(model), "Ada");
    EXPECT_EQ(listSourceText(model), "Thingiverse");
    EXPECT_EQ(tileAuthorText(model), "By Ada");
}

TEST(ModelTileMetrics, ATitleOfThreeLinesShowsTwoCutWithAnEllipsis)
{
    // The size, the width of 174 and the limit of two lines go with the large tile, whose title
    // size is 14 and whose thumbnail is 174 wide.
    const QFont font = systemFont(14, QFont::DemiBold);
    const QString longTitle = "A remarkably long model title that certainly needs three lines or more in a tile";
    const QStringList lines = ModelTileView::titleLines(longTitle, font, 174, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    // The first line has to be an untouched start of the title; the ellipsis belongs to the last
    // line alone.
    EXPECT_TRUE(longTitle.startsWith(lines.first()));
    EXPECT_EQ(ModelTileView::titleLines("Short", font, 174, 2), QStringList{"Short"});
    // A word that fits a line is never split across two.
    const QStringList words = ModelTileView::titleLines("Gearbox housing_with_cover", font, 174, 2);
    ASSERT_EQ(words.size(), 2);
    // The break falls at the space, and the space is not kept at the end of the line.
    EXPECT_EQ(words.first(), "Gearbox");
}

TEST(ModelTileMetrics, PrintStatusControlOnlyOutsideSelectionForOwnModels)
{
    // From the one combination that shows the control, each of the next three lines flips a single
    // argument, and each flip alone is enough to hide it.
    EXPECT_TRUE(ModelTileView::showsPrintStatusControl(true, false, true));
    EXPECT_FALSE(ModelTileView::showsPrintStatusControl(false, false, true));
    EXPECT_FALSE(ModelTileView::showsPrintStatusControl(true, true, true));
    EXPECT_FALSE(ModelTileView::showsPrintStatusControl(true, false, false));

    const QRectF item(100, 50, 190, 226);
    // The result agrees with the large metrics: 100 + 8 padding + 8 inset = 116 across, 50 + 8 + 8
    // = 66 down, and a marker side of 22.
    EXPECT_EQ(ModelTileView::printStatusControlRect(item, ViewMode::large), QRectF(116, 66, 22, 22));
    // A list thumbnail is 54 x 40, not the 174 x 128 of the metrics table, and sits in the middle
    // of the row's height: (56 - 40) / 2 = 8.
    EXPECT_EQ(ModelTileView::thumbnailRect(QRectF(0, 0, 800, 56), ViewMode::list), QRectF(12, 8, 54, 40));
}

TEST(ModelPlaceholderThumbnail, ArtworkByTypeAndPackage)
{
    const QColor violet = srgb(0.60, 0.49, 1.00);
    const QColor packageAccent = srgb(0.78, 0.63, 1.00);
    struct Case {
        QString type;
        bool isPackage;
        QColor accent;
        QString symbol;
        QString label;
    };
    // The type is matched in any case but otherwise as it stands: ".stl" keeps its dot, is not
    // taken for STL and falls back to the general accent. Being a package changes the symbol for
    // every type listed, while a known type keeps its own colour; the package accent is for types
    // without one, such as "zip" or an empty type.
    const Case cases[] = {
        {"stl", false, violet, "cube.transparent", "STL"},
        {"Stl", false, violet, "cube.transparent", "STL"},
        {"STL", true, violet, "archivebox.fill", "STL"},
        {".stl", false, Palette::accent(), "cube.transparent", ".STL"},
        {"3mf", false, srgb(0.50, 0.74, 1.00), "cube.transparent", "3MF"},
        {"stp", false, srgb(0.42, 0.86, 0.74), "cube.fill", "STP"},
        {"STEP", false, srgb(0.42, 0.86, 0.74), "cube.fill", "STEP"},
        {"nc", false, srgb(1.00, 0.68, 0.36), "printer.fill", "NC"},
        {"gco", false, srgb(1.00, 0.68, 0.36), "printer.fill", "GCO"},
        {"GCODE", true, srgb(1.00, 0.68, 0.36), "archivebox.fill", "GCODE"},
        {"obj", false, srgb(0.97, 0.54, 0.72), "cube.transparent", "OBJ"},
        {"zip", true, packageAccent, "archivebox.fill", "ZIP"},
        {"", true, packageAccent, "archivebox.fill", ""},
        {"", false, Palette::accent(), "cube.transparent", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        EXPECT_EQ(ModelPlaceholderThumbnailView::accentColor(c.type, c.isPackage).rgba(), c.accent.rgba());
        EXPECT_EQ(ModelPlaceholderThumbnailView::symbolName(c.type, c.isPackage), c.symbol);
        EXPECT_EQ(ModelPlaceholderThumbnailView::typeLabel(c.type), c.label);
    }
}

TEST(ModelPlaceholderThumbnail, DrawsTheSameArtworkForAnyCaseAndFillsItsFrame)
{
    const QImage lower = ModelPlaceholderThumbnailView::render({174, 128}, 1.0, "stl", false);
    const QImage upper = ModelPlaceholderThumbnailView::render({174, 128}, 1.0, "STL", false);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower.size(), QSize(174, 128));
    // The gradient runs from the see-through accent to an opaque dark corner.
    EXPECT_LT(qAlpha(lower.pixel(0, 0)), 200);
    EXPECT_GE(qAlpha(lower.pixel(173, 127)), 250);
    // The symbol is white in the middle; the corners are not.
    const QColor middle = lower.pixelColor(87, 64 - 4);
    // The sampled point (87, 60) is at half the width and four pixels above half the height.
    // Lightness runs from 0 to 255.
    EXPECT_GT(middle.lightness(), 150) << middle.name().toStdString();

    // The type is the same as before, so colours and label stay and the symbol has to make the
    // difference.
    const QImage package = ModelPlaceholderThumbnailView::render({174, 128}, 1.0, "STL", true);
    EXPECT_NE(package, lower) << "a package shows the archive box";
    // A wide, low frame and a tiny list slot draw without trouble.
    EXPECT_EQ(ModelPlaceholderThumbnailView::render({400, 60}, 2.0, "nc", false).size(), QSize(800, 120));
    // size() counts device pixels, which is why the 400 x 60 frame comes back as 800 x 120 at
    // ratio 2.0 while this one keeps its size at 1.0.
    EXPECT_EQ(ModelPlaceholderThumbnailView::render({54, 40}, 1.0, "", false).size(), QSize(54, 40));
}
