#include "views/BrowserActions.h"

#include "app/AppState.h"

namespace brimwell {

BrowserActions BrowserActions::forAppState(AppState& appState)
{
    Q_UNUSED(appState);
    BrowserActions actions;
    return actions;
}

} // namespace brimwell
