/*
 * Turns the raw texts of an import's mode and folder handling into enum values and back, and works
 * out from those values where an archive's contents land. Parsing compares against rawValue, so
 * the texts are spelled in one place. extractedEntrySubfolder expects the placement that
 * archivePlacement made from the same options, and its result is relative to that placement's
 * folder. The functions share no state.
 */
#include "import/ArchiveImportOptions.h"

#include "safety/LibraryPaths.h"

namespace brimwell::helper {

std::optional<ArchiveImportMode> parseArchiveImportMode(const QString& text)
{
    // This list has to be kept in step with the enum: a mode left out of it would still have a
    // text in rawValue, yet that text would parse to nothing.
    for (ArchiveImportMode mode :
         {ArchiveImportMode::importArchiveAsSingleModel, ArchiveImportMode::extractModelsFlat,
          ArchiveImportMode::extractModelsToArchiveFolder, ArchiveImportMode::extractModelsPreservingFolders,
          ArchiveImportMode::keepArchiveAndIndexModels}) {
        if (text == rawValue(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<ArchiveFolderHandling> parseArchiveFolderHandling(const QString& text)
{
    for (ArchiveFolderHandling handling : {ArchiveFolderHandling::currentFolder, ArchiveFolderHandling::archiveNamedFolder,
                                           ArchiveFolderHandling::preserveArchiveFolders}) {
        if (text == rawValue(handling)) {
            return handling;
        }
    }
    return std::nullopt;
}

QString rawValue(ArchiveImportMode mode)
{
    switch (mode) {
    case ArchiveImportMode::importArchiveAsSingleModel:
        return QStringLiteral("ImportArchiveAsSingleModel");
    case ArchiveImportMode::extractModelsFlat:
        return QStringLiteral("ExtractModelsFlat");
    case ArchiveImportMode::extractModelsToArchiveFolder:
        return QStringLiteral("ExtractModelsToArchiveFolder");
    case ArchiveImportMode::extractModelsPreservingFolders:
        return QStringLiteral("ExtractModelsPreservingFolders");
    case ArchiveImportMode::keepArchiveAndIndexModels:
        return QStringLiteral("KeepArchiveAndIndexModels");
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast; it
    // gives a null string.
    return {};
}

QString rawValue(ArchiveFolderHandling handling)
{
    switch (handling) {
    case ArchiveFolderHandling::currentFolder:
        return QStringLiteral("CurrentFolder");
    case ArchiveFolderHandling::archiveNamedFolder:
        return QStringLiteral("ArchiveNamedFolder");
    case ArchiveFolderHandling::preserveArchiveFolders:
        return QStringLiteral("PreserveArchiveFolders");
    }
    return {};
}

// A mode added to the enum counts as not extracting until it is named here.
bool extractsModels(ArchiveImportMode mode)
{
    return mode == ArchiveImportMode::extractModelsFlat || mode == ArchiveImportMode::extractModelsToArchiveFolder
        || mode == ArchiveImportMode::extractModelsPreservingFolders;
}

ArchivePlacement archivePlacement(const ArchiveImportOptions& options, const QString& destinationFolder,
                                  const QString& archiveFolderName)
{
    const QString namedFolder = joinedLibraryPath(destinationFolder, archiveFolderName);
    ArchivePlacement placement;
    switch (options.mode) {
    case ArchiveImportMode::extractModelsFlat:
        // Flat means flat: only the archive-named folder choice moves the files.
        placement.folder = options.folderHandling == ArchiveFolderHandling::archiveNamedFolder ? namedFolder
                                                                                                : destinationFolder;
        // Entry folders are dropped even under preserveArchiveFolders, so "a/x.stl" and "b/x.stl"
        // get the same target folder.
        placement.keepsEntryFolders = false;
        break;
    case ArchiveImportMode::extractModelsToArchiveFolder:
        placement.folder = namedFolder;
        // The named folder is a given in this mode, so the handling decides only what happens
        // below it: "parts/arm.stl" goes into "parts" there with preserveArchiveFolders, and
        // directly into the named folder otherwise.
        placement.keepsEntryFolders = options.folderHandling == ArchiveFolderHandling::preserveArchiveFolders;
        break;
    case ArchiveImportMode::extractModelsPreservingFolders:
        placement.folder = options.folderHandling == ArchiveFolderHandling::archiveNamedFolder ? namedFolder
                                                                                                : destinationFolder;
        // The mode alone keeps the folders, so preserveArchiveFolders gives the same placement
        // here as currentFolder.
        placement.keepsEntryFolders = true;
        break;
    case ArchiveImportMode::importArchiveAsSingleModel:
    case ArchiveImportMode::keepArchiveAndIndexModels:
        placement.folder = options.folderHandling == ArchiveFolderHandling::archiveNamedFolder ? namedFolder
                                                                                                : destinationFolder;
        placement.keepsEntryFolders = false;
        break;
    }
    return placement;
}

QString extractedEntrySubfolder(const ArchiveImportOptions& options, const ArchivePlacement& placement,
                                const QStringList& entryComponents)
{
    // Fewer than two components means there is no folder before the file name. Returning here also
    // ensures that removeFirst below has an element to remove.
    if (!placement.keepsEntryFolders || entryComponents.size() < 2) {
        return {};
    }
    QStringList folders = entryComponents.mid(0, entryComponents.size() - 1);
    // Applied to each entry by itself: "Pack/parts/arm.stl" gives "parts", while "Pack/arm.stl"
    // gives an empty text, the placement folder itself.
    if (options.ignoreFirstFolder) {
        folders.removeFirst();
    }
    return folders.join(QLatin1Char('/'));
}

} // namespace brimwell::helper
