/*
 * Splits an import mode into the separate choices a user can change, folds them back into one
 * mode, and works out the figures, texts and size the window shows. fromInitialOptions sets up the
 * fields, the choose methods change them, and selectedMode and result read them without changing
 * anything. The preview functions stand apart from those choices: they go over the entry list
 * once, count, and keep a short sorted extract. No function here touches a widget or keeps data
 * between calls.
 */
#include "views/import/ArchiveImportOptionsState.h"

#include "app/rules/ArchiveImportFiles.h"
#include "platform/Collation.h"

#include <QSet>
#include <QSize>

#include <algorithm>

namespace brimwell {

// The folder handling in `initial` counts only for keepArchiveAndIndexModels, since that mode's
// name does not settle it. Each other mode brings its own, so extractModelsFlat starts at
// currentFolder whatever `initial.folderHandling` holds.
ArchiveImportOptionsState ArchiveImportOptionsState::fromInitialOptions(const ManualArchiveImportOptions& initial,
                                                                        int archiveCount)
{
    ArchiveImportOptionsState state;
    switch (initial.mode) {
    case ManualArchiveImportMode::importArchiveAsSingleModel:
        state.showContainedModels = false;
        state.extractArchiveContents = false;
        state.selectedFolderHandling = ManualArchiveFolderHandling::currentFolder;
        break;
    case ManualArchiveImportMode::extractModelsFlat:
        state.showContainedModels = true;
        state.extractArchiveContents = true;
        state.selectedFolderHandling = ManualArchiveFolderHandling::currentFolder;
        break;
    case ManualArchiveImportMode::extractModelsToArchiveFolder:
        state.showContainedModels = true;
        state.extractArchiveContents = true;
        state.selectedFolderHandling = ManualArchiveFolderHandling::archiveNamedFolder;
        break;
    case ManualArchiveImportMode::extractModelsPreservingFolders:
        state.showContainedModels = true;
        state.extractArchiveContents = true;
        state.selectedFolderHandling = ManualArchiveFolderHandling::preserveArchiveFolders;
        break;
    case ManualArchiveImportMode::keepArchiveAndIndexModels:
        state.showContainedModels = true;
        state.extractArchiveContents = false;
        state.selectedFolderHandling = initial.folderHandling;
        break;
    }
    state.ignoreFirstFolderWhenPreservingFolders = initial.ignoreFirstFolderWhenPreservingFolders;
    state.applyToAll = archiveCount > 1;
    return state;
}

// Clears the later choices too. Going back to contained models afterwards therefore starts from a
// packed archive and the current folder, not from what was chosen before.
void ArchiveImportOptionsState::chooseShowAsOneModel()
{
    showContainedModels = false;
    extractArchiveContents = false;
    selectedFolderHandling = ManualArchiveFolderHandling::currentFolder;
}

// Leaves storage and folder handling as they stand, so a repeated click on this choice loses
// nothing.
void ArchiveImportOptionsState::chooseShowContainedModels()
{
    showContainedModels = true;
}

void ArchiveImportOptionsState::chooseKeepArchivePacked()
{
    showContainedModels = true;
    extractArchiveContents = false;
}

void ArchiveImportOptionsState::chooseExtractSupportedModels()
{
    showContainedModels = true;
    extractArchiveContents = true;
}

void ArchiveImportOptionsState::chooseFolderHandling(ManualArchiveFolderHandling handling)
{
    selectedFolderHandling = handling;
}

// The tests run from the widest choice to the narrowest: extraction counts only when contained
// models are shown, and folder handling changes the mode only when they are also extracted.
ManualArchiveImportMode ArchiveImportOptionsState::selectedMode() const
{
    if (!showContainedModels) {
        return ManualArchiveImportMode::importArchiveAsSingleModel;
    }
    if (!extractArchiveContents) {
        return ManualArchiveImportMode::keepArchiveAndIndexModels;
    }
    switch (selectedFolderHandling) {
    case ManualArchiveFolderHandling::currentFolder:
        return ManualArchiveImportMode::extractModelsFlat;
    case ManualArchiveFolderHandling::archiveNamedFolder:
        return ManualArchiveImportMode::extractModelsToArchiveFolder;
    case ManualArchiveFolderHandling::preserveArchiveFolders:
        return ManualArchiveImportMode::extractModelsPreservingFolders;
    }
    // Reached only by a value outside the three enumerators; it is then treated as a flat
    // extraction.
    return ManualArchiveImportMode::extractModelsFlat;
}

ArchiveImportOptionsResult ArchiveImportOptionsState::result() const
{
    // The folder handling goes along beside the mode because keepArchiveAndIndexModels is the same
    // mode for all three folder choices.
    return ArchiveImportOptionsResult{
        ManualArchiveImportOptions{selectedMode(), ignoreFirstFolderWhenPreservingFolders, selectedFolderHandling},
        applyToAll};
}

QStringList entryFolderPaths(const QString& entryPath)
{
    QString path = entryPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList folders;
    // Starts at one piece and stops before the last, so the last piece never counts as a folder.
    // "c.stl" gives an empty list, and "a/b/" gives only "a", because the empty piece after the
    // slash was skipped.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        folders << pieces.mid(0, i).join(QLatin1Char('/'));
    }
    return folders;
}

