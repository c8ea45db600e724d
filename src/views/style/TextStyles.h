#pragma once

#include <QFont>

namespace brimwell {

// The named text styles of the views, at fixed pixel sizes so that layouts
// given in points come out the same on every screen.
enum class TextStyle {
    title3,
    headline,
    subheadline,
    callout,
    caption,
    caption2,
};

double textStylePixelSize(TextStyle style);
QFont textStyleFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The system font at a pixel size and weight.
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace brimwell
