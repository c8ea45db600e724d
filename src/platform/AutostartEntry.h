#pragma once

#include <QString>

namespace brimwell {

// The desktop's "start when the user signs in" entry of the application: a
// desktop file in the user's autostart folder (XDG_CONFIG_HOME/autostart).
class AutostartEntry {
public:
    static QString path();
    // Writes the entry that starts `executable`, or removes it; true when the
    // file system now says what was asked.
    static bool apply(bool enabled, const QString& executable);
};

} // namespace brimwell
