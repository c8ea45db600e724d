#pragma once

#include <QString>

#include <optional>

namespace brimwell {

// The sections of the options panel, in display order.
enum class OptionsSection {
    app,
    library,
    actions,
    viewer,
    connections,
    support,
};

QString rawValue(OptionsSection section);
// Exactly the six raw values, case-sensitive.
std::optional<OptionsSection> optionsSectionFromRaw(const QString& raw);

} // namespace brimwell