ArchiveImportPreviewFigures archiveImportPreviewFigures(const QList<ArchiveEntryItem>& entries)
{
    ArchiveImportPreviewFigures figures;
    QSet<QString> folders;
    QList<ArchiveEntryItem> shown;
    for (const ArchiveEntryItem& entry : entries) {
        const bool nested = hasArchiveNameSuffix(entry.entryPath);
        const bool supported = isImportableArchiveEntry(entry);
        // The two counts are independent: an entry that passes both tests adds to both.
        figures.supportedEntryCount += supported ? 1 : 0;
        figures.nestedArchiveCount += nested ? 1 : 0;
        for (const QString& folder : entryFolderPaths(entry.entryPath)) {
            // Canonically equivalent spellings are one folder.
            folders.insert(folder.normalized(QString::NormalizationForm_C));
        }
        if (supported || nested) {
            shown.append(entry);
        }
    }
    figures.folderCount = folders.size();
    std::stable_sort(shown.begin(), shown.end(), [](const ArchiveEntryItem& a, const ArchiveEntryItem& b) {
        // Supported entries come first; the path decides only within a group, and equal paths keep
        // their order in the archive.
        if (isImportableArchiveEntry(a) != isImportableArchiveEntry(b)) {
            return isImportableArchiveEntry(a);
        }
        return localizedCaseInsensitiveCompare(a.entryPath, b.entryPath) < 0;
    });
    figures.previewEntries = shown.mid(0, 2);
    // Counts against all entries, not only the ones kept for sorting: 10 entries with 2 previewed
    // give 8. An empty preview gives 0, so no remainder is announced under it.
    figures.hiddenEntryCount = figures.previewEntries.isEmpty() ? 0 : entries.size() - figures.previewEntries.size();
    return figures;
}

QString archiveImportSubtitle(const QString& archiveFileName, int archiveCount)
{
    if (archiveCount < 2) {
        return QStringLiteral("Choose how to import %1. Some archives are one model package, while others contain "
                              "several separate models or folders.")
            .arg(archiveFileName);
    }
    return QStringLiteral("This import contains %1 archives. Choose how Brimwell should handle them.").arg(archiveCount);
}

QString archiveImportCountsLine(const ArchiveImportPreviewFigures& figures)
{
    return QStringLiteral("%1 supported model file(s), %2 folder(s), %3 nested archive(s)")
        .arg(figures.supportedEntryCount)
        .arg(figures.folderCount)
        .arg(figures.nestedArchiveCount);
}

QSize archiveImportWindowSize(const std::optional<QSize>& visibleSize, int archiveCount)
{
    const QSize visible = visibleSize.value_or(QSize(960, 600));
    // The screen less 80, held between 720 and 900: 960 gives 880, 1920 gives 900. Height works
    // alike from 480 up to 520, or 540 for several archives, so 1080 gives 520 or 540.
    const int width = std::min(std::max(visible.width() - 80, 720), 900);
    const int height = std::min(std::max(visible.height() - 80, 480), archiveCount < 2 ? 520 : 540);
    return QSize(width, height);
}

} // namespace brimwell
