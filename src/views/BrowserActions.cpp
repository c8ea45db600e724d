#include "views/BrowserActions.h"

#include "app/AppState.h"

namespace brimwell {

BrowserActions BrowserActions::forAppState(AppState& appState)
{
    BrowserActions actions;
    actions.cyclePrintedStatus = [&appState](const ModelItem& model) { appState.cyclePrintedStatus(model); };
    actions.deleteSelectedModels = [&appState] { appState.deleteSelectedModels(); };
    return actions;
}

} // namespace brimwell
