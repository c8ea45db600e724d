#pragma once

#include <QString>

namespace brimwell::helper {

// <support folder>/Cache/<name>: where the helper puts files it makes for the
// application to open (extracted archive entries, related files, preview
// pages). The support folder is the application's: <XDG data home>/Brimwell.
// The folder is created; throws HelperError when it cannot be.
QString helperCacheFolder(const QString& name);

} // namespace brimwell::helper
