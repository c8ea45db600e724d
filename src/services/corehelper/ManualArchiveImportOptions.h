#pragma once

#include <QString>

#include <optional>

namespace brimwell {

// What an archive import does with the archive.
enum class ManualArchiveImportMode {
    importArchiveAsSingleModel,
    extractModelsFlat,
    extractModelsToArchiveFolder,
    extractModelsPreservingFolders,
    keepArchiveAndIndexModels,
};

// Where the models of an extracted archive go.
enum class ManualArchiveFolderHandling {
    currentFolder,
    archiveNamedFolder,
    preserveArchiveFolders,
};

// The text forms kept in the settings and passed on the helper's command line.
QString rawValue(ManualArchiveImportMode mode);
QString rawValue(ManualArchiveFolderHandling handling);

// Exact, whole-text, case-sensitive parses; anything else gives no value.
std::optional<ManualArchiveImportMode> manualArchiveImportModeFromRaw(const QString& text);
std::optional<ManualArchiveFolderHandling> manualArchiveFolderHandlingFromRaw(const QString& text);

size_t qHash(ManualArchiveImportMode mode, size_t seed = 0) noexcept;
size_t qHash(ManualArchiveFolderHandling handling, size_t seed = 0) noexcept;

// How one archive is imported. All three members travel together whatever the mode.
struct ManualArchiveImportOptions {
    ManualArchiveImportMode mode = ManualArchiveImportMode::importArchiveAsSingleModel;
    bool ignoreFirstFolderWhenPreservingFolders = false;
    ManualArchiveFolderHandling folderHandling = ManualArchiveFolderHandling::currentFolder;

    bool operator==(const ManualArchiveImportOptions&) const = default;
};

// The options the archive import window starts from, built from the three
// remembered settings: an unknown mode falls back to a single model, and only
// the two non-default folder handlings are taken over.
ManualArchiveImportOptions initialManualArchiveImportOptions(const QString& modeSetting,
                                                             const QString& folderHandlingSetting,
                                                             bool ignoreFirstFolderSetting);

} // namespace brimwell
