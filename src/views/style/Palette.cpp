/*
 * Holds the shared colours and the small helpers that derive others from them. Each palette
 * function returns a reference to one constant built by srgb(), and the opacity helpers return
 * changed copies, so a shared value is never altered. fileTypeColor() picks a fixed colour for the
 * types it knows and falls back to the muted accent.
 */
#include "views/style/Palette.h"

namespace brimwell {

QColor srgb(double red, double green, double blue, double opacity)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
}

QColor withOpacity(const QColor& colour, double opacity)
{
    QColor result = colour;
    result.setAlphaF(float(opacity));
    return result;
}

QColor multipliedOpacity(const QColor& colour, double factor)
{
    // Scales the opacity the colour already has: the border's 0.10 with a factor of 0.5 becomes
    // 0.05, where withOpacity() would give 0.5.
    return withOpacity(colour, colour.alphaF() * factor);
}

namespace Palette {

// Defines one accessor per colour. The function-local static is built on the first call, so a
// colour can be used during static initialisation elsewhere, and the returned reference stays
// valid afterwards.
#define BRIMWELL_PALETTE_COLOUR(name, r, g, b, a)                                                                      \
    const QColor& name()                                                                                               \
    {                                                                                                                  \
        static const QColor value = srgb(r, g, b, a);                                                                  \
        return value;                                                                                                  \
    }

BRIMWELL_PALETTE_COLOUR(accent, 0.60, 0.49, 1.00, 1)
BRIMWELL_PALETTE_COLOUR(accentMuted, 0.21, 0.18, 0.30, 1)
BRIMWELL_PALETTE_COLOUR(destructiveFill, 0.48, 0.15, 0.19, 1)
BRIMWELL_PALETTE_COLOUR(destructiveStroke, 0.85, 0.31, 0.37, 1)
BRIMWELL_PALETTE_COLOUR(backgroundTop, 0.09, 0.07, 0.12, 1)
BRIMWELL_PALETTE_COLOUR(backgroundBottom, 0.06, 0.07, 0.10, 1)
BRIMWELL_PALETTE_COLOUR(panel, 0.12, 0.11, 0.15, 1)
BRIMWELL_PALETTE_COLOUR(sidebar, 0.10, 0.09, 0.13, 1)
BRIMWELL_PALETTE_COLOUR(field, 0.14, 0.13, 0.18, 1)
BRIMWELL_PALETTE_COLOUR(border, 1, 1, 1, 0.10)
BRIMWELL_PALETTE_COLOUR(secondaryText, 1, 1, 1, 0.66)

#undef BRIMWELL_PALETTE_COLOUR

} // namespace Palette

QColor fileTypeColor(const QString& fileType, bool isPackage)
{
    // Lower-casing first makes "STL" and "stl" match the same branch.
    const QString type = fileType.toLower();
    if (type == QLatin1String("stl")) {
        return srgb(0.55, 0.45, 0.95);
    }
    if (type == QLatin1String("3mf")) {
        return srgb(0.22, 0.62, 0.72);
    }
    if (type == QLatin1String("step") || type == QLatin1String("stp")) {
        return srgb(0.80, 0.56, 0.28);
    }
    // Reached by an empty or unknown type. The muted accent is opaque, so a package keeps opacity
    // 1 and anything else gets 0.82.
    return isPackage ? Palette::accentMuted() : withOpacity(Palette::accentMuted(), 0.82);
}

} // namespace brimwell
