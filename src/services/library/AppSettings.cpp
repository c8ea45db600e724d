/*
 * Keeps the application's settings in memory and mirrors them to the settings file. The
 * constructor loads the file, completes it through heldSettings() and copies the result into the
 * members. From then on a setter stores its value, emits a signal and calls saveSettings(), which
 * gathers a full SettingsData in heldValues() and writes all of it. The flags m_isLoading and
 * m_isBatchingSettingsUpdate hold that write back. The remote server token is stored with the
 * address it was entered for, and remoteServerToken() hands it out only while the current address
 * has the same origin.
 */
#include "AppSettings.h"

#include "services/library/RemoteServerAddress.h"
#include "services/library/SettingsFile.h"

#include <QDir>

#include <algorithm>

namespace brimwell {

// Assigns the members directly instead of calling the setters, which would emit a signal and ask
// for a save per field. A new setting needs a line here and one in heldValues(); without the
// second, the next save would leave its value out.
AppSettings::AppSettings(QObject* parent)
    : QObject(parent)
{
    // Loading: the values below are taken as read (after the defaults and the
    // two reading normalisations) and neither signal nor save.
    createSupportFolders();
    // Kept until the end of the constructor, because its unreadableFileInPlace decides whether the
    // file may be written.
    const SettingsLoadResult loaded = loadSettings();
    const SettingsData held = heldSettings(loaded.data);
    // The fields read with * rely on heldSettings() having filled them in; dereferencing an empty
    // optional is undefined behaviour. A setting added in this style needs a default there.
    m_libraryFolderPath = *held.libraryFolderPath;
    m_scanOnStartup = *held.scanOnStartup;
    m_startWithMacOS = *held.startWithMacOS;
    m_slicerPath = *held.slicerPath;
    m_resinProgramPath = *held.resinProgramPath;
    m_cncProgramPath = *held.cncProgramPath;
    // Bookmark data is copied without *, so a bookmark that is absent in the file stays absent
    // instead of becoming an empty value.
    m_libraryBookmarkData = held.libraryBookmarkData;
    m_slicerBookmarkData = held.slicerBookmarkData;
    m_resinProgramBookmarkData = held.resinProgramBookmarkData;
    m_cncProgramBookmarkData = held.cncProgramBookmarkData;
    m_orcaSlicerOutputFolderPath = *held.orcaSlicerOutputFolderPath;
    m_orcaSlicerOutputBookmarkData = held.orcaSlicerOutputBookmarkData;
    m_prusaSlicerOutputFolderPath = *held.prusaSlicerOutputFolderPath;
    m_prusaSlicerOutputBookmarkData = held.prusaSlicerOutputBookmarkData;
    m_bambuStudioOutputFolderPath = *held.bambuStudioOutputFolderPath;
    m_bambuStudioOutputBookmarkData = held.bambuStudioOutputBookmarkData;
    m_defaultSlicerMode = *held.defaultSlicerMode;
    m_appLanguage = *held.appLanguage;
    m_modelBrowserView = *held.modelBrowserView;
    m_modelBrowserSort = *held.modelBrowserSort;
    m_watchLibraryFolder = *held.watchLibraryFolder;
    m_watchFolderPaths = *held.watchFolderPaths;
    m_watchFolderBookmarkDataByPath = *held.watchFolderBookmarkDataByPath;
    m_importLooseFilesToSelectedFolder = *held.importLooseFilesToSelectedFolder;
    m_generateThumbnailOnImport = *held.generateThumbnailOnImport;
    m_thumbnailRenderQuality = *held.thumbnailRenderQuality;
    m_sendZipFilesDirectlyToSlicer = *held.sendZipFilesDirectlyToSlicer;
    m_trackSlicerResults = *held.trackSlicerResults;
    m_manualArchiveImportMode = *held.manualArchiveImportMode;
    m_manualArchiveFolderHandling = *held.manualArchiveFolderHandling;
    m_manualArchiveImportIgnoreFirstFolder = *held.manualArchiveImportIgnoreFirstFolder;
    m_hasSeenConnectorReviewFolderPrompt = *held.hasSeenConnectorReviewFolderPrompt;
    m_stepPreviewQuality = *held.stepPreviewQuality;
    m_previewDefaultUpAxis = *held.previewDefaultUpAxis;
    m_previewBackground = *held.previewBackground;
    m_previewModelColor = *held.previewModelColor;
    m_previewRandomBodyColors = *held.previewRandomBodyColors;
    m_showPrintedStatusMarkers = *held.showPrintedStatusMarkers;
    m_previewMeasurementUnits = *held.previewMeasurementUnits;
    m_useRemoteLibrary = *held.useRemoteLibrary;
    m_remoteServerUrl = *held.remoteServerUrl;
    m_remoteServerToken = *held.remoteServerToken;
    m_remoteServerTokenServer = *held.remoteServerTokenServer;
    m_feedbackServiceUrl = *held.feedbackServiceUrl;
    m_feedbackProjectId = *held.feedbackProjectId;
    m_feedbackApiKey = *held.feedbackApiKey;
    m_requireCompanionPairing = *held.requireCompanionPairing;
    m_diagnosticMode = *held.diagnosticMode;
    m_excludedLibraryFolders = *held.excludedLibraryFolders;
    m_collapsedFolderIDs = *held.collapsedFolderIDs;
    m_favouriteModelKeys = *held.favouriteModelKeys;
    m_hasCompletedOnboarding = *held.hasCompletedOnboarding;
    // Window sizes and positions also stay optional: no value means that none was stored, which
    // differs from a stored 0.
    m_mainWindowWidth = held.mainWindowWidth;
    m_mainWindowHeight = held.mainWindowHeight;
    m_mainWindowX = held.mainWindowX;
    m_mainWindowY = held.mainWindowY;
    m_previewWindowWidth = held.previewWindowWidth;
    m_previewWindowHeight = held.previewWindowHeight;
    m_previewWindowX = held.previewWindowX;
    m_previewWindowY = held.previewWindowY;
    m_imageWindowWidth = held.imageWindowWidth;
    m_imageWindowHeight = held.imageWindowHeight;
    m_imageWindowX = held.imageWindowX;
    m_imageWindowY = held.imageWindowY;
    m_descriptionWindowWidth = held.descriptionWindowWidth;
    m_descriptionWindowHeight = held.descriptionWindowHeight;
    m_descriptionWindowX = held.descriptionWindowX;
    m_descriptionWindowY = held.descriptionWindowY;
    // Has to be cleared before the save below, which would otherwise return without writing.
    m_isLoading = false;
    // Writing once normalises the file and creates it when it was missing. An
    // unreadable file that could not be moved aside is not replaced by defaults.
    if (!loaded.unreadableFileInPlace) {
        saveSettings();
    }
}

AppSettings::~AppSettings() = default;

// The reverse of the constructor's copying: a complete snapshot of the members. The save writes
// this snapshot as a whole, so a field forgotten here is missing from the data handed to the
// writer, whichever setter caused the save.
SettingsData AppSettings::heldValues() const
{
    SettingsData data;
    data.libraryFolderPath = m_libraryFolderPath;
    data.scanOnStartup = m_scanOnStartup;
    data.startWithMacOS = m_startWithMacOS;
    data.slicerPath = m_slicerPath;
    data.resinProgramPath = m_resinProgramPath;
    data.cncProgramPath = m_cncProgramPath;
    // Bookmarks are carried along from the load, so that saving some unrelated setting does not
    // drop them from the file.
    data.libraryBookmarkData = m_libraryBookmarkData;
    data.slicerBookmarkData = m_slicerBookmarkData;
    data.resinProgramBookmarkData = m_resinProgramBookmarkData;
    data.cncProgramBookmarkData = m_cncProgramBookmarkData;
    data.orcaSlicerOutputFolderPath = m_orcaSlicerOutputFolderPath;
    data.orcaSlicerOutputBookmarkData = m_orcaSlicerOutputBookmarkData;
    data.prusaSlicerOutputFolderPath = m_prusaSlicerOutputFolderPath;
    data.prusaSlicerOutputBookmarkData = m_prusaSlicerOutputBookmarkData;
    data.bambuStudioOutputFolderPath = m_bambuStudioOutputFolderPath;
    data.bambuStudioOutputBookmarkData = m_bambuStudioOutputBookmarkData;
    data.defaultSlicerMode = m_defaultSlicerMode;
    data.appLanguage = m_appLanguage;
    data.modelBrowserView = m_modelBrowserView;
    data.modelBrowserSort = m_modelBrowserSort;
    data.watchLibraryFolder = m_watchLibraryFolder;
    data.watchFolderPaths = m_watchFolderPaths;
    data.watchFolderBookmarkDataByPath = m_watchFolderBookmarkDataByPath;
    data.importLooseFilesToSelectedFolder = m_importLooseFilesToSelectedFolder;
    data.generateThumbnailOnImport = m_generateThumbnailOnImport;
    data.thumbnailRenderQuality = m_thumbnailRenderQuality;
    data.sendZipFilesDirectlyToSlicer = m_sendZipFilesDirectlyToSlicer;
    data.trackSlicerResults = m_trackSlicerResults;
    data.manualArchiveImportMode = m_manualArchiveImportMode;
    data.manualArchiveFolderHandling = m_manualArchiveFolderHandling;
    data.manualArchiveImportIgnoreFirstFolder = m_manualArchiveImportIgnoreFirstFolder;
    data.hasSeenConnectorReviewFolderPrompt = m_hasSeenConnectorReviewFolderPrompt;
    data.stepPreviewQuality = m_stepPreviewQuality;
    data.previewDefaultUpAxis = m_previewDefaultUpAxis;
    data.previewBackground = m_previewBackground;
    data.previewModelColor = m_previewModelColor;
    data.previewRandomBodyColors = m_previewRandomBodyColors;
    data.showPrintedStatusMarkers = m_showPrintedStatusMarkers;
    data.previewMeasurementUnits = m_previewMeasurementUnits;
    data.useRemoteLibrary = m_useRemoteLibrary;
    data.remoteServerUrl = m_remoteServerUrl;
    // Takes the member, not remoteServerToken(): the accessor gives an empty text while another
    // server is selected, and saving that would erase the stored token.
    data.remoteServerToken = m_remoteServerToken;
    // Saved beside the token, since after a restart the token can be matched to its server only
    // through this address.
    data.remoteServerTokenServer = m_remoteServerTokenServer;
    data.feedbackServiceUrl = m_feedbackServiceUrl;
    data.feedbackProjectId = m_feedbackProjectId;
    data.feedbackApiKey = m_feedbackApiKey;
    data.requireCompanionPairing = m_requireCompanionPairing;
    data.diagnosticMode = m_diagnosticMode;
    data.excludedLibraryFolders = m_excludedLibraryFolders;
    data.collapsedFolderIDs = m_collapsedFolderIDs;
    data.favouriteModelKeys = m_favouriteModelKeys;
    data.hasCompletedOnboarding = m_hasCompletedOnboarding;
    data.mainWindowWidth = m_mainWindowWidth;
    data.mainWindowHeight = m_mainWindowHeight;
    data.mainWindowX = m_mainWindowX;
    data.mainWindowY = m_mainWindowY;
    data.previewWindowWidth = m_previewWindowWidth;
    data.previewWindowHeight = m_previewWindowHeight;
    data.previewWindowX = m_previewWindowX;
    data.previewWindowY = m_previewWindowY;
    data.imageWindowWidth = m_imageWindowWidth;
    data.imageWindowHeight = m_imageWindowHeight;
    data.imageWindowX = m_imageWindowX;
    data.imageWindowY = m_imageWindowY;
    data.descriptionWindowWidth = m_descriptionWindowWidth;
    data.descriptionWindowHeight = m_descriptionWindowHeight;
    data.descriptionWindowX = m_descriptionWindowX;
    data.descriptionWindowY = m_descriptionWindowY;
    return data;
}

// Every setter ends here, and each call writes the complete file, not just the value that changed.
void AppSettings::saveSettings()
{
    // A skipped save is not remembered. Whoever sets one of these flags has to clear it and call
    // saveSettings() again, as the constructor and the watch folder methods do.
    if (m_isLoading || m_isBatchingSettingsUpdate) {
        return;
    }
    writeSettingsFile(writtenSettings(heldValues()));
}

// The pattern of the plain setters below: store, signal, save. The new value is not compared with
// the old one, so setting the same path again still signals and writes the file.
void AppSettings::setLibraryFolderPath(const QString& value)
{
    m_libraryFolderPath = value;
    // Emitted after the member is set, so a directly connected slot that reads the settings finds
    // the new value, but before the file is written. If that slot calls another setter, the nested
    // save already includes this value.
    emit libraryFolderPathChanged(m_libraryFolderPath);
    saveSettings();
}

void AppSettings::setScanOnStartup(bool value)
{
    m_scanOnStartup = value;
    emit scanOnStartupChanged(m_scanOnStartup);
    saveSettings();
}

// Records the choice and announces it; nothing here registers the application to start with the
// system.
void AppSettings::setStartWithMacOS(bool value)
{
    m_startWithMacOS = value;
    emit startWithMacOSChanged(m_startWithMacOS);
    saveSettings();
}

// Changes the path alone; the bookmark data held for the slicer is left as it was.
// setProgramPath() comes through here for the fdm slot.
void AppSettings::setSlicerPath(const QString& value)
{
    m_slicerPath = value;
    emit slicerPathChanged(m_slicerPath);
    saveSettings();
}

void AppSettings::setResinProgramPath(const QString& value)
{
    m_resinProgramPath = value;
    emit resinProgramPathChanged(m_resinProgramPath);
    saveSettings();
}

void AppSettings::setCncProgramPath(const QString& value)
{
    m_cncProgramPath = value;
    emit cncProgramPathChanged(m_cncProgramPath);
    saveSettings();
}

// The text is stored as given. The setters that take a text for a choice, such as view, sort,
// quality or units, do not check it against a list of known values.
void AppSettings::setDefaultSlicerMode(const QString& value)
{
    m_defaultSlicerMode = value;
    emit defaultSlicerModeChanged(m_defaultSlicerMode);
    saveSettings();
}

void AppSettings::setAppLanguage(const QString& value)
{
    m_appLanguage = value;
    emit appLanguageChanged(m_appLanguage);
    saveSettings();
}

void AppSettings::setModelBrowserView(const QString& value)
{
    m_modelBrowserView = value;
    emit modelBrowserViewChanged(m_modelBrowserView);
    saveSettings();
}

void AppSettings::setModelBrowserSort(const QString& value)
{
    m_modelBrowserSort = value;
    emit modelBrowserSortChanged(m_modelBrowserSort);
    saveSettings();
}

// Independent of the watch folder list: turning this off leaves m_watchFolderPaths and its
// bookmarks as they are.
void AppSettings::setWatchLibraryFolder(bool value)
{
    m_watchLibraryFolder = value;
    emit watchLibraryFolderChanged(m_watchLibraryFolder);
    saveSettings();
}

// Replaces the whole list as given, without sorting it or dropping duplicates; addWatchFolder()
// does both checks itself. That method and removeWatchFolder() call this one with the batching
// flag set, so the signal goes out but the save waits.
void AppSettings::setWatchFolderPaths(const QStringList& value)
{
    m_watchFolderPaths = value;
    emit watchFolderPathsChanged(m_watchFolderPaths);
    saveSettings();
}

void AppSettings::setImportLooseFilesToSelectedFolder(bool value)
{
    m_importLooseFilesToSelectedFolder = value;
    emit importLooseFilesToSelectedFolderChanged(m_importLooseFilesToSelectedFolder);
    saveSettings();
}

void AppSettings::setGenerateThumbnailOnImport(bool value)
{
    m_generateThumbnailOnImport = value;
    emit generateThumbnailOnImportChanged(m_generateThumbnailOnImport);
    saveSettings();
}

void AppSettings::setThumbnailRenderQuality(const QString& value)
{
    m_thumbnailRenderQuality = value;
    emit thumbnailRenderQualityChanged(m_thumbnailRenderQuality);
    saveSettings();
}

void AppSettings::setSendZipFilesDirectlyToSlicer(bool value)
{
    m_sendZipFilesDirectlyToSlicer = value;
    emit sendZipFilesDirectlyToSlicerChanged(m_sendZipFilesDirectlyToSlicer);
    saveSettings();
}

void AppSettings::setTrackSlicerResults(bool value)
{
    m_trackSlicerResults = value;
    emit trackSlicerResultsChanged(m_trackSlicerResults);
    saveSettings();
}

// Keeps the text form, not the enum. A text that manualArchiveImportModeFromRaw() does not know is
// stored all the same, and initialManualArchiveImportOptions() replaces it with the single model
// mode when building options from it.
void AppSettings::setManualArchiveImportMode(const QString& value)
{
    m_manualArchiveImportMode = value;
    emit manualArchiveImportModeChanged(m_manualArchiveImportMode);
    saveSettings();
}

// Also unchecked text; initialManualArchiveImportOptions() turns anything but the two non-default
// names into the current folder.
void AppSettings::setManualArchiveFolderHandling(const QString& value)
{
    m_manualArchiveFolderHandling = value;
    emit manualArchiveFolderHandlingChanged(m_manualArchiveFolderHandling);
    saveSettings();
}

void AppSettings::setManualArchiveImportIgnoreFirstFolder(bool value)
{
    m_manualArchiveImportIgnoreFirstFolder = value;
    emit manualArchiveImportIgnoreFirstFolderChanged(m_manualArchiveImportIgnoreFirstFolder);
    saveSettings();
}

void AppSettings::setHasSeenConnectorReviewFolderPrompt(bool value)
{
    m_hasSeenConnectorReviewFolderPrompt = value;
    emit hasSeenConnectorReviewFolderPromptChanged(m_hasSeenConnectorReviewFolderPrompt);
    saveSettings();
}

void AppSettings::setStepPreviewQuality(const QString& value)
{
    m_stepPreviewQuality = value;
    emit stepPreviewQualityChanged(m_stepPreviewQuality);
    saveSettings();
}

void AppSettings::setPreviewDefaultUpAxis(const QString& value)
{
    m_previewDefaultUpAxis = value;
    emit previewDefaultUpAxisChanged(m_previewDefaultUpAxis);
    saveSettings();
}

void AppSettings::setPreviewBackground(const QString& value)
{
    m_previewBackground = value;
    emit previewBackgroundChanged(m_previewBackground);
    saveSettings();
}

void AppSettings::setPreviewModelColor(const QString& value)
{
    m_previewModelColor = value;
    emit previewModelColorChanged(m_previewModelColor);
    saveSettings();
}

void AppSettings::setPreviewRandomBodyColors(bool value)
{
    m_previewRandomBodyColors = value;
    emit previewRandomBodyColorsChanged(m_previewRandomBodyColors);
    saveSettings();
}

void AppSettings::setShowPrintedStatusMarkers(bool value)
{
    m_showPrintedStatusMarkers = value;
    emit showPrintedStatusMarkersChanged(m_showPrintedStatusMarkers);
    saveSettings();
}

void AppSettings::setPreviewMeasurementUnits(const QString& value)
{
    m_previewMeasurementUnits = value;
    emit previewMeasurementUnitsChanged(m_previewMeasurementUnits);
    saveSettings();
}

// Switches the mode alone. The address and the token stay stored, so turning it off and on again
// brings back the same server.
void AppSettings::setUseRemoteLibrary(bool value)
{
    m_useRemoteLibrary = value;
    emit useRemoteLibraryChanged(m_useRemoteLibrary);
    saveSettings();
}

// Both addresses are reduced to their origin first, so two spellings of one server match as long
// as remoteServerOrigin() gives the same result for them.
bool AppSettings::isTokenForServer(const QString& address) const
{
    return remoteServerOrigin(address) == remoteServerOrigin(m_remoteServerTokenServer);
}

// Gives an empty text while the current address belongs to another server. The token itself stays
// in the member, so returning to its server makes it available again without entering it anew.
QString AppSettings::remoteServerToken() const
{
    return isTokenForServer(m_remoteServerUrl) ? m_remoteServerToken : QString();
}

void AppSettings::setRemoteServerUrl(const QString& value)
{
    // The user edits the address of the server the PIN is for: the PIN goes
    // with the edit. An address that was never the PIN's does not take it.
    if (isTokenForServer(m_remoteServerUrl)) {
        // Has to run before m_remoteServerUrl changes, since the test above compares the old
        // address. With token and address both on server A, an edit to B moves both to B. With the
        // token on A and the address on B, an edit to C leaves the token with A.
        m_remoteServerTokenServer = value;
    }
    m_remoteServerUrl = value;
    emit remoteServerUrlChanged(m_remoteServerUrl);
    // What remoteServerToken() returns depends on the address, so its listeners are told as well,
    // even though the stored token did not change.
    emit remoteServerTokenChanged(remoteServerToken());
    saveSettings();
}

// Unlike setRemoteServerUrl(), this leaves m_remoteServerTokenServer alone. When the token was
// entered for server A and a search turns up B, the token is withheld from B, because nobody said
// that it belongs there.
void AppSettings::adoptDiscoveredRemoteServerUrl(const QString& value)
{
    m_remoteServerUrl = value;
    emit remoteServerUrlChanged(m_remoteServerUrl);
    emit remoteServerTokenChanged(remoteServerToken());
    saveSettings();
}

// Entering a token ties it to the address set at that moment, so the address has to be set first
// when both change.
void AppSettings::setRemoteServerToken(const QString& value)
{
    m_remoteServerToken = value;
    // Stored before the signal; with the former server still in place, remoteServerToken() could
    // answer with an empty text.
    m_remoteServerTokenServer = m_remoteServerUrl;
    emit remoteServerTokenChanged(remoteServerToken());
    saveSettings();
}

// Address, project and key are three separate settings. Changing all of them means three signals
// and three writes, and a listener can see the new address together with the old key in between.
void AppSettings::setFeedbackServiceUrl(const QString& value)
{
    m_feedbackServiceUrl = value;
    emit feedbackServiceUrlChanged(m_feedbackServiceUrl);
    saveSettings();
}

void AppSettings::setFeedbackProjectId(const QString& value)
{
    m_feedbackProjectId = value;
    emit feedbackProjectIdChanged(m_feedbackProjectId);
    saveSettings();
}

void AppSettings::setFeedbackApiKey(const QString& value)
{
    m_feedbackApiKey = value;
    emit feedbackApiKeyChanged(m_feedbackApiKey);
    saveSettings();
}

void AppSettings::setRequireCompanionPairing(bool value)
{
    m_requireCompanionPairing = value;
    emit requireCompanionPairingChanged(m_requireCompanionPairing);
    saveSettings();
}

void AppSettings::setDiagnosticMode(bool value)
{
    m_diagnosticMode = value;
    emit diagnosticModeChanged(m_diagnosticMode);
    saveSettings();
}

// The caller passes the complete list, not an addition; an empty list clears the setting. The same
// holds for the collapsed folders and favourites below.
void AppSettings::setExcludedLibraryFolders(const QStringList& value)
{
    m_excludedLibraryFolders = value;
    emit excludedLibraryFoldersChanged(m_excludedLibraryFolders);
    saveSettings();
}

void AppSettings::setCollapsedFolderIDs(const QStringList& value)
{
    m_collapsedFolderIDs = value;
    emit collapsedFolderIDsChanged(m_collapsedFolderIDs);
    saveSettings();
}

void AppSettings::setFavouriteModelKeys(const QStringList& value)
{
    m_favouriteModelKeys = value;
    emit favouriteModelKeysChanged(m_favouriteModelKeys);
    saveSettings();
}

void AppSettings::setHasCompletedOnboarding(bool value)
{
    m_hasCompletedOnboarding = value;
    emit hasCompletedOnboardingChanged(m_hasCompletedOnboarding);
    saveSettings();
}

// No value is accepted too and clears the stored width. Each part of a window's frame has its own
// signal and its own save, so storing width, height, x and y writes the file four times.
void AppSettings::setMainWindowWidth(std::optional<double> value)
{
    m_mainWindowWidth = value;
    emit mainWindowWidthChanged(m_mainWindowWidth);
    saveSettings();
}

void AppSettings::setMainWindowHeight(std::optional<double> value)
{
    m_mainWindowHeight = value;
    emit mainWindowHeightChanged(m_mainWindowHeight);
    saveSettings();
}

void AppSettings::setMainWindowX(std::optional<double> value)
{
    m_mainWindowX = value;
    emit mainWindowXChanged(m_mainWindowX);
    saveSettings();
}

void AppSettings::setMainWindowY(std::optional<double> value)
{
    m_mainWindowY = value;
    emit mainWindowYChanged(m_mainWindowY);
    saveSettings();
}

// The preview, image and description windows each keep a frame apart from the main window's, so
// moving one does not affect the others.
void AppSettings::setPreviewWindowWidth(std::optional<double> value)
{
    m_previewWindowWidth = value;
    emit previewWindowWidthChanged(m_previewWindowWidth);
    saveSettings();
}

void AppSettings::setPreviewWindowHeight(std::optional<double> value)
{
    m_previewWindowHeight = value;
    emit previewWindowHeightChanged(m_previewWindowHeight);
    saveSettings();
}

void AppSettings::setPreviewWindowX(std::optional<double> value)
{
    m_previewWindowX = value;
    emit previewWindowXChanged(m_previewWindowX);
    saveSettings();
}

void AppSettings::setPreviewWindowY(std::optional<double> value)
{
    m_previewWindowY = value;
    emit previewWindowYChanged(m_previewWindowY);
    saveSettings();
}

void AppSettings::setImageWindowWidth(std::optional<double> value)
{
    m_imageWindowWidth = value;
    emit imageWindowWidthChanged(m_imageWindowWidth);
    saveSettings();
}

void AppSettings::setImageWindowHeight(std::optional<double> value)
{
    m_imageWindowHeight = value;
    emit imageWindowHeightChanged(m_imageWindowHeight);
    saveSettings();
}

void AppSettings::setImageWindowX(std::optional<double> value)
{
    m_imageWindowX = value;
    emit imageWindowXChanged(m_imageWindowX);
    saveSettings();
}

void AppSettings::setImageWindowY(std::optional<double> value)
{
    m_imageWindowY = value;
    emit imageWindowYChanged(m_imageWindowY);
    saveSettings();
}

void AppSettings::setDescriptionWindowWidth(std::optional<double> value)
{
    m_descriptionWindowWidth = value;
    emit descriptionWindowWidthChanged(m_descriptionWindowWidth);
    saveSettings();
}

void AppSettings::setDescriptionWindowHeight(std::optional<double> value)
{
    m_descriptionWindowHeight = value;
    emit descriptionWindowHeightChanged(m_descriptionWindowHeight);
    saveSettings();
}

void AppSettings::setDescriptionWindowX(std::optional<double> value)
{
    m_descriptionWindowX = value;
    emit descriptionWindowXChanged(m_descriptionWindowX);
    saveSettings();
}

void AppSettings::setDescriptionWindowY(std::optional<double> value)
{
    m_descriptionWindowY = value;
    emit descriptionWindowYChanged(m_descriptionWindowY);
    saveSettings();
}

// The three slicer output folders are kept separately and do not depend on which slicer is set as
// the program or the default mode.
void AppSettings::setOrcaSlicerOutputFolderPath(const QString& value)
{
    m_orcaSlicerOutputFolderPath = value;
    emit orcaSlicerOutputFolderPathChanged(m_orcaSlicerOutputFolderPath);
    saveSettings();
}

void AppSettings::setPrusaSlicerOutputFolderPath(const QString& value)
{
    m_prusaSlicerOutputFolderPath = value;
    emit prusaSlicerOutputFolderPathChanged(m_prusaSlicerOutputFolderPath);
    saveSettings();
}

void AppSettings::setBambuStudioOutputFolderPath(const QString& value)
{
    m_bambuStudioOutputFolderPath = value;
    emit bambuStudioOutputFolderPathChanged(m_bambuStudioOutputFolderPath);
    saveSettings();
}

// Maps a slot to the member behind it, so callers can treat the three programs alike. The slots
// have to match those in setProgramPath().
QString AppSettings::programPath(ProgramSlot slot) const
{
    switch (slot) {
    case ProgramSlot::fdm:
        return m_slicerPath;
    case ProgramSlot::resin:
        return m_resinProgramPath;
    case ProgramSlot::cnc:
        return m_cncProgramPath;
    }
    // Reached only by a value outside the three enumerators; with no default case, a compiler can
    // warn when a new slot is not handled.
    return {};
}

// Goes through the individual setters, so the path's own signal is emitted and the file is saved.
// A value outside the three slots changes nothing.
void AppSettings::setProgramPath(const QString& path, ProgramSlot slot)
{
    switch (slot) {
    case ProgramSlot::fdm:
        setSlicerPath(path);
        return;
    case ProgramSlot::resin:
        setResinProgramPath(path);
        return;
    case ProgramSlot::cnc:
        setCncProgramPath(path);
        return;
    }
}

// No value means that no program is chosen. A path that is set is converted without checking that
// the file exists.
std::optional<QUrl> AppSettings::programURL(ProgramSlot slot) const
{
    const QString path = programPath(slot);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

// Gives one URL per listed path, in list order, built afresh on each call.
QList<QUrl> AppSettings::watchFolderURLs() const
{
    QList<QUrl> urls;
    urls.reserve(m_watchFolderPaths.size());
    for (const QString& path : m_watchFolderPaths) {
        // A relative path names a folder of the current directory, as a file
        // URL made from it would.
        QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
        // The trailing slash marks the URL as a folder: "/models/new" becomes "/models/new/",
        // while "/" already ends in one and is not doubled.
        if (!absolute.endsWith(QLatin1Char('/'))) {
            absolute += QLatin1Char('/');
        }
        urls.push_back(QUrl::fromLocalFile(absolute));
    }
    return urls;
}

// Adds a folder unless the list already has it in some letter case, and keeps the list sorted. The
// file is written once at the end, also when the folder was already listed.
void AppSettings::addWatchFolder(const QUrl& folder)
{
    // Cleaning gives one spelling per folder before the comparison: "/models/a/../b/" becomes
    // "/models/b". A URL that is not a local file contributes its path part.
    const QString path = QDir::cleanPath(folder.isLocalFile() ? folder.toLocalFile() : folder.path());
    // Holds back the saves inside setWatchFolderPaths(), and also those of other setters that a
    // connected slot may call meanwhile.
    m_isBatchingSettingsUpdate = true;
    const bool listed = std::any_of(m_watchFolderPaths.cbegin(), m_watchFolderPaths.cend(),
        [&path](const QString& entry) { return localizedCaseInsensitiveCompare(entry, path) == 0; });
    if (!listed) {
        // Works on a copy, so the member changes only through the setter and its signal.
        QStringList paths = m_watchFolderPaths;
        paths.push_back(path);
        // Listeners get two signals for one added folder: first the list with the folder at the
        // end, then the sorted list.
        setWatchFolderPaths(paths);
        // Uses the same comparison as the duplicate test. The whole list is sorted, not just the
        // new entry, and being stable, the sort leaves entries that compare equal in their order.
        std::stable_sort(paths.begin(), paths.end(),
            [](const QString& a, const QString& b) { return localizedCaseInsensitiveCompare(a, b) < 0; });
        setWatchFolderPaths(paths);
    }
    // Cleared before the save below, which would otherwise be skipped like the ones before it.
    m_isBatchingSettingsUpdate = false;
    saveSettings();
}

// Drops a folder from the watch list together with the bookmark stored under the given path. A
// path that is not listed still causes the signal and a save of the unchanged list.
void AppSettings::removeWatchFolder(const QString& path)
{
    m_isBatchingSettingsUpdate = true;
    // The bookmark map is not announced here; its change reaches the file through the save at the
    // end.
    m_watchFolderBookmarkDataByPath.remove(path);
    QStringList paths = m_watchFolderPaths;
    // Removes all matching entries, not just the first: with "/Models" and "/models" both listed,
    // either spelling removes the two.
    paths.removeIf([&path](const QString& entry) { return localizedCaseInsensitiveCompare(entry, path) == 0; });
    setWatchFolderPaths(paths);
    m_isBatchingSettingsUpdate = false;
    // Writes the shorter list and the bookmark map together, so the file does not hold one change
    // without the other.
    saveSettings();
}

// The brimwell:: prefix selects the free function; the bare name would find this member and call
// itself without end.
QString AppSettings::defaultLibraryFolderPath()
{
    return brimwell::defaultLibraryFolderPath();
}

// Forwards to the free function of the same name, with the namespace prefix for the same reason as
// above.
QUrl AppSettings::applicationSupportFolderURL()
{
    return brimwell::applicationSupportFolderURL();
}

} // namespace brimwell
