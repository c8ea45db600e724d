#pragma once

#include <QString>

namespace brimwell {

// Where the application's own pieces live beside its executable. The build tree
// and an installed tree share one layout:
//   <prefix>/bin/brimwell
//   <prefix>/libexec/brimwell/   helper programs ("helpers")
//   <prefix>/lib/brimwell/       run-time loaded libraries ("frameworks")
//   <prefix>/share/brimwell/     resources
// The prefix is the parent of the running executable's folder.
class ApplicationBundle {
public:
    static QString prefix();
    static QString helpersFolder();
    static QString frameworksFolder();
    static QString resourcesFolder();
    // The path of a named helper program inside the helpers folder (it may not exist).
    static QString helperPath(const QString& name);
};

} // namespace brimwell
