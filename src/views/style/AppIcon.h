#pragma once

#include <QString>

namespace brimwell {

// The file of the application icon, when the application ships one (the
// window icon, the sidebar header and the first-run guide draw it).
QString appIconPath();

} // namespace brimwell
