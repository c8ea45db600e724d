#pragma once

#include <QString>

namespace brimwell {

class AppState;
class BrimwellMainWindow;

// Saves every options section, every onboarding page and the detected
// programs sheet as the main window shows them, into `folder`.
bool saveOptionsScreenshots(AppState& state, BrimwellMainWindow* window, const QString& folder);

} // namespace brimwell
