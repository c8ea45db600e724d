#include "views/DetailsActions.h"

#include "app/AppState.h"

namespace brimwell {

DetailsActions DetailsActions::forAppState(AppState& appState)
{
    Q_UNUSED(appState);
    DetailsActions actions;
    return actions;
}

} // namespace brimwell
