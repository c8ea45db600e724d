#pragma once

#include "app/state/ArchiveImportPreview.h"
#include "services/corehelper/ArchiveEntryItem.h"
#include "services/corehelper/ManualArchiveImportOptions.h"

#include <QList>
#include <QString>

namespace brimwell {

// The choices of the "Import Archive" window, as its rows and checkboxes
// change them, and the answer they make.
struct ArchiveImportOptionsState {
    // "Library view": false keeps the archive as one library item.
    bool showContainedModels = false;
    // "Storage": false keeps the archive packed.
    bool extractArchiveContents = false;
    ManualArchiveFolderHandling selectedFolderHandling = ManualArchiveFolderHandling::currentFolder;
    bool ignoreFirstFolderWhenPreservingFolders = false;
    bool applyToAll = false;

    // The state a window starts in for `initial`; apply-to-all starts ticked
    // when the run offers several archives.
    static ArchiveImportOptionsState fromInitialOptions(const ManualArchiveImportOptions& initial, int archiveCount);

    // The rows' actions.
    void chooseShowAsOneModel();
    void chooseShowContainedModels();
    void chooseKeepArchivePacked();
    void chooseExtractSupportedModels();
    void chooseFolderHandling(ManualArchiveFolderHandling handling);

    // The mode the choices stand for.
    ManualArchiveImportMode selectedMode() const;
    // What "Import" hands back: the mode, both flags and the folder handling as they stand.
    ArchiveImportOptionsResult result() const;

    bool operator==(const ArchiveImportOptionsState&) const = default;
};

// What the window's preview card shows of an archive.
struct ArchiveImportPreviewFigures {
    qsizetype supportedEntryCount = 0;
    qsizetype nestedArchiveCount = 0;
    // Distinct folders over every entry.
    qsizetype folderCount = 0;
    // At most two entries: supported ones first, then by path ignoring case.
    QList<ArchiveEntryItem> previewEntries;
    // The entries left out of the list, supported or not.
    qsizetype hiddenEntryCount = 0;
};
ArchiveImportPreviewFigures archiveImportPreviewFigures(const QList<ArchiveEntryItem>& entries);

// The folders an entry path lies in: "a/b/c.stl" and "a\b\c.stl" give "a" and "a/b".
QStringList entryFolderPaths(const QString& entryPath);

// The texts of the window.
QString archiveImportSubtitle(const QString& archiveFileName, int archiveCount);
QString archiveImportCountsLine(const ArchiveImportPreviewFigures& figures);

// The "Import Archive" window's content size for the main screen's visible
// size (none: no screen, which counts as 960 by 600).
QSize archiveImportWindowSize(const std::optional<QSize>& visibleSize, int archiveCount);

} // namespace brimwell
