/*
 * Takes a snapshot of the application's settings for building helper commands, and derives the
 * preview cache path from it.
 */
#include "CoreHelperRequests.h"

#include "services/library/AppSettings.h"

#include <QDir>

namespace brimwell {

// Assigns every field, so the defaults in the struct do not show through; a newly added field
// keeps its default until it is read here as well.
CoreHelperSettings CoreHelperSettings::current(const AppSettings& appSettings)
{
    CoreHelperSettings settings;
    settings.applicationSupportFolder = AppSettings::applicationSupportFolderURL().toLocalFile();
    settings.stepPreviewQuality = appSettings.stepPreviewQuality();
    settings.thumbnailRenderQuality = appSettings.thumbnailRenderQuality();
    settings.previewDefaultUpAxis = appSettings.previewDefaultUpAxis();
    settings.generateThumbnailOnImport = appSettings.generateThumbnailOnImport();
    settings.previewModelColor = appSettings.previewModelColor();
    settings.previewBackground = appSettings.previewBackground();
    settings.previewMeasurementUnits = appSettings.previewMeasurementUnits();
    settings.previewRandomBodyColors = appSettings.previewRandomBodyColors();
    return settings;
}

QString CoreHelperSettings::previewSceneCacheFolder() const
{
    // Joins paths without touching the disk: "/a/b" gives "/a/b/Cache/PreviewScenes".
    return QDir(applicationSupportFolder).filePath(QStringLiteral("Cache/PreviewScenes"));
}

} // namespace brimwell
