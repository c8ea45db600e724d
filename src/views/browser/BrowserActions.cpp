/*
 * Binds the library actions to the app state. Every member of the set gets a small function that
 * passes its arguments straight on, so the views can start work without calling the controller
 * themselves.
 */
#include "views/browser/BrowserActions.h"

#include "app/state/AppState.h"

namespace brimwell {

// The functions hold a reference to the app state and not a copy, so it must outlive the returned
// set and any copies made of it. A member added to the struct but not set here stays empty, and a
// control that checks for it is then disabled.
BrowserActions BrowserActions::forAppState(AppState& appState)
{
    BrowserActions actions;
    actions.cyclePrintedStatus = [&appState](const ModelItem& model) { appState.cyclePrintedStatus(model); };
    // Takes no model: what it works on is decided by the app state when the action runs, not when
    // it is bound.
    actions.deleteSelectedModels = [&appState] { appState.deleteSelectedModels(); };
    actions.openModelInDefaultApplication = [&appState](const ModelItem& model) {
        appState.openModelInDefaultApplication(model);
    };
    actions.revealModelInFinder = [&appState](const ModelItem& model) { appState.revealModelInFinder(model); };
    actions.previewModel = [&appState](const ModelItem& model) { appState.previewModel(model); };
    actions.createFolder = [&appState](const std::optional<LibraryFolder>& parent) { appState.createFolder(parent); };
    actions.renameFolder = [&appState](const LibraryFolder& folder) { appState.renameFolder(folder); };
    actions.hideFolderFromScans = [&appState](const LibraryFolder& folder) { appState.hideFolderFromScans(folder); };
    actions.deleteFolder = [&appState](const LibraryFolder& folder) { appState.deleteFolder(folder); };
    actions.moveSelectedModels = [&appState](const LibraryFolder& folder) { appState.moveSelectedModels(folder); };
    // Asked anew on each call, so the answer follows the app state's present condition and is not
    // fixed when the set is made.
    actions.canDropOnFolder = [&appState](const LibraryFolder& folder) { return appState.canDropOnFolder(folder); };
    actions.canMoveActionModels = [&appState](const LibraryFolder& folder) {
        return appState.canMoveActionModels(folder);
    };
    actions.handleModelDrop = [&appState](const QMimeData& data, const LibraryFolder& folder) {
        return appState.handleModelDrop(data, folder);
    };
    actions.importFiles = [&appState] { appState.importFiles(); };
    actions.importFolder = [&appState] { appState.importFolder(); };
    actions.importDroppedItems = [&appState](const QMimeData& data) { return appState.importDroppedItems(data); };
    actions.reviewImports = [&appState] { appState.reviewImports(); };
    actions.editMetadata = [&appState](const ModelItem& model) { appState.editMetadata(model); };
    actions.editSelectedMetadata = [&appState] { appState.editSelectedMetadata(); };
    actions.openModel = [&appState](const ModelItem& model) { appState.openModel(model); };
    actions.sendSelectedToSlicer = [&appState] { appState.sendSelectedToSlicer(); };
    actions.openArchive = [&appState](const ModelItem& model) { appState.openArchive(model); };
    actions.showDescription = [&appState](const ModelItem& model) { appState.showDescription(model); };
    actions.editFolderMetadata = [&appState](const LibraryFolder& folder) { appState.editFolderMetadata(folder); };
    return actions;
}

} // namespace brimwell
