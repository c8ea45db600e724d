#include "CoreHelperRequests.h"

#include <QDir>

namespace brimwell {

QString CoreHelperSettings::previewSceneCacheFolder() const
{
    return QDir(applicationSupportFolder).filePath(QStringLiteral("Cache/PreviewScenes"));
}

} // namespace brimwell
