/*
 * Reduces free text to the few spellings that are stored, ignoring case and outer blanks.
 */
#include "edit/MetadataValues.h"

namespace brimwell::helper {

QString storedProjectType(const QString& text)
{
    const QString upper = text.trimmed().toUpper();
    if (upper == QLatin1String("FDM")) {
        return QStringLiteral("FDM");
    }
    if (upper == QLatin1String("RESIN")) {
        return QStringLiteral("Resin");
    }
    if (upper == QLatin1String("CNC")) {
        return QStringLiteral("CNC");
    }
    // Unknown text ends up the same as empty: no project type, and no error.
    return {};
}

QString storedPreviewUpAxis(const QString& text)
{
    const QString upper = text.trimmed().toUpper();
    if (upper == QLatin1String("Y") || upper == QLatin1String("YUP") || upper == QLatin1String("Y-UP")
        || upper == QLatin1String("Y_UP")) {
        return QStringLiteral("Y");
    }
    // Everything else lands here, empty text and unknown words included.
    return QStringLiteral("Z");
}

} // namespace brimwell::helper
