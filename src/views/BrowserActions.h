#pragma once

#include "services/library/LibraryRecords.h"

#include <functional>

namespace brimwell {

class AppState;

// The library actions that the browser's tiles and controls start. Each is a
// call on the controller; an action that is not set is offered disabled.
// Tests replace them with recorders.
struct BrowserActions {
    using ModelAction = std::function<void(const ModelItem&)>;
    using Action = std::function<void()>;

    ModelAction editMetadata;
    ModelAction openModelInDefaultApplication;
    ModelAction revealModelInFinder;
    ModelAction openModel;
    ModelAction cyclePrintedStatus;
    Action editSelectedMetadata;
    Action deleteSelectedModels;
    Action sendSelectedToSlicer;
    Action reviewImports;
    Action importFiles;
    Action importFolder;

    // The controller's actions, as far as it has them.
    static BrowserActions forAppState(AppState& appState);
};

} // namespace brimwell
