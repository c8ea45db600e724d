/*
 * Translates the archive import choices between enum values and their text forms, and builds the
 * starting options from stored settings. Each enum has one table that serves both directions
 * through nameOf() and parse(), so writing and reading cannot drift apart. The hashes also go
 * through these names.
 */
#include "ManualArchiveImportOptions.h"

#include <QHashFunctions>

#include <array>
#include <utility>

namespace brimwell {

namespace {

// A mode missing here would be written as an empty text and could not be read back. The names are
// stored in settings, so changing one makes values saved earlier unknown.
constexpr std::array modeNames{
    std::pair{ManualArchiveImportMode::importArchiveAsSingleModel, "ImportArchiveAsSingleModel"},
    std::pair{ManualArchiveImportMode::extractModelsFlat, "ExtractModelsFlat"},
    std::pair{ManualArchiveImportMode::extractModelsToArchiveFolder, "ExtractModelsToArchiveFolder"},
    std::pair{ManualArchiveImportMode::extractModelsPreservingFolders, "ExtractModelsPreservingFolders"},
    std::pair{ManualArchiveImportMode::keepArchiveAndIndexModels, "KeepArchiveAndIndexModels"},
};

constexpr std::array folderHandlingNames{
    std::pair{ManualArchiveFolderHandling::currentFolder, "CurrentFolder"},
    std::pair{ManualArchiveFolderHandling::archiveNamedFolder, "ArchiveNamedFolder"},
    std::pair{ManualArchiveFolderHandling::preserveArchiveFolders, "PreserveArchiveFolders"},
};

// Linear search over a handful of entries; a value that the table lacks gives a null string.
template <typename Table, typename Value>
QString nameOf(const Table& table, Value value)
{
    for (const auto& [candidate, name] : table) {
        if (candidate == value) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// The return type is taken from the table's first pair member, so one template yields the right
// enum for either table.
template <typename Table>
auto parse(const Table& table, const QString& text) -> std::optional<typename Table::value_type::first_type>
{
    for (const auto& [value, name] : table) {
        if (text == QLatin1String(name)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

QString rawValue(ManualArchiveImportMode mode)
{
    return nameOf(modeNames, mode);
}

QString rawValue(ManualArchiveFolderHandling handling)
{
    return nameOf(folderHandlingNames, handling);
}

std::optional<ManualArchiveImportMode> manualArchiveImportModeFromRaw(const QString& text)
{
    return parse(modeNames, text);
}

std::optional<ManualArchiveFolderHandling> manualArchiveFolderHandlingFromRaw(const QString& text)
{
    return parse(folderHandlingNames, text);
}

// Hashes the text form; the names in the table differ, so equal modes hash alike and different
// ones feed different text.
size_t qHash(ManualArchiveImportMode mode, size_t seed) noexcept
{
    return ::qHash(rawValue(mode), seed);
}

size_t qHash(ManualArchiveFolderHandling handling, size_t seed) noexcept
{
    return ::qHash(rawValue(handling), seed);
}

ManualArchiveImportOptions initialManualArchiveImportOptions(const QString& modeSetting,
                                                             const QString& folderHandlingSetting,
                                                             bool ignoreFirstFolderSetting)
{
    ManualArchiveImportOptions options;
    // "ExtractModelsFlat" is taken over, while "extractmodelsflat" or an empty setting gives the
    // single model mode.
    options.mode = manualArchiveImportModeFromRaw(modeSetting).value_or(ManualArchiveImportMode::importArchiveAsSingleModel);
    const auto handling = manualArchiveFolderHandlingFromRaw(folderHandlingSetting);
    // An empty optional compares unequal to both values, so unknown text reaches currentFolder and
    // *handling is read only when it holds a value.
    options.folderHandling = (handling == ManualArchiveFolderHandling::archiveNamedFolder
                              || handling == ManualArchiveFolderHandling::preserveArchiveFolders)
        ? *handling
        : ManualArchiveFolderHandling::currentFolder;
    options.ignoreFirstFolderWhenPreservingFolders = ignoreFirstFolderSetting;
    return options;
}

} // namespace brimwell
