#pragma once

#include "platform/Collation.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace brimwell {

// What the settings file holds: one optional value per key. A key that is
// absent from the file, or null, has no value here.
struct SettingsData {
    std::optional<QString> libraryFolderPath;
    std::optional<bool> scanOnStartup;
    std::optional<bool> startWithMacOS;
    std::optional<QString> slicerPath;
    std::optional<QString> resinProgramPath;
    std::optional<QString> cncProgramPath;
    std::optional<QByteArray> libraryBookmarkData;
    std::optional<QByteArray> slicerBookmarkData;
    std::optional<QByteArray> resinProgramBookmarkData;
    std::optional<QByteArray> cncProgramBookmarkData;
    std::optional<QString> orcaSlicerOutputFolderPath;
    std::optional<QByteArray> orcaSlicerOutputBookmarkData;
    std::optional<QString> prusaSlicerOutputFolderPath;
    std::optional<QByteArray> prusaSlicerOutputBookmarkData;
    std::optional<QString> bambuStudioOutputFolderPath;
    std::optional<QByteArray> bambuStudioOutputBookmarkData;
    std::optional<QString> defaultSlicerMode;
    std::optional<QString> appLanguage;
    std::optional<QString> modelBrowserView;
    std::optional<QString> modelBrowserSort;
    std::optional<bool> watchLibraryFolder;
    std::optional<QStringList> watchFolderPaths;
    std::optional<QMap<QString, QByteArray>> watchFolderBookmarkDataByPath;
    std::optional<bool> importLooseFilesToSelectedFolder;
    std::optional<bool> generateThumbnailOnImport;
    std::optional<QString> thumbnailRenderQuality;
    std::optional<bool> sendZipFilesDirectlyToSlicer;
    std::optional<bool> trackSlicerResults;
    std::optional<QString> manualArchiveImportMode;
    std::optional<QString> manualArchiveFolderHandling;
    std::optional<bool> manualArchiveImportIgnoreFirstFolder;
    std::optional<bool> hasSeenConnectorReviewFolderPrompt;
    std::optional<QString> stepPreviewQuality;
    std::optional<QString> previewDefaultUpAxis;
    std::optional<QString> previewBackground;
    std::optional<QString> previewModelColor;
    std::optional<bool> previewRandomBodyColors;
    std::optional<bool> showPrintedStatusMarkers;
    std::optional<QString> previewMeasurementUnits;
    std::optional<bool> useRemoteLibrary;
    std::optional<QString> remoteServerUrl;
    std::optional<QString> remoteServerToken;
    // The address the PIN was saved for: it is sent to that server alone.
    std::optional<QString> remoteServerTokenServer;
    // Where anonymous feedback goes; empty until the deployment sets them.
    std::optional<QString> feedbackServiceUrl;
    std::optional<QString> feedbackProjectId;
    std::optional<QString> feedbackApiKey;
    std::optional<bool> requireCompanionPairing;
    std::optional<bool> diagnosticMode;
    std::optional<QStringList> excludedLibraryFolders;
    std::optional<QStringList> collapsedFolderIDs;
    std::optional<QStringList> favouriteModelKeys;
    std::optional<bool> hasCompletedOnboarding;
    std::optional<double> mainWindowWidth;
    std::optional<double> mainWindowHeight;
    std::optional<double> mainWindowX;
    std::optional<double> mainWindowY;
    std::optional<double> previewWindowWidth;
    std::optional<double> previewWindowHeight;
    std::optional<double> previewWindowX;
    std::optional<double> previewWindowY;
    std::optional<double> imageWindowWidth;
    std::optional<double> imageWindowHeight;
    std::optional<double> imageWindowX;
    std::optional<double> imageWindowY;
    std::optional<double> descriptionWindowWidth;
    std::optional<double> descriptionWindowHeight;
    std::optional<double> descriptionWindowX;
    std::optional<double> descriptionWindowY;

    bool operator==(const SettingsData&) const = default;
};

// The support folder: <XDG data home>/Brimwell (else ~/.local/share/Brimwell),
// worked out at each call.
QString applicationSupportFolderPath();
QUrl applicationSupportFolderURL();
// <support folder>/Settings/settings.json
QString settingsFilePath();

// "Brimwell" in the user's Documents folder (else ~/Documents/Brimwell).
QString defaultLibraryFolderPath();

// Creates "Settings", "Cache" and "Logs" in the support folder. A folder that
// cannot be made is reported on the console; the others are still attempted.
void createSupportFolders();

// Reads the settings file. A missing file gives the empty record. A file that
// cannot be read or decoded is reported on the console and moved aside to
// "settings.json.unreadable-<UTC time>" so that the defaults written next do
// not replace it; then the empty record is given.
struct SettingsLoadResult {
    SettingsData data;
    // True when an unreadable file is still in place (it could not be moved
    // aside); the caller must then not write the defaults over it.
    bool unreadableFileInPlace = false;
};
SettingsLoadResult loadSettings();

// Reads and decodes the settings file for a program that only looks at it
// (the Core helper): nothing is reported or moved; none when the file is
// absent or cannot be read or decoded.
std::optional<SettingsData> readSettingsFile();

// Decodes the file's text; throws JsonDecodeError on malformed JSON, a value of
// the wrong type or bad base64. Unknown keys are ignored.
SettingsData decodeSettings(const QByteArray& text);
// Pretty-printed JSON with sorted keys; values without a value are left out.
QByteArray encodeSettings(const SettingsData& data);

// The values held after reading `read`: every absent key takes its default,
// and the slicer mode and preview up axis are normalised.
SettingsData heldSettings(const SettingsData& read);
// What is written for the held values `held`: allowed-value checks, trimming,
// list normalisation and the rules that leave keys out.
SettingsData writtenSettings(const SettingsData& held);

// Writes the record atomically (a temporary file renamed over the old one)
// with mode 0600, creating the support folders first. A failure is reported on
// the console and false is given.
bool writeSettingsFile(const SettingsData& data);

// Trims, drops empty elements, removes exact duplicates and sorts by the
// locale-aware case-insensitive comparison.
QStringList normalizedStringList(const QStringList& list);

// Number of settings files written by this process (for tests).
int settingsFileWriteCount();

} // namespace brimwell
