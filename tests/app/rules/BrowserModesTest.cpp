/*
 * Checks how stored text turns into view, sort and options-section values. The settings-text
 * readers need an exact, case-sensitive match and otherwise give a default mode, while the raw
 * readers give an empty result for text they do not know. Each view mode is also sent out as text
 * and read back, so writer and reader have to change together.
 */
#include "app/rules/BrowserModes.h"
#include "app/rules/OptionsSection.h"

#include <gtest/gtest.h>

using namespace brimwell;

TEST(BrowserModes, TextFormsMatchExactlyOrFallBack)
{
    const std::pair<QString, ViewMode> views[] = {
        {"Tiles", ViewMode::large}, {"Compact", ViewMode::compact}, {"List", ViewMode::list},
        {"compact", ViewMode::large}, {"list", ViewMode::large},    {"", ViewMode::large},
    };
    // "compact" in lower case gives large, not compact: a wrong case counts as unknown text and
    // takes the default.
    for (const auto& [text, mode] : views) {
        EXPECT_EQ(viewModeFromSettingsText(text), mode) << text.toStdString();
    }
    for (ViewMode mode : {ViewMode::large, ViewMode::compact, ViewMode::list}) {
        EXPECT_EQ(viewModeFromSettingsText(settingsText(mode)), mode);
        EXPECT_EQ(viewModeFromRaw(rawValue(mode)), mode);
    }
    const std::pair<QString, SortMode> sorts[] = {
        {"title", SortMode::title}, {"newest", SortMode::newest}, {"size", SortMode::size},
        {"group", SortMode::group}, {"Newest", SortMode::title},  {"", SortMode::title},
    };
    for (const auto& [text, mode] : sorts) {
        EXPECT_EQ(sortModeFromSettingsText(text), mode) << text.toStdString();
    }
    // The raw readers have no fallback, so a caller can tell a bad value from a real choice.
    EXPECT_FALSE(sortModeFromRaw("Title"));
    EXPECT_FALSE(viewModeFromRaw("Large"));
    EXPECT_EQ(optionsSectionFromRaw("connections"), OptionsSection::connections);
    EXPECT_FALSE(optionsSectionFromRaw("App"));
}
