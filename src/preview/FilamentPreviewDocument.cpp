/*
 * Turns the figures and names of a prepared model into the short texts for a preview window.
 * Numbers go through QLocale, so grouping and decimal signs follow the user's locale, while words
 * and unit letters are fixed English. The functions keep no state and can be called in any order;
 * dimensionsText and formatSummaryText hand their numbers to the free functions here.
 */
#include "preview/FilamentPreviewDocument.h"

#include <QLocale>

#include <cmath>

namespace brimwell {

bool FilamentPreviewDocument::isGcode() const
{
    return format.compare(QLatin1String("GCODE"), Qt::CaseInsensitive) == 0
        || format.compare(QLatin1String("GCO"), Qt::CaseInsensitive) == 0;
}

QString formatPreviewDimension(double value)
{
    const QLocale locale;
    QString text = locale.toString(value, 'f', 2);
    const QString decimal = locale.decimalPoint();
    if (text.contains(decimal)) {
        // The decimal sign ends the loop, so zeros of the whole part survive: 1000 goes from
        // "1,000.00" to "1,000." and then to "1,000".
        while (text.endsWith(locale.zeroDigit())) {
            text.chop(1);
        }
        if (text.endsWith(decimal)) {
            text.chop(decimal.size());
        }
    }
    return text;
}

QString FilamentPreviewDocument::dimensionsText() const
{
    return QStringLiteral("X %1 mm  Y %2 mm  Z %3 mm")
        .arg(formatPreviewDimension(dimensions.x), formatPreviewDimension(dimensions.y),
            formatPreviewDimension(dimensions.z));
}

QString compactCount(qint64 count)
{
    const QLocale locale;
    const qint64 magnitude = count < 0 ? -count : count;
    if (magnitude < 1000) {
        return locale.toString(count);
    }
    struct Step {
        double scale;
        const char* suffix;
    };
    // Largest unit first, so the first scale that fits wins and steps[i - 1] is the next unit up.
    // 12,345 passes T, B and M and becomes "12K".
    static const Step steps[] = {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        if (double(magnitude) >= steps[i].scale) {
            // A count that rounds up to a thousand of its unit is one of the
            // next: 999,999 is "1M", not "1,000K".
            const Step& step = i > 0 && std::round(double(magnitude) / steps[i].scale) >= 1000 ? steps[i - 1] : steps[i];
            const double value = double(count) / step.scale;
            // Two significant digits below 10, whole numbers above.
            QString text = std::fabs(value) < 9.95 ? locale.toString(value, 'f', 1) : locale.toString(std::round(value), 'f', 0);
            const QString trailing = QString(locale.decimalPoint()) + locale.zeroDigit();
            if (text.endsWith(trailing)) {
                text.chop(trailing.size());
            }
            return text + QLatin1String(step.suffix);
        }
    }
    return locale.toString(count);
}

QString FilamentPreviewDocument::formatSummaryText() const
{
    return format + QStringLiteral(" - ") + compactCount(triangleCount) + QStringLiteral(" triangles");
}

QString plateChipSubtitle(const CoreHelperPreviewPlate& plate)
{
    const QString title = QStringLiteral("Plate %1").arg(plate.number);
    // A name that just repeats the title, as "plate 3" does for plate 3, falls through to the
    // model count.
    if (!plate.name.isEmpty() && plate.name.compare(title, Qt::CaseInsensitive) != 0) {
        return plate.name;
    }
    return plate.instanceCount == 1 ? QStringLiteral("1 model") : QStringLiteral("%1 models").arg(plate.instanceCount);
}

QString layerDetailText(const QString& layerName)
{
    const qsizetype at = layerName.indexOf(QLatin1String(" - "));
    // Skips the three characters of the separator; later ones stay, so "A - B - C" gives "B - C".
    return at < 0 ? QString() : layerName.mid(at + 3);
}

} // namespace brimwell
