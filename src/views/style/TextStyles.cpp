/*
 * Maps text styles to fixed pixel sizes and builds fonts from the application font, changing only
 * its size and weight.
 */
#include "views/style/TextStyles.h"

#include <QGuiApplication>

namespace brimwell {

double textStylePixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::title3:
        return 16;
    case TextStyle::headline:
        return 13;
    case TextStyle::subheadline:
        return 12;
    case TextStyle::callout:
        return 12;
    case TextStyle::caption:
        return 11;
    case TextStyle::caption2:
        return 10;
    }
    // Reached only by a value outside the enumerators.
    return 12;
}

QFont systemFont(double pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // Qt takes whole pixels and rejects sizes below 1, so 0.3 becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont textStyleFont(TextStyle style, QFont::Weight weight)
{
    return systemFont(textStylePixelSize(style), weight);
}

} // namespace brimwell
