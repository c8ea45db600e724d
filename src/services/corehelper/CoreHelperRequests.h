#pragma once

#include <QString>

namespace brimwell {

class AppSettings;

// The request of the single-model metadata save. Every field is always sent.
struct CoreHelperMetadataUpdate {
    QString id;
    QString title;
    QString author;
    QString authorUrl;
    QString folder;
    QString sourceUrl;
    QString summary;
    // None leaves the stored description as it is, byte for byte.
    std::optional<QString> description;
    QString tags;
    QString projectType;
    QString printSettings;

    bool operator==(const CoreHelperMetadataUpdate&) const = default;
};

// The page metadata of a browser upload, written to the imported model.
struct CoreHelperImportedMetadataUpdate {
    QString relativePath;
    QString title;
    QString author;
    QString authorUrl;
    QString sourceUrl;
    QString sourceSite;
    QString summary;
    QString description;
    QString tags;
    QString printSettings;
    QString packageInfo;

    bool operator==(const CoreHelperImportedMetadataUpdate&) const = default;
};

// The settings that some command lines carry, read by the caller from the
// application's settings at the moment the command is built.
struct CoreHelperSettings {
    // The application's support folder (holds Settings/ and Cache/).
    QString applicationSupportFolder;
    QString stepPreviewQuality = QStringLiteral("High");
    QString thumbnailRenderQuality = QStringLiteral("Balanced");
    QString previewDefaultUpAxis = QStringLiteral("Z");
    bool generateThumbnailOnImport = true;
    QString previewModelColor = QStringLiteral("Blue");
    QString previewBackground = QStringLiteral("DarkBlue");
    QString previewMeasurementUnits = QStringLiteral("Millimeters");
    bool previewRandomBodyColors = false;

    // The values of the application's settings now, and its support folder.
    static CoreHelperSettings current(const AppSettings& appSettings);

    // <support folder>/Cache/PreviewScenes: named for the helper, never created here.
    QString previewSceneCacheFolder() const;

    bool operator==(const CoreHelperSettings&) const = default;
};

} // namespace brimwell
