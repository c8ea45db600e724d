/*
 * Converts options panel sections to their raw text and back, with rawValue as the one place that
 * spells the texts.
 */
#include "app/rules/OptionsSection.h"

namespace brimwell {

QString rawValue(OptionsSection section)
{
    switch (section) {
    case OptionsSection::app:
        return QStringLiteral("app");
    case OptionsSection::library:
        return QStringLiteral("library");
    case OptionsSection::actions:
        return QStringLiteral("actions");
    case OptionsSection::viewer:
        return QStringLiteral("viewer");
    case OptionsSection::connections:
        return QStringLiteral("connections");
    case OptionsSection::support:
        return QStringLiteral("support");
    }
    // The switch covers each section, so this is reached only by a number cast to the enum.
    return {};
}

std::optional<OptionsSection> optionsSectionFromRaw(const QString& raw)
{
    // A section left out of this list would still have a raw value but could not be read back from
    // it.
    for (auto section : {OptionsSection::app, OptionsSection::library, OptionsSection::actions, OptionsSection::viewer,
                         OptionsSection::connections, OptionsSection::support}) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

} // namespace brimwell
