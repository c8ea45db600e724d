#pragma once

#include "services/library/AppSettings.h"
#include "services/local/AnonymousFeedbackReporterService.h"

#include <QString>

class QWidget;

namespace brimwell {

class AppState;
class LiveControls;

// The Support section's form: it lives as long as the options panel.
struct SupportForm {
    AnonymousFeedbackKind feedbackKind = AnonymousFeedbackKind::bug;
    QString feedbackTitle;
    QString feedbackMessage;
    bool includeAnonymousDiagnostics = true;
};

// The content of each options section. Every control reads its value through
// `live` when the panel redraws and writes the settings or calls the
// controller when the user changes it.
namespace OptionsSections {

QWidget* app(AppState& appState, LiveControls& live);
QWidget* library(AppState& appState, LiveControls& live);
QWidget* actions(AppState& appState, LiveControls& live);
QWidget* viewer(AppState& appState, LiveControls& live);
QWidget* connections(AppState& appState, LiveControls& live);
QWidget* support(AppState& appState, SupportForm& form, LiveControls& live);

// "Discover server" and "Test server" side by side: a spinner replaces the
// label of the one whose work runs, and both wait while either runs.
QWidget* serverButtons(AppState& appState, LiveControls& live);
// "Detect installed software": starts the search for programs and spins
// while it runs.
QWidget* detectProgramsButton(AppState& appState, LiveControls& live);

// Removes every entry equal to `entry` from the excluded folders, saves and
// starts nothing else.
void removeExcludedFolder(AppState& appState, const QString& entry);
// Empties a program slot's path and bookmark and saves.
void clearProgramSlot(AppState& appState, AppSettings::ProgramSlot slot);

} // namespace OptionsSections

} // namespace brimwell
