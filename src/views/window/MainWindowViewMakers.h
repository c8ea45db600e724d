#pragma once

#include "app/state/PresentationStates.h"

#include <functional>

class QWidget;

namespace brimwell {

class AppState;

// The views that the main window places in its layers and sheets but that
// live in files of their own: the details column, the two metadata editors,
// the options panel, the onboarding pages and the contents of the three
// sheets. Each maker builds its view for the given parent; a maker that is not
// set leaves its layer empty. Tests put views of their own in.
//
// A sheet's view closes its sheet by closing its window (or by clearing its
// property on the controller).
struct MainWindowViewMakers {
    using Maker = std::function<QWidget*(QWidget* parent)>;
    template <typename State>
    using StateMaker = std::function<QWidget*(const State& state, QWidget* parent)>;

    Maker detailsPanel;
    StateMaker<MetadataEditorState> metadataEditor;
    StateMaker<BatchMetadataEditorState> batchMetadataEditor;
    Maker optionsPanel;
    Maker onboarding;
    StateMaker<ArchiveContentsSheet> archiveContents;
    StateMaker<RelatedFilesSheet> relatedFiles;
    StateMaker<DetectedMacProgramsSheet> detectedPrograms;

    // The application's own views, each built with the controller.
    static MainWindowViewMakers forAppState(AppState& appState);
};

} // namespace brimwell
