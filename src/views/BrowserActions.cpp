/*
 * Binds browser actions to the controller through lambdas that hold it by reference, so the
 * controller must outlive every copy of the returned struct.
 */
#include "views/BrowserActions.h"

#include "app/AppState.h"

namespace brimwell {

BrowserActions BrowserActions::forAppState(AppState& appState)
{
    // Members not assigned below stay empty functions; calling one throws std::bad_function_call,
    // so callers test an action before starting it.
    BrowserActions actions;
    actions.cyclePrintedStatus = [&appState](const ModelItem& model) { appState.cyclePrintedStatus(model); };
    actions.deleteSelectedModels = [&appState] { appState.deleteSelectedModels(); };
    actions.openModelInDefaultApplication = [&appState](const ModelItem& model) {
        appState.openModelInDefaultApplication(model);
    };
    actions.revealModelInFinder = [&appState](const ModelItem& model) { appState.revealModelInFinder(model); };
    return actions;
}

} // namespace brimwell
