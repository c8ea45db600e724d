/*
 * Converts view and sort modes to and from text. rawValue is the base: the FromRaw functions find
 * a mode by comparing against its output and qHash hashes that output, so the texts must stay
 * distinct. View modes have a second wording for the settings, while sort modes are read from
 * there in raw form.
 */
#include "app/rules/BrowserModes.h"

#include <QHash>

namespace brimwell {

QString rawValue(ViewMode mode)
{
    switch (mode) {
    case ViewMode::large:
        return QStringLiteral("large");
    case ViewMode::compact:
        return QStringLiteral("compact");
    case ViewMode::list:
        return QStringLiteral("list");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new mode is not handled.
    return {};
}

QString rawValue(SortMode mode)
{
    switch (mode) {
    case SortMode::title:
        return QStringLiteral("title");
    case SortMode::newest:
        return QStringLiteral("newest");
    case SortMode::size:
        return QStringLiteral("size");
    case SortMode::group:
        return QStringLiteral("group");
    }
    return {};
}

std::optional<ViewMode> viewModeFromRaw(const QString& raw)
{
    // A new view mode must be added to this list too, or its raw text would not be recognised.
    for (ViewMode mode : {ViewMode::large, ViewMode::compact, ViewMode::list}) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<SortMode> sortModeFromRaw(const QString& raw)
{
    for (SortMode mode : {SortMode::title, SortMode::newest, SortMode::size, SortMode::group}) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

QString settingsText(ViewMode mode)
{
    switch (mode) {
    case ViewMode::large:
        return QStringLiteral("Tiles");
    case ViewMode::compact:
        return QStringLiteral("Compact");
    case ViewMode::list:
        return QStringLiteral("List");
    }
    return QStringLiteral("Tiles");
}

ViewMode viewModeFromSettingsText(const QString& text)
{
    if (text == QLatin1String("Compact")) {
        return ViewMode::compact;
    }
    if (text == QLatin1String("List")) {
        return ViewMode::list;
    }
    // Also catches the raw values: "compact" in lower case is not "Compact" and gives large.
    return ViewMode::large;
}

SortMode sortModeFromSettingsText(const QString& text)
{
    // The match is case-sensitive: "newest" gives newest, but "Newest" falls back to title.
    return sortModeFromRaw(text).value_or(SortMode::title);
}

size_t qHash(ViewMode mode, size_t seed) noexcept
{
    // The leading "::" picks Qt's hash for QString. Equal modes have equal text and so equal
    // hashes, as QHash requires.
    return ::qHash(rawValue(mode), seed);
}

size_t qHash(SortMode mode, size_t seed) noexcept
{
    return ::qHash(rawValue(mode), seed);
}

} // namespace brimwell
