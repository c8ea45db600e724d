#include "views/MainWindowViews.h"

#include "app/AppState.h"

namespace brimwell {

// The one place where each view of the main window's layers and sheets is
// built. A view that is not built yet leaves its layer empty.
MainWindowViews MainWindowViews::forAppState(AppState& appState)
{
    Q_UNUSED(appState);
    MainWindowViews views;
    // Each view is set here once it exists, for example:
    //   views.detailsPanel = [&appState](QWidget* parent) { return new DetailsPanelView(appState, parent); };
    return views;
}

} // namespace brimwell
