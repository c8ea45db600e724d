/*
 * Turns colour names from the settings into fixed colours. The theme constructor resolves the
 * model colour by exact name, then fills the remaining colours from a light or a dark set. Body
 * colours are worked out later, per index, from the model colour the theme holds.
 */
#include "preview/MeshPreviewTheme.h"

#include <array>

namespace brimwell {

namespace {

// Channels and alpha are fractions from 0 to 1, so an alpha of 0.82 lets a little of the scene
// show through.
QColor rgb(double r, double g, double b, double alpha = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}

} // namespace

MeshPreviewTheme::MeshPreviewTheme(const QString& backgroundName, const QString& modelColorName, bool randomBodyColors)
    : model(meshPreviewModelColor(modelColorName))
    , randomBodyColors(randomBodyColors)
{
    // Shared by both themes, since the buttons are dark in each.
    buttonText = rgb(0.94, 0.96, 0.98);
    // Both branches must set the same colours: one left out of a branch would stay an invalid
    // QColor in that theme.
    if (backgroundName.compare(QLatin1String("LightBlueGrey"), Qt::CaseInsensitive) == 0) {
        background = rgb(0.843, 0.882, 0.918);
        panel = rgb(0.918, 0.941, 0.965, 0.82);
        button = rgb(0.18, 0.24, 0.31, 0.92);
        buttonHover = rgb(0.24, 0.31, 0.39, 0.96);
        buttonBorder = rgb(0.08, 0.12, 0.18, 0.28);
        text = rgb(0.067, 0.094, 0.145);
        mutedText = rgb(0.294, 0.333, 0.388);
        grid = rgb(0.43, 0.49, 0.56, 0.56);
    } else {
        background = rgb(0.067, 0.094, 0.145);
        panel = rgb(0.067, 0.094, 0.145, 0.78);
        button = rgb(0.122, 0.161, 0.216, 0.88);
        buttonHover = rgb(0.216, 0.255, 0.318, 0.95);
        buttonBorder = rgb(1, 1, 1, 0.18);
        text = rgb(0.898, 0.906, 0.922);
        mutedText = rgb(0.612, 0.639, 0.686);
        grid = rgb(0.78, 0.84, 0.92, 0.42);
    }
}

QColor meshPreviewModelColor(const QString& name)
{
    if (name == QLatin1String("Steel")) {
        return rgb(0.44, 0.54, 0.64);
    }
    if (name == QLatin1String("Silver")) {
        return rgb(0.74, 0.78, 0.82);
    }
    if (name == QLatin1String("Orange")) {
        return rgb(0.94, 0.48, 0.18);
    }
    if (name == QLatin1String("Green")) {
        return rgb(0.22, 0.65, 0.42);
    }
    if (name == QLatin1String("White")) {
        return rgb(0.86, 0.88, 0.90);
    }
    return rgb(0.22, 0.52, 0.95);
}

QColor meshBodyColor(std::size_t index, const QColor& model)
{
    static const std::array<QColor, 7> others {
        rgb(0.22, 0.65, 0.42),
        rgb(0.94, 0.48, 0.18),
        rgb(0.44, 0.54, 0.64),
        rgb(0.74, 0.78, 0.82),
        rgb(0.58, 0.43, 0.95),
        rgb(0.18, 0.68, 0.78),
        rgb(0.86, 0.88, 0.90),
    };
    // The divisor is the size of the list plus one for the model colour, so the two change
    // together. Index 3 gives others[2]; index 8 wraps to entry 0, the model colour again.
    const std::size_t entry = index % 8;
    return entry == 0 ? model : others[entry - 1];
}

} // namespace brimwell
