#pragma once

#include "services/library/LibraryRecords.h"

#include <functional>
#include <optional>

class QMimeData;

namespace brimwell {

class AppState;

// The library actions that the browser's tiles and controls, the sidebar's
// folder rows, the main window's file drop and the menu bar start. Each is a
// call on the controller; an action that is not set is offered disabled (a
// folder test that is not set answers false). Tests replace them with recorders.
struct BrowserActions {
    using ModelAction = std::function<void(const ModelItem&)>;
    using Action = std::function<void()>;
    using FolderAction = std::function<void(const LibraryFolder&)>;
    using FolderTest = std::function<bool(const LibraryFolder&)>;

    ModelAction editMetadata;
    ModelAction openModelInDefaultApplication;
    ModelAction revealModelInFinder;
    ModelAction openModel;
    ModelAction cyclePrintedStatus;
    ModelAction previewModel;
    ModelAction openArchive;
    ModelAction showDescription;
    Action editSelectedMetadata;
    Action deleteSelectedModels;
    Action sendSelectedToSlicer;
    Action reviewImports;
    Action importFiles;
    Action importFolder;

    // Files dropped on the main window: whether the drop is taken.
    std::function<bool(const QMimeData&)> importDroppedItems;

    // Folder actions of the sidebar rows. A parent of none creates a top-level folder.
    std::function<void(const std::optional<LibraryFolder>&)> createFolder;
    FolderAction renameFolder;
    FolderAction hideFolderFromScans;
    FolderAction deleteFolder;
    FolderAction editFolderMetadata;
    FolderAction moveSelectedModels;
    // Whether the folder offers its editing entries, and "Move Selected Here".
    FolderTest canDropOnFolder;
    FolderTest canMoveActionModels;
    // Model ids dropped on a folder row: whether the drop is taken.
    std::function<bool(const QMimeData&, const LibraryFolder&)> handleModelDrop;

    // The controller's actions, as far as it has them.
    static BrowserActions forAppState(AppState& appState);
};

} // namespace brimwell
