/*
 * Appends a fixed relative path to the bundle's resources folder, without touching the disk.
 */
#include "views/style/AppIcon.h"

#include "platform/ApplicationBundle.h"

namespace brimwell {

QString appIconPath()
{
    return ApplicationBundle::resourcesFolder() + QStringLiteral("/icons/BrimwellAppIcon.svg");
}

} // namespace brimwell
