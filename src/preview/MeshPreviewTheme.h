#pragma once

#include <QColor>
#include <QString>

#include <cstddef>

namespace brimwell {

// The colours of every preview window, made from the viewer settings for each
// preview: background and model for the 3D scene, the rest for the chrome
// drawn over it. Opacities are the colours' alpha.
struct MeshPreviewTheme {
    QColor background;
    QColor panel;
    QColor button;
    QColor buttonHover;
    QColor buttonBorder;
    QColor buttonText;
    QColor text;
    QColor mutedText;
    QColor model;
    QColor grid;
    bool randomBodyColors = false;

    // "LightBlueGrey" in any letter case gives the light theme, every other
    // name the dark one. The model colour name is matched exactly.
    MeshPreviewTheme(const QString& backgroundName, const QString& modelColorName, bool randomBodyColors);
};

// "Steel", "Silver", "Orange", "Green", "White" (exact case); any other name
// gives the default blue.
QColor meshPreviewModelColor(const QString& name);

// The colour of body `index` (0 for the largest): entry index mod 8 of the
// body palette, whose first entry is the model colour.
QColor meshBodyColor(std::size_t index, const QColor& model);

} // namespace brimwell
