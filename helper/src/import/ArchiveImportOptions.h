#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

// What an import does with one archive; the raw texts are those the
// application passes on the command line.
enum class ArchiveImportMode {
    importArchiveAsSingleModel,     // "ImportArchiveAsSingleModel"
    extractModelsFlat,              // "ExtractModelsFlat"
    extractModelsToArchiveFolder,   // "ExtractModelsToArchiveFolder"
    extractModelsPreservingFolders, // "ExtractModelsPreservingFolders"
    keepArchiveAndIndexModels,      // "KeepArchiveAndIndexModels"
};

enum class ArchiveFolderHandling {
    currentFolder,          // "CurrentFolder"
    archiveNamedFolder,     // "ArchiveNamedFolder"
    preserveArchiveFolders, // "PreserveArchiveFolders"
};

struct ArchiveImportOptions {
    ArchiveImportMode mode = ArchiveImportMode::importArchiveAsSingleModel;
    bool ignoreFirstFolder = false;
    ArchiveFolderHandling folderHandling = ArchiveFolderHandling::currentFolder;
};

// Exact, case-sensitive parsing of the raw texts; nothing for anything else.
std::optional<ArchiveImportMode> parseArchiveImportMode(const QString& text);
std::optional<ArchiveFolderHandling> parseArchiveFolderHandling(const QString& text);
QString rawValue(ArchiveImportMode mode);
QString rawValue(ArchiveFolderHandling handling);

bool extractsModels(ArchiveImportMode mode);

// Where an archive's contents land in the library.
struct ArchivePlacement {
    // Library folder that receives the archive file (single model, keep and
    // index) or the extracted models.
    QString folder;
    // Extracted models keep the archive's folders below `folder`.
    bool keepsEntryFolders = false;
};

// `destinationFolder` is the import's folder (stored form), `archiveFolderName`
// the safe folder name made from the archive's name.
ArchivePlacement archivePlacement(const ArchiveImportOptions& options, const QString& destinationFolder,
                                  const QString& archiveFolderName);

// The folder (relative to the placement folder) for an extracted entry whose
// checked path components are `entryComponents` (the file name last).
QString extractedEntrySubfolder(const ArchiveImportOptions& options, const ArchivePlacement& placement,
                                const QStringList& entryComponents);

} // namespace brimwell::helper
