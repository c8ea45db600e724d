/*
 * Pins the application's colours: the fixed palette by its components, and the colour of a file
 * type by its name and the package flag. Both tests walk a table and name the failing entry. The
 * second builds its fallback from the palette, so a change to accentMuted moves that expectation
 * along with it.
 */
#include "views/style/Palette.h"

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// The tolerance is about half a step of an 8-bit channel, so rounding passes: 0.49 stored as 125 /
// 255 reads back as 0.4902.
void expectColour(const QColor& actual, double r, double g, double b, double a, const char* what)
{
    EXPECT_NEAR(actual.redF(), r, 0.002) << what;
    EXPECT_NEAR(actual.greenF(), g, 0.002) << what;
    EXPECT_NEAR(actual.blueF(), b, 0.002) << what;
    EXPECT_NEAR(actual.alphaF(), a, 0.002) << what;
}

} // namespace

TEST(Palette, HoldsTheElevenNamedColours)
{
    struct Case {
        const QColor& colour;
        double r, g, b, a;
        const char* name;
    };
    const Case cases[] = {
        {Palette::accent(), 0.60, 0.49, 1.00, 1, "accent"},
        {Palette::accentMuted(), 0.21, 0.18, 0.30, 1, "accentMuted"},
        {Palette::destructiveFill(), 0.48, 0.15, 0.19, 1, "destructiveFill"},
        {Palette::destructiveStroke(), 0.85, 0.31, 0.37, 1, "destructiveStroke"},
        {Palette::backgroundTop(), 0.09, 0.07, 0.12, 1, "backgroundTop"},
        {Palette::backgroundBottom(), 0.06, 0.07, 0.10, 1, "backgroundBottom"},
        {Palette::panel(), 0.12, 0.11, 0.15, 1, "panel"},
        {Palette::sidebar(), 0.10, 0.09, 0.13, 1, "sidebar"},
        {Palette::field(), 0.14, 0.13, 0.18, 1, "field"},
        {Palette::border(), 1, 1, 1, 0.10, "border"},
        {Palette::secondaryText(), 1, 1, 1, 0.66, "secondaryText"},
    };
    for (const Case& c : cases) {
        expectColour(c.colour, c.r, c.g, c.b, c.a, c.name);
    }
    // Compares addresses, not values: the accessor has to return the same object on each call.
    EXPECT_EQ(&Palette::accent(), &Palette::accent()) << "built once and shared";
}

TEST(Palette, FileTypeColourByLowerCasedWholeType)
{
    const QColor violet = srgb(0.55, 0.45, 0.95);
    const QColor teal = srgb(0.22, 0.62, 0.72);
    const QColor orange = srgb(0.80, 0.56, 0.28);
    const QColor fallback = withOpacity(Palette::accentMuted(), 0.82);
    struct Case {
        QString type;
        bool isPackage;
        QColor expected;
    };
    // Case is ignored but spaces and dots are not, so " stl" falls back. The package flag changes
    // only the fallback, from faded to full accentMuted.
    const Case cases[] = {
        {"stl", false, violet},    {"STL", false, violet},   {"sTl", true, violet},
        {"3mf", false, teal},      {"3MF", true, teal},      {"step", false, orange},
        {"STP", false, orange},    {"Step", true, orange},   {".stl", false, fallback},
        {" stl", false, fallback}, {"stl ", false, fallback}, {"", false, fallback},
        {"", true, Palette::accentMuted()}, {"obj", false, fallback}, {"gcode", false, fallback},
        {"zip", false, fallback},  {"zip", true, Palette::accentMuted()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileTypeColor(c.type, c.isPackage).rgba(), c.expected.rgba())
            << c.type.toStdString() << " package=" << c.isPackage;
    }
}
