#pragma once

#include <QJsonObject>
#include <QString>

namespace brimwell::bench {

// Writes the settings file of a returning user under `dataHome` (the XDG data
// folder): onboarding done, `libraryRoot` chosen, no scan at every start, and
// whatever `more` adds or overrides.
void writeReturningUserSettings(const QString& dataHome, const QString& libraryRoot, const QJsonObject& more = {});

} // namespace brimwell::bench
