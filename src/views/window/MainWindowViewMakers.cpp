/*
 * Fills in the set of factories through which the main window gets its details, editor, options,
 * onboarding and sheet views. No view is built here: each lambda runs later, when it is called
 * with a parent, and makes a new view on every call. The makers hold the application state by
 * reference, so it must outlive the set and its copies.
 */
#include "views/window/MainWindowViewMakers.h"

#include "app/state/AppState.h"
#include "views/details/ArchiveContentsView.h"
#include "views/details/DetailsPanelView.h"
#include "views/details/RelatedFilesView.h"
#include "views/editors/BatchMetadataPanelView.h"
#include "views/editors/MetadataEditorPanelView.h"
#include "views/onboarding/OnboardingView.h"
#include "views/options/DetectedProgramsView.h"
#include "views/options/OptionsPanelView.h"

namespace brimwell {

// The one place where each view of the main window's layers and sheets is
// built. A view that is not built yet leaves its layer empty.
MainWindowViewMakers MainWindowViewMakers::forAppState(AppState& appState)
{
    MainWindowViewMakers views;
    views.detailsPanel = [&appState](QWidget* parent) { return new DetailsPanelView(appState, parent); };
    // A maker for a sheet or an editor also takes the state to present. It arrives by reference
    // with each call, so the maker itself keeps nothing of it between calls.
    views.archiveContents = [&appState](const ArchiveContentsSheet& sheet, QWidget* parent) {
        return new ArchiveContentsView(appState, sheet, parent);
    };
    views.relatedFiles = [&appState](const RelatedFilesSheet& sheet, QWidget* parent) {
        return new RelatedFilesView(appState, sheet, parent);
    };
    views.optionsPanel = [&appState](QWidget* parent) { return new OptionsPanelView(appState, parent); };
    views.onboarding = [&appState](QWidget* parent) { return new OnboardingView(appState, parent); };
    views.detectedPrograms = [&appState](const DetectedMacProgramsSheet& sheet, QWidget* parent) {
        return new DetectedProgramsView(appState, sheet, parent);
    };
    views.metadataEditor = [&appState](const MetadataEditorState& state, QWidget* parent) {
        return new MetadataEditorPanelView(appState, state, parent);
    };
    views.batchMetadataEditor = [&appState](const BatchMetadataEditorState& state, QWidget* parent) {
        return new BatchMetadataPanelView(appState, state, parent);
    };
    return views;
}

} // namespace brimwell
