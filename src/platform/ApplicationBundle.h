#pragma once

#include <QString>

namespace brimwell {

// Where the application's own pieces live beside its executable, and which
// version they are. The build tree and an installed tree share one layout
// (the GNU install folders; these are the defaults):
//   <prefix>/bin/brimwell
//   <prefix>/libexec/brimwell/   helper programs ("helpers")
//   <prefix>/lib/brimwell/       run-time loaded libraries
//   <prefix>/share/brimwell/     resources
// The prefix is the folder above the running executable's folder.
class ApplicationBundle {
public:
    static QString prefix();
    static QString helpersFolder();
    static QString librariesFolder();
    static QString resourcesFolder();
    // The path of a named helper program inside the helpers folder (it may not exist).
    static QString helperPath(const QString& name);

    // The version people see ("0.1.0") and the build number made from it.
    static QString version();
    static QString buildNumber();
};

} // namespace brimwell
