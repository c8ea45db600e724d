#pragma once

#include <QString>

namespace brimwell::helper {

// How the helper stores two metadata values, by the same rules the
// application reads them with (the helper links none of the application's
// libraries): a project type is "FDM", "Resin", "CNC" or nothing (empty);
// a preview up axis is "Y" (for y, yup, y-up, y_up in any case) or "Z".
QString storedProjectType(const QString& text);
QString storedPreviewUpAxis(const QString& text);

} // namespace brimwell::helper
