/*
 * Binds the detail view's actions to the controller through a captured pointer, so the controller
 * must outlive every copy of the returned struct.
 */
#include "views/DetailsActions.h"

#include "app/AppState.h"

namespace brimwell {

DetailsActions DetailsActions::forAppState(AppState& appState)
{
    DetailsActions actions;
    AppState* state = &appState;
    actions.openModelInDefaultApplication = [state](const ModelItem& model) {
        state->openModelInDefaultApplication(model);
    };
    actions.previewModel = [state](const ModelItem& model) { state->previewModel(model); };
    actions.showRelatedFiles = [state](const ModelItem& model) { state->showRelatedFiles(model); };
    // The file and sheet arrive by value and are moved on, so the lambda's own copies are used up
    // by the call. Unlike the model actions above, this one and the next hand the controller's
    // result back to the caller.
    actions.materializeRelatedFile = [state](RelatedFileItem file, RelatedFilesSheet sheet, bool defaultApplication) {
        return state->materializeRelatedFile(std::move(file), std::move(sheet), defaultApplication);
    };
    actions.openRelatedFile = [state](RelatedFileItem file, RelatedFilesSheet sheet) {
        return state->openRelatedFile(std::move(file), std::move(sheet));
    };
    return actions;
}

} // namespace brimwell
