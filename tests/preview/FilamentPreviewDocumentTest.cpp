/*
 * Checks the texts that a preview document, a plate chip and a layer line show, by building plain
 * values and comparing the strings they give under a fixed US English locale.
 */
#include "preview/FilamentPreviewDocument.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace brimwell {
namespace {

// QLocale's default belongs to the whole process, so the old one is kept here and put back for the
// tests that follow.
class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

using FilamentPreviewTexts = EnglishLocale;

TEST_F(FilamentPreviewTexts, DimensionsAndSummary)
{
    FilamentPreviewDocument document;
    document.format = QStringLiteral("3MF");
    document.dimensions = {12.5, 1000, 3.456};
    EXPECT_EQ(document.dimensionsText(), QStringLiteral("X 12.5 mm  Y 1,000 mm  Z 3.46 mm"));

    // A value below 10 in its unit keeps one decimal, so 1234 gives 1.2K, while 12345 gives 12K.
    // 999999 would round to 1000K and therefore moves up a unit to 1M.
    const struct {
        qint64 count;
        const char* text;
    } counts[] = {{0, "0"}, {999, "999"}, {1000, "1K"}, {1234, "1.2K"}, {12345, "12K"}, {123456, "123K"},
        {1500000, "1.5M"}, {25000000, "25M"}, {999499, "999K"}, {999999, "1M"}, {999999999, "1B"}};
    for (const auto& c : counts) {
        document.triangleCount = c.count;
        EXPECT_EQ(document.formatSummaryText(), QStringLiteral("3MF - %1 triangles").arg(QLatin1String(c.text)));
    }
}

TEST_F(FilamentPreviewTexts, GcodeIsRecognisedInAnyCase)
{
    for (const char* format : {"GCODE", "gcode", "GCO", "Gco"}) {
        EXPECT_TRUE((FilamentPreviewDocument {.format = QString::fromLatin1(format)}.isGcode())) << format;
    }
    // BGCODE shows that merely ending in GCODE is not enough.
    for (const char* format : {"BGCODE", "3MF", "STL", ""}) {
        EXPECT_FALSE((FilamentPreviewDocument {.format = QString::fromLatin1(format)}.isGcode())) << format;
    }
}

TEST_F(FilamentPreviewTexts, PlateSubtitlesAndLayerDetails)
{
    // A name that only repeats the plate's number gives way to the model count.
    EXPECT_EQ(plateChipSubtitle({2, QStringLiteral("plate 2"), 1}), QStringLiteral("1 model"));
    EXPECT_EQ(plateChipSubtitle({2, QString(), 0}), QStringLiteral("0 models"));
    EXPECT_EQ(plateChipSubtitle({2, QStringLiteral("Brackets"), 3}), QStringLiteral("Brackets"));
    EXPECT_EQ(layerDetailText(QStringLiteral("Layer 7 - Z 2.1 mm")), QStringLiteral("Z 2.1 mm"));
    EXPECT_EQ(layerDetailText(QStringLiteral("Layer 7")), QString());
    // Only the first " - " splits the text, so later ones stay in the detail.
    EXPECT_EQ(layerDetailText(QStringLiteral("Layer 7 - Z 2.1 mm - fan 50%")), QStringLiteral("Z 2.1 mm - fan 50%"));
}

} // namespace
} // namespace brimwell
