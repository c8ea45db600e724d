/*
 * Binds the details column's callbacks to one AppState. Each callback forwards its arguments to
 * the controller, apart from the description lookup, which calls a free function. The coroutine
 * callbacks hand the controller's task back to the caller, while the others return once the call
 * is made.
 */
#include "views/details/DetailsActions.h"

#include "app/rules/MetadataEditing.h"
#include "app/state/AppState.h"

namespace brimwell {

DetailsActions DetailsActions::forAppState(AppState& appState)
{
    DetailsActions actions;
    // The callbacks copy this pointer, not the state, so the AppState must outlive the returned
    // struct and its copies.
    AppState* state = &appState;
    actions.openModelInDefaultApplication = [state](const ModelItem& model) {
        state->openModelInDefaultApplication(model);
    };
    actions.previewModel = [state](const ModelItem& model) { state->previewModel(model); };
    actions.showRelatedFiles = [state](const ModelItem& model) { state->showRelatedFiles(model); };
    // The records come in by value and are moved on, so the callback holds no reference to the
    // caller's objects.
    actions.materializeRelatedFile = [state](RelatedFileItem file, RelatedFilesSheet sheet, bool defaultApplication) {
        return state->materializeRelatedFile(std::move(file), std::move(sheet), defaultApplication);
    };
    actions.openRelatedFile = [state](RelatedFileItem file, RelatedFilesSheet sheet) {
        return state->openRelatedFile(std::move(file), std::move(sheet));
    };
    actions.openModel = [state](const ModelItem& model) { state->openModel(model); };
    actions.showDescription = [state](const ModelItem& model) { state->showDescription(model); };
    // The namespace is spelled out because the plain name would find the struct's own member of
    // that name instead of the free function.
    actions.displayDescription = [](const ModelItem& model) { return brimwell::displayDescription(model); };
    actions.loadArchiveContents = [state](ModelItem model) { return state->loadArchiveContents(std::move(model)); };
    actions.openArchiveEntry = [state](ArchiveEntryItem entry, ArchiveContentsSheet sheet) {
        return state->openArchiveEntry(std::move(entry), std::move(sheet));
    };
    actions.previewArchiveSheetEntry = [state](ArchiveEntryItem entry, ArchiveContentsSheet sheet) {
        return state->previewArchiveSheetEntry(std::move(entry), std::move(sheet));
    };
    actions.sendArchiveEntryToSlicer = [state](const ArchiveEntryItem& entry, const ArchiveContentsSheet& sheet) {
        state->sendArchiveEntryToSlicer(entry, sheet);
    };
    return actions;
}

} // namespace brimwell
