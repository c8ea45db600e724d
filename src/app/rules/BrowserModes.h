#pragma once

#include <QString>

#include <optional>

namespace brimwell {

// How the browser presents models.
enum class ViewMode {
    large,
    compact,
    list,
};

// The order of the browser.
enum class SortMode {
    title,
    newest,
    size,
    group,
};

QString rawValue(ViewMode mode);
QString rawValue(SortMode mode);
// Exact, case-sensitive matches of the raw values; no value otherwise.
std::optional<ViewMode> viewModeFromRaw(const QString& raw);
std::optional<SortMode> sortModeFromRaw(const QString& raw);

// The settings' text of a view mode ("Tiles", "Compact", "List") and back:
// exactly "Compact" and "List" name their modes, any other text is large tiles.
QString settingsText(ViewMode mode);
ViewMode viewModeFromSettingsText(const QString& text);
// The settings hold the sort mode's raw value; anything else is title.
SortMode sortModeFromSettingsText(const QString& text);

size_t qHash(ViewMode mode, size_t seed = 0) noexcept;
size_t qHash(SortMode mode, size_t seed = 0) noexcept;

} // namespace brimwell
