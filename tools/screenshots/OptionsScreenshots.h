#pragma once

#include <QString>

namespace brimwell {

class AppState;

// Saves every options section, every onboarding page and the detected
// programs sheet, each over the window's background, into `folder`.
bool saveOptionsScreenshots(AppState& state, const QString& folder);

} // namespace brimwell
