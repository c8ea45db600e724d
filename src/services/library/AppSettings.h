/*
 * Declares the settings object of the application: values held in memory, published as Qt
 * properties and kept in one settings file. The constructor fills the members from that file. From
 * then on getters answer from memory, while a setter stores, signals and ends in saveSettings(),
 * which writes the whole file rather than one entry. Two flags, one for loading and one for
 * batching, hold that write back. Bookmark data and the flags sit beside the properties as plain
 * state with no signal of their own, and the server PIN is tied to the address it was saved for,
 * so its getter depends on more than one member.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace brimwell {

// A forward declaration is enough here because the type is used only as the return type of a
// member function that is declared but not defined in this header. Code that defines or calls that
// function needs the full definition, while users of this header do not, so they need not be
// rebuilt when the struct gains a field.
struct SettingsData;

// The one object through which the application reads and changes its settings.
// Each published property has a change signal; assigning it stores the value,
// signals (also when the value is unchanged) and then rewrites the settings
// file. Lives on the main thread; every save is synchronous.
//
// To change several properties with one write: setBatchingSettingsUpdate(true),
// assign, setBatchingSettingsUpdate(false), saveSettings().
class AppSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString libraryFolderPath READ libraryFolderPath WRITE setLibraryFolderPath NOTIFY libraryFolderPathChanged)
    Q_PROPERTY(bool scanOnStartup READ scanOnStartup WRITE setScanOnStartup NOTIFY scanOnStartupChanged)
    Q_PROPERTY(bool startWithMacOS READ startWithMacOS WRITE setStartWithMacOS NOTIFY startWithMacOSChanged)
    Q_PROPERTY(QString slicerPath READ slicerPath WRITE setSlicerPath NOTIFY slicerPathChanged)
    Q_PROPERTY(QString resinProgramPath READ resinProgramPath WRITE setResinProgramPath NOTIFY resinProgramPathChanged)
    Q_PROPERTY(QString cncProgramPath READ cncProgramPath WRITE setCncProgramPath NOTIFY cncProgramPathChanged)
    Q_PROPERTY(QString defaultSlicerMode READ defaultSlicerMode WRITE setDefaultSlicerMode NOTIFY defaultSlicerModeChanged)
    Q_PROPERTY(QString appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(QString modelBrowserView READ modelBrowserView WRITE setModelBrowserView NOTIFY modelBrowserViewChanged)
    Q_PROPERTY(QString modelBrowserSort READ modelBrowserSort WRITE setModelBrowserSort NOTIFY modelBrowserSortChanged)
    Q_PROPERTY(bool watchLibraryFolder READ watchLibraryFolder WRITE setWatchLibraryFolder NOTIFY watchLibraryFolderChanged)
    Q_PROPERTY(QStringList watchFolderPaths READ watchFolderPaths WRITE setWatchFolderPaths NOTIFY watchFolderPathsChanged)
    Q_PROPERTY(bool importLooseFilesToSelectedFolder READ importLooseFilesToSelectedFolder WRITE setImportLooseFilesToSelectedFolder NOTIFY importLooseFilesToSelectedFolderChanged)
    Q_PROPERTY(bool generateThumbnailOnImport READ generateThumbnailOnImport WRITE setGenerateThumbnailOnImport NOTIFY generateThumbnailOnImportChanged)
    Q_PROPERTY(QString thumbnailRenderQuality READ thumbnailRenderQuality WRITE setThumbnailRenderQuality NOTIFY thumbnailRenderQualityChanged)
    Q_PROPERTY(bool sendZipFilesDirectlyToSlicer READ sendZipFilesDirectlyToSlicer WRITE setSendZipFilesDirectlyToSlicer NOTIFY sendZipFilesDirectlyToSlicerChanged)
    Q_PROPERTY(bool trackSlicerResults READ trackSlicerResults WRITE setTrackSlicerResults NOTIFY trackSlicerResultsChanged)
    Q_PROPERTY(QString manualArchiveImportMode READ manualArchiveImportMode WRITE setManualArchiveImportMode NOTIFY manualArchiveImportModeChanged)
    Q_PROPERTY(QString manualArchiveFolderHandling READ manualArchiveFolderHandling WRITE setManualArchiveFolderHandling NOTIFY manualArchiveFolderHandlingChanged)
    Q_PROPERTY(bool manualArchiveImportIgnoreFirstFolder READ manualArchiveImportIgnoreFirstFolder WRITE setManualArchiveImportIgnoreFirstFolder NOTIFY manualArchiveImportIgnoreFirstFolderChanged)
    Q_PROPERTY(bool hasSeenConnectorReviewFolderPrompt READ hasSeenConnectorReviewFolderPrompt WRITE setHasSeenConnectorReviewFolderPrompt NOTIFY hasSeenConnectorReviewFolderPromptChanged)
    Q_PROPERTY(QString stepPreviewQuality READ stepPreviewQuality WRITE setStepPreviewQuality NOTIFY stepPreviewQualityChanged)
    Q_PROPERTY(QString previewDefaultUpAxis READ previewDefaultUpAxis WRITE setPreviewDefaultUpAxis NOTIFY previewDefaultUpAxisChanged)
    Q_PROPERTY(QString previewBackground READ previewBackground WRITE setPreviewBackground NOTIFY previewBackgroundChanged)
    Q_PROPERTY(QString previewModelColor READ previewModelColor WRITE setPreviewModelColor NOTIFY previewModelColorChanged)
    Q_PROPERTY(bool previewRandomBodyColors READ previewRandomBodyColors WRITE setPreviewRandomBodyColors NOTIFY previewRandomBodyColorsChanged)
    Q_PROPERTY(bool showPrintedStatusMarkers READ showPrintedStatusMarkers WRITE setShowPrintedStatusMarkers NOTIFY showPrintedStatusMarkersChanged)
    Q_PROPERTY(QString previewMeasurementUnits READ previewMeasurementUnits WRITE setPreviewMeasurementUnits NOTIFY previewMeasurementUnitsChanged)
    Q_PROPERTY(bool useRemoteLibrary READ useRemoteLibrary WRITE setUseRemoteLibrary NOTIFY useRemoteLibraryChanged)
    Q_PROPERTY(QString remoteServerUrl READ remoteServerUrl WRITE setRemoteServerUrl NOTIFY remoteServerUrlChanged)
    Q_PROPERTY(QString remoteServerToken READ remoteServerToken WRITE setRemoteServerToken NOTIFY remoteServerTokenChanged)
    Q_PROPERTY(QString feedbackServiceUrl READ feedbackServiceUrl WRITE setFeedbackServiceUrl NOTIFY feedbackServiceUrlChanged)
    Q_PROPERTY(QString feedbackProjectId READ feedbackProjectId WRITE setFeedbackProjectId NOTIFY feedbackProjectIdChanged)
    Q_PROPERTY(QString feedbackApiKey READ feedbackApiKey WRITE setFeedbackApiKey NOTIFY feedbackApiKeyChanged)
    Q_PROPERTY(bool requireCompanionPairing READ requireCompanionPairing WRITE setRequireCompanionPairing NOTIFY requireCompanionPairingChanged)
    Q_PROPERTY(bool diagnosticMode READ diagnosticMode WRITE setDiagnosticMode NOTIFY diagnosticModeChanged)
    Q_PROPERTY(QStringList excludedLibraryFolders READ excludedLibraryFolders WRITE setExcludedLibraryFolders NOTIFY excludedLibraryFoldersChanged)
    Q_PROPERTY(QStringList collapsedFolderIDs READ collapsedFolderIDs WRITE setCollapsedFolderIDs NOTIFY collapsedFolderIDsChanged)
    Q_PROPERTY(QStringList favouriteModelKeys READ favouriteModelKeys WRITE setFavouriteModelKeys NOTIFY favouriteModelKeysChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(std::optional<double> mainWindowWidth READ mainWindowWidth WRITE setMainWindowWidth NOTIFY mainWindowWidthChanged)
    Q_PROPERTY(std::optional<double> mainWindowHeight READ mainWindowHeight WRITE setMainWindowHeight NOTIFY mainWindowHeightChanged)
    Q_PROPERTY(std::optional<double> mainWindowX READ mainWindowX WRITE setMainWindowX NOTIFY mainWindowXChanged)
    Q_PROPERTY(std::optional<double> mainWindowY READ mainWindowY WRITE setMainWindowY NOTIFY mainWindowYChanged)
    Q_PROPERTY(std::optional<double> previewWindowWidth READ previewWindowWidth WRITE setPreviewWindowWidth NOTIFY previewWindowWidthChanged)
    Q_PROPERTY(std::optional<double> previewWindowHeight READ previewWindowHeight WRITE setPreviewWindowHeight NOTIFY previewWindowHeightChanged)
    Q_PROPERTY(std::optional<double> previewWindowX READ previewWindowX WRITE setPreviewWindowX NOTIFY previewWindowXChanged)
    Q_PROPERTY(std::optional<double> previewWindowY READ previewWindowY WRITE setPreviewWindowY NOTIFY previewWindowYChanged)
    Q_PROPERTY(std::optional<double> imageWindowWidth READ imageWindowWidth WRITE setImageWindowWidth NOTIFY imageWindowWidthChanged)
    Q_PROPERTY(std::optional<double> imageWindowHeight READ imageWindowHeight WRITE setImageWindowHeight NOTIFY imageWindowHeightChanged)
    Q_PROPERTY(std::optional<double> imageWindowX READ imageWindowX WRITE setImageWindowX NOTIFY imageWindowXChanged)
    Q_PROPERTY(std::optional<double> imageWindowY READ imageWindowY WRITE setImageWindowY NOTIFY imageWindowYChanged)
    Q_PROPERTY(std::optional<double> descriptionWindowWidth READ descriptionWindowWidth WRITE setDescriptionWindowWidth NOTIFY descriptionWindowWidthChanged)
    Q_PROPERTY(std::optional<double> descriptionWindowHeight READ descriptionWindowHeight WRITE setDescriptionWindowHeight NOTIFY descriptionWindowHeightChanged)
    Q_PROPERTY(std::optional<double> descriptionWindowX READ descriptionWindowX WRITE setDescriptionWindowX NOTIFY descriptionWindowXChanged)
    Q_PROPERTY(std::optional<double> descriptionWindowY READ descriptionWindowY WRITE setDescriptionWindowY NOTIFY descriptionWindowYChanged)
    Q_PROPERTY(QString orcaSlicerOutputFolderPath READ orcaSlicerOutputFolderPath WRITE setOrcaSlicerOutputFolderPath NOTIFY orcaSlicerOutputFolderPathChanged)
    Q_PROPERTY(QString prusaSlicerOutputFolderPath READ prusaSlicerOutputFolderPath WRITE setPrusaSlicerOutputFolderPath NOTIFY prusaSlicerOutputFolderPathChanged)
    Q_PROPERTY(QString bambuStudioOutputFolderPath READ bambuStudioOutputFolderPath WRITE setBambuStudioOutputFolderPath NOTIFY bambuStudioOutputFolderPathChanged)

public:
    // The three outside programs, each tied to one path property.
    enum class ProgramSlot {
        fdm,   // slicerPath
        resin, // resinProgramPath
        cnc,   // cncProgramPath
    };
    // Registers the enum with Qt's meta-object system, so its values can be turned into names and
    // back and can travel in a QVariant. It has to come after the enum's declaration, and the
    // class needs Q_OBJECT for it to work.
    Q_ENUM(ProgramSlot)

    // Creates the support folders, reads the settings file and writes it back
    // once, normalised (creating it when it was missing).
    explicit AppSettings(QObject* parent = nullptr);
    ~AppSettings() override;

    // Published properties.
    QString libraryFolderPath() const { return m_libraryFolderPath; }
    // The property setters are declared here without a body, unlike the getters, because they do
    // more than assign. Batching holds back only the file write: three assignments inside a batch
    // still give three signals, each sent when its value is stored, so listeners can see the first
    // new value while the other two are still old.
    void setLibraryFolderPath(const QString& value);
    bool scanOnStartup() const { return m_scanOnStartup; }
    void setScanOnStartup(bool value);
    bool startWithMacOS() const { return m_startWithMacOS; }
    void setStartWithMacOS(bool value);
    QString slicerPath() const { return m_slicerPath; }
    // This path, like the resin and CNC paths below, can also be reached through programPath() and
    // setProgramPath() with a ProgramSlot. Both ways work on the same stored value, so code that
    // handles the programs alike can use the slot instead of choosing among the property names.
    void setSlicerPath(const QString& value);
    QString resinProgramPath() const { return m_resinProgramPath; }
    void setResinProgramPath(const QString& value);
    QString cncProgramPath() const { return m_cncProgramPath; }
    void setCncProgramPath(const QString& value);
    QString defaultSlicerMode() const { return m_defaultSlicerMode; }
    // Settings that offer a choice, such as modes, views, sort orders and qualities, are passed as
    // plain QString and not as an enum. The compiler therefore catches no misspelt value; a writer
    // and the code that compares the text must agree on the exact spelling.
    void setDefaultSlicerMode(const QString& value);
    QString appLanguage() const { return m_appLanguage; }
    void setAppLanguage(const QString& value);
    QString modelBrowserView() const { return m_modelBrowserView; }
    void setModelBrowserView(const QString& value);
    QString modelBrowserSort() const { return m_modelBrowserSort; }
    void setModelBrowserSort(const QString& value);
    bool watchLibraryFolder() const { return m_watchLibraryFolder; }
    void setWatchLibraryFolder(bool value);
    QStringList watchFolderPaths() const { return m_watchFolderPaths; }
    // Takes the complete new list, not an addition. The getter returns a copy, so appending to its
    // result changes nothing here; the edited list has to be passed back. For a single folder use
    // addWatchFolder() or removeWatchFolder(), which handle case-insensitive matching and work on
    // the list already held.
    void setWatchFolderPaths(const QStringList& value);
    bool importLooseFilesToSelectedFolder() const { return m_importLooseFilesToSelectedFolder; }
    void setImportLooseFilesToSelectedFolder(bool value);
    bool generateThumbnailOnImport() const { return m_generateThumbnailOnImport; }
    void setGenerateThumbnailOnImport(bool value);
    QString thumbnailRenderQuality() const { return m_thumbnailRenderQuality; }
    void setThumbnailRenderQuality(const QString& value);
    bool sendZipFilesDirectlyToSlicer() const { return m_sendZipFilesDirectlyToSlicer; }
    void setSendZipFilesDirectlyToSlicer(bool value);
    bool trackSlicerResults() const { return m_trackSlicerResults; }
    void setTrackSlicerResults(bool value);
    QString manualArchiveImportMode() const { return m_manualArchiveImportMode; }
    void setManualArchiveImportMode(const QString& value);
    QString manualArchiveFolderHandling() const { return m_manualArchiveFolderHandling; }
    void setManualArchiveFolderHandling(const QString& value);
    bool manualArchiveImportIgnoreFirstFolder() const { return m_manualArchiveImportIgnoreFirstFolder; }
    void setManualArchiveImportIgnoreFirstFolder(bool value);
    bool hasSeenConnectorReviewFolderPrompt() const { return m_hasSeenConnectorReviewFolderPrompt; }
    void setHasSeenConnectorReviewFolderPrompt(bool value);
    QString stepPreviewQuality() const { return m_stepPreviewQuality; }
    void setStepPreviewQuality(const QString& value);
    QString previewDefaultUpAxis() const { return m_previewDefaultUpAxis; }
    void setPreviewDefaultUpAxis(const QString& value);
    QString previewBackground() const { return m_previewBackground; }
    void setPreviewBackground(const QString& value);
    QString previewModelColor() const { return m_previewModelColor; }
    void setPreviewModelColor(const QString& value);
    bool previewRandomBodyColors() const { return m_previewRandomBodyColors; }
    void setPreviewRandomBodyColors(bool value);
    bool showPrintedStatusMarkers() const { return m_showPrintedStatusMarkers; }
    void setShowPrintedStatusMarkers(bool value);
    QString previewMeasurementUnits() const { return m_previewMeasurementUnits; }
    void setPreviewMeasurementUnits(const QString& value);
    bool useRemoteLibrary() const { return m_useRemoteLibrary; }
    void setUseRemoteLibrary(bool value);
    // The address the user typed; an edit of the address the PIN is for
    // takes the PIN with it.
    QString remoteServerUrl() const { return m_remoteServerUrl; }
    // Meant for an address the user edits by hand. Say PIN 1234 was saved for server A and A is
    // the address: editing it to B through this setter drops the PIN, so going back to A later
    // finds none. The choice between this setter and adoptDiscoveredRemoteServerUrl() thus decides
    // whether a PIN survives, and the two must not be swapped.
    void setRemoteServerUrl(const QString& value);
    // An address discovery found for the user: the PIN stays with the server
    // it was saved for (kept, and in use again when that server is the
    // address once more).
    void adoptDiscoveredRemoteServerUrl(const QString& value);
    // The PIN for the server at remoteServerUrl: the saved PIN when it was
    // saved for that server (any spelling of it), else empty. Setting it saves
    // it for the server at remoteServerUrl.
    QString remoteServerToken() const;
    // The PIN is bound to whatever address is current at the moment of the call. When both change,
    // set remoteServerUrl first and the PIN second; in the opposite order the PIN is saved for the
    // old address, and remoteServerToken() does not return it for a different new server.
    void setRemoteServerToken(const QString& value);
    // The feedback store: its base address (scheme and host), project and key.
    QString feedbackServiceUrl() const { return m_feedbackServiceUrl; }
    // Address, project and key are separate properties, so pointing the application at another
    // store takes three assignments. Done one by one they cause three file writes, and the first
    // two leave a file that mixes old and new values. Inside a batch, followed by saveSettings(),
    // there is one write with all three in place.
    void setFeedbackServiceUrl(const QString& value);
    QString feedbackProjectId() const { return m_feedbackProjectId; }
    void setFeedbackProjectId(const QString& value);
    QString feedbackApiKey() const { return m_feedbackApiKey; }
    void setFeedbackApiKey(const QString& value);
    bool requireCompanionPairing() const { return m_requireCompanionPairing; }
    void setRequireCompanionPairing(bool value);
    bool diagnosticMode() const { return m_diagnosticMode; }
    void setDiagnosticMode(bool value);
    QStringList excludedLibraryFolders() const { return m_excludedLibraryFolders; }
    void setExcludedLibraryFolders(const QStringList& value);
    QStringList collapsedFolderIDs() const { return m_collapsedFolderIDs; }
    // As with the other list properties, the whole list is replaced. To add or drop one entry,
    // read the list, change the copy and assign it back; that costs one signal and one full file
    // write per assignment, so gather several changes into one list first.
    void setCollapsedFolderIDs(const QStringList& value);
    QStringList favouriteModelKeys() const { return m_favouriteModelKeys; }
    void setFavouriteModelKeys(const QStringList& value);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    std::optional<double> mainWindowWidth() const { return m_mainWindowWidth; }
    // Window geometry is optional so that "no value held" stays distinct from a real number: an X
    // of 0.0 is the left edge of the primary screen, not a missing position, and X or Y can be
    // negative on a screen placed left of or above it. Test has_value() rather than comparing with
    // zero. Storing a whole window frame takes four assignments, hence four synchronous writes
    // unless they are batched.
    void setMainWindowWidth(std::optional<double> value);
    std::optional<double> mainWindowHeight() const { return m_mainWindowHeight; }
    void setMainWindowHeight(std::optional<double> value);
    std::optional<double> mainWindowX() const { return m_mainWindowX; }
    void setMainWindowX(std::optional<double> value);
    std::optional<double> mainWindowY() const { return m_mainWindowY; }
    void setMainWindowY(std::optional<double> value);
    std::optional<double> previewWindowWidth() const { return m_previewWindowWidth; }
    void setPreviewWindowWidth(std::optional<double> value);
    std::optional<double> previewWindowHeight() const { return m_previewWindowHeight; }
    void setPreviewWindowHeight(std::optional<double> value);
    std::optional<double> previewWindowX() const { return m_previewWindowX; }
    void setPreviewWindowX(std::optional<double> value);
    std::optional<double> previewWindowY() const { return m_previewWindowY; }
    void setPreviewWindowY(std::optional<double> value);
    std::optional<double> imageWindowWidth() const { return m_imageWindowWidth; }
    void setImageWindowWidth(std::optional<double> value);
    std::optional<double> imageWindowHeight() const { return m_imageWindowHeight; }
    void setImageWindowHeight(std::optional<double> value);
    std::optional<double> imageWindowX() const { return m_imageWindowX; }
    void setImageWindowX(std::optional<double> value);
    std::optional<double> imageWindowY() const { return m_imageWindowY; }
    void setImageWindowY(std::optional<double> value);
    std::optional<double> descriptionWindowWidth() const { return m_descriptionWindowWidth; }
    void setDescriptionWindowWidth(std::optional<double> value);
    std::optional<double> descriptionWindowHeight() const { return m_descriptionWindowHeight; }
    void setDescriptionWindowHeight(std::optional<double> value);
    std::optional<double> descriptionWindowX() const { return m_descriptionWindowX; }
    void setDescriptionWindowX(std::optional<double> value);
    std::optional<double> descriptionWindowY() const { return m_descriptionWindowY; }
    void setDescriptionWindowY(std::optional<double> value);
    QString orcaSlicerOutputFolderPath() const { return m_orcaSlicerOutputFolderPath; }
    void setOrcaSlicerOutputFolderPath(const QString& value);
    QString prusaSlicerOutputFolderPath() const { return m_prusaSlicerOutputFolderPath; }
    void setPrusaSlicerOutputFolderPath(const QString& value);
    QString bambuStudioOutputFolderPath() const { return m_bambuStudioOutputFolderPath; }
    void setBambuStudioOutputFolderPath(const QString& value);

    // Plain state: assigning these neither signals nor saves.
    bool isLoading() const { return m_isLoading; }
    bool isBatchingSettingsUpdate() const { return m_isBatchingSettingsUpdate; }
    // The flag is a plain switch, not a counter, so batches do not nest. If an outer batch calls
    // code that switches it on and then off, the flag is false on return and the remaining outer
    // assignments each write the file again. Code that may run inside another batch should read
    // isBatchingSettingsUpdate() first and restore that value afterwards. Leaving it true by an
    // early return would keep every later saveSettings() from writing.
    void setBatchingSettingsUpdate(bool batching) { m_isBatchingSettingsUpdate = batching; }

    // Opaque bookmark data found in the settings file, carried unchanged.
    std::optional<QByteArray> libraryBookmarkData() const { return m_libraryBookmarkData; }
    // The bookmark setters only assign. A new value stays in memory until something writes the
    // file, so follow it with saveSettings() when no property assignment comes after. An empty
    // optional means there is no bookmark, which is a different state from an optional holding an
    // empty QByteArray.
    void setLibraryBookmarkData(const std::optional<QByteArray>& value) { m_libraryBookmarkData = value; }
    std::optional<QByteArray> slicerBookmarkData() const { return m_slicerBookmarkData; }
    void setSlicerBookmarkData(const std::optional<QByteArray>& value) { m_slicerBookmarkData = value; }
    std::optional<QByteArray> resinProgramBookmarkData() const { return m_resinProgramBookmarkData; }
    void setResinProgramBookmarkData(const std::optional<QByteArray>& value) { m_resinProgramBookmarkData = value; }
    std::optional<QByteArray> cncProgramBookmarkData() const { return m_cncProgramBookmarkData; }
    void setCncProgramBookmarkData(const std::optional<QByteArray>& value) { m_cncProgramBookmarkData = value; }
    std::optional<QByteArray> orcaSlicerOutputBookmarkData() const { return m_orcaSlicerOutputBookmarkData; }
    void setOrcaSlicerOutputBookmarkData(const std::optional<QByteArray>& value) { m_orcaSlicerOutputBookmarkData = value; }
    std::optional<QByteArray> prusaSlicerOutputBookmarkData() const { return m_prusaSlicerOutputBookmarkData; }
    void setPrusaSlicerOutputBookmarkData(const std::optional<QByteArray>& value) { m_prusaSlicerOutputBookmarkData = value; }
    std::optional<QByteArray> bambuStudioOutputBookmarkData() const { return m_bambuStudioOutputBookmarkData; }
    void setBambuStudioOutputBookmarkData(const std::optional<QByteArray>& value) { m_bambuStudioOutputBookmarkData = value; }
    QMap<QString, QByteArray> watchFolderBookmarkDataByPath() const { return m_watchFolderBookmarkDataByPath; }
    // Replaces the whole map; to change one entry, read the map, edit the copy and set it again.
    // Keys are folder paths and QMap tells QString keys apart by case, so "/Models" and "/models"
    // are two entries, although addWatchFolder() treats them as the same folder. Use the spelling
    // that stands in watchFolderPaths as the key.
    void setWatchFolderBookmarkDataByPath(const QMap<QString, QByteArray>& value) { m_watchFolderBookmarkDataByPath = value; }

    // Writes the whole settings file, unless loading or batching.
    void saveSettings();

    // Reads the property tied to the slot. After setProgramPath("/opt/tool", ProgramSlot::cnc),
    // both this call with the cnc slot and cncProgramPath() give "/opt/tool". The text comes back
    // as it was stored, so it may be empty or name a program that does not exist; programURL()
    // covers the empty case but is no check for existence.
    QString programPath(ProgramSlot slot) const;
    // Stores the path unchanged (no trimming, no checks) and saves.
    void setProgramPath(const QString& path, ProgramSlot slot);
    // A file URL of the slot's path; none when the path is empty.
    std::optional<QUrl> programURL(ProgramSlot slot) const;

    // One directory file URL per entry of watchFolderPaths, in order.
    QList<QUrl> watchFolderURLs() const;
    // Adds the folder unless a listed path equals it ignoring case; keeps the
    // list sorted. Always writes the file once.
    void addWatchFolder(const QUrl& folder);
    // Removes every listed path equal to `path` ignoring case, and the bookmark
    // stored under exactly `path`. Writes the file once.
    void removeWatchFolder(const QString& path);

    // "Brimwell" in the user's Documents folder.
    static QString defaultLibraryFolderPath();
    // <XDG data home>/Brimwell as a directory URL, worked out at each call.
    static QUrl applicationSupportFolderURL();

signals:
    // The names from here on must match the NOTIFY entries of the Q_PROPERTY lines, since moc ties
    // them together by name. Each signal carries the new value and is sent after the member is set
    // but before the file is written: a directly connected slot gets the new value from the
    // getter, yet would still find the old one on disk. As it is also sent for an unchanged value,
    // a slot that assigns the same property unconditionally would call itself without end.
    void libraryFolderPathChanged(const QString& value);
    void scanOnStartupChanged(bool value);
    void startWithMacOSChanged(bool value);
    void slicerPathChanged(const QString& value);
    void resinProgramPathChanged(const QString& value);
    void cncProgramPathChanged(const QString& value);
    void defaultSlicerModeChanged(const QString& value);
    void appLanguageChanged(const QString& value);
    void modelBrowserViewChanged(const QString& value);
    void modelBrowserSortChanged(const QString& value);
    void watchLibraryFolderChanged(bool value);
    // The argument is the complete list after the change, not the folders added or removed. A
    // listener that needs the difference has to keep its previous list and compare the two, and
    // should expect an empty difference, because assigning an equal list signals too.
    void watchFolderPathsChanged(const QStringList& value);
    void importLooseFilesToSelectedFolderChanged(bool value);
    void generateThumbnailOnImportChanged(bool value);
    void thumbnailRenderQualityChanged(const QString& value);
    void sendZipFilesDirectlyToSlicerChanged(bool value);
    void trackSlicerResultsChanged(bool value);
    void manualArchiveImportModeChanged(const QString& value);
    void manualArchiveFolderHandlingChanged(const QString& value);
    void manualArchiveImportIgnoreFirstFolderChanged(bool value);
    void hasSeenConnectorReviewFolderPromptChanged(bool value);
    void stepPreviewQualityChanged(const QString& value);
    void previewDefaultUpAxisChanged(const QString& value);
    void previewBackgroundChanged(const QString& value);
    void previewModelColorChanged(const QString& value);
    void previewRandomBodyColorsChanged(bool value);
    void showPrintedStatusMarkersChanged(bool value);
    void previewMeasurementUnitsChanged(const QString& value);
    void useRemoteLibraryChanged(bool value);
    // What remoteServerToken() returns depends on this address as well as on the saved PIN, so a
    // listener that keeps the PIN for its connection should read it again when the address changes
    // and not rely on the copy it took earlier.
    void remoteServerUrlChanged(const QString& value);
    void remoteServerTokenChanged(const QString& value);
    void feedbackServiceUrlChanged(const QString& value);
    void feedbackProjectIdChanged(const QString& value);
    void feedbackApiKeyChanged(const QString& value);
    void requireCompanionPairingChanged(bool value);
    void diagnosticModeChanged(bool value);
    void excludedLibraryFoldersChanged(const QStringList& value);
    void collapsedFolderIDsChanged(const QStringList& value);
    void favouriteModelKeysChanged(const QStringList& value);
    void hasCompletedOnboardingChanged(bool value);
    // The geometry signals pass the optional itself, so the argument may hold no value. A slot
    // must check has_value() or use value_or() before doing arithmetic; dereferencing an empty
    // optional is undefined behaviour.
    void mainWindowWidthChanged(std::optional<double> value);
    void mainWindowHeightChanged(std::optional<double> value);
    void mainWindowXChanged(std::optional<double> value);
    void mainWindowYChanged(std::optional<double> value);
    void previewWindowWidthChanged(std::optional<double> value);
    void previewWindowHeightChanged(std::optional<double> value);
    void previewWindowXChanged(std::optional<double> value);
    void previewWindowYChanged(std::optional<double> value);
    void imageWindowWidthChanged(std::optional<double> value);
    void imageWindowHeightChanged(std::optional<double> value);
    void imageWindowXChanged(std::optional<double> value);
    void imageWindowYChanged(std::optional<double> value);
    void descriptionWindowWidthChanged(std::optional<double> value);
    void descriptionWindowHeightChanged(std::optional<double> value);
    void descriptionWindowXChanged(std::optional<double> value);
    void descriptionWindowYChanged(std::optional<double> value);
    void orcaSlicerOutputFolderPathChanged(const QString& value);
    void prusaSlicerOutputFolderPathChanged(const QString& value);
    void bambuStudioOutputFolderPathChanged(const QString& value);

private:
    // Hands the settings back as one SettingsData, by value, so the caller gets a snapshot that
    // later assignments to the members do not alter. Being const, it cannot change this object's
    // members while doing so.
    SettingsData heldValues() const;
    // Tells whether the saved PIN belongs to the server at the given address. Because different
    // spellings of one server count as the same, code in this class should ask this function and
    // not compare address strings itself.
    bool isTokenForServer(const QString& address) const;

    // Starts true so that the object counts as loading from the moment its members exist. While it
    // is true saveSettings() writes nothing, which keeps half-filled members from replacing the
    // stored settings. There is a public getter but no setter, so only the class itself can end
    // this state.
    bool m_isLoading = true;
    bool m_isBatchingSettingsUpdate = false;
    // The empty braces here and below give each member a defined start: false for bool, empty text
    // and lists, no value for the optionals. Without them a bool would hold an indeterminate value
    // until assigned. These are only starting values, in force until the constructor has filled
    // the members from the file, so a setting's default is not to be read from them.
    QString m_libraryFolderPath{};
    bool m_scanOnStartup{};
    bool m_startWithMacOS{};
    QString m_slicerPath{};
    QString m_resinProgramPath{};
    QString m_cncProgramPath{};
    QString m_defaultSlicerMode{};
    QString m_appLanguage{};
    QString m_modelBrowserView{};
    QString m_modelBrowserSort{};
    bool m_watchLibraryFolder{};
    QStringList m_watchFolderPaths{};
    bool m_importLooseFilesToSelectedFolder{};
    bool m_generateThumbnailOnImport{};
    QString m_thumbnailRenderQuality{};
    bool m_sendZipFilesDirectlyToSlicer{};
    bool m_trackSlicerResults{};
    QString m_manualArchiveImportMode{};
    QString m_manualArchiveFolderHandling{};
    bool m_manualArchiveImportIgnoreFirstFolder{};
    bool m_hasSeenConnectorReviewFolderPrompt{};
    QString m_stepPreviewQuality{};
    QString m_previewDefaultUpAxis{};
    QString m_previewBackground{};
    QString m_previewModelColor{};
    bool m_previewRandomBodyColors{};
    bool m_showPrintedStatusMarkers{};
    QString m_previewMeasurementUnits{};
    bool m_useRemoteLibrary{};
    QString m_remoteServerUrl{};
    // The PIN as saved, whatever the current address is. After discovery moves the address from A
    // to B, this still holds the PIN for A while remoteServerToken() returns an empty string. Code
    // that wants the PIN to use must therefore call the getter and not read this member.
    QString m_remoteServerToken{};
    // The server the saved PIN belongs to, held apart from m_remoteServerUrl because the two may
    // differ once a discovered address has been adopted. It has to change together with
    // m_remoteServerToken; otherwise a PIN would be taken as belonging to a server it was not
    // saved for.
    QString m_remoteServerTokenServer{};
    QString m_feedbackServiceUrl{};
    QString m_feedbackProjectId{};
    QString m_feedbackApiKey{};
    bool m_requireCompanionPairing{};
    bool m_diagnosticMode{};
    QStringList m_excludedLibraryFolders{};
    QStringList m_collapsedFolderIDs{};
    QStringList m_favouriteModelKeys{};
    bool m_hasCompletedOnboarding{};
    std::optional<double> m_mainWindowWidth{};
    std::optional<double> m_mainWindowHeight{};
    std::optional<double> m_mainWindowX{};
    std::optional<double> m_mainWindowY{};
    std::optional<double> m_previewWindowWidth{};
    std::optional<double> m_previewWindowHeight{};
    std::optional<double> m_previewWindowX{};
    std::optional<double> m_previewWindowY{};
    std::optional<double> m_imageWindowWidth{};
    std::optional<double> m_imageWindowHeight{};
    std::optional<double> m_imageWindowX{};
    std::optional<double> m_imageWindowY{};
    std::optional<double> m_descriptionWindowWidth{};
    std::optional<double> m_descriptionWindowHeight{};
    std::optional<double> m_descriptionWindowX{};
    std::optional<double> m_descriptionWindowY{};
    QString m_orcaSlicerOutputFolderPath{};
    QString m_prusaSlicerOutputFolderPath{};
    QString m_bambuStudioOutputFolderPath{};
    // These need no braces, as a default-constructed std::optional is already empty and a QMap
    // starts with no entries. The bytes are not interpreted by the accessors, which only copy them
    // in and out.
    std::optional<QByteArray> m_libraryBookmarkData;
    std::optional<QByteArray> m_slicerBookmarkData;
    std::optional<QByteArray> m_resinProgramBookmarkData;
    std::optional<QByteArray> m_cncProgramBookmarkData;
    std::optional<QByteArray> m_orcaSlicerOutputBookmarkData;
    std::optional<QByteArray> m_prusaSlicerOutputBookmarkData;
    std::optional<QByteArray> m_bambuStudioOutputBookmarkData;
    // Kept beside m_watchFolderPaths and joined to it only by the path text. Nothing in the type
    // forces the two to agree, so a listed folder may have no entry here; look a path up with
    // contains() or value(), which leave the map unchanged, and not with operator[], which would
    // insert an empty bookmark.
    QMap<QString, QByteArray> m_watchFolderBookmarkDataByPath;
};

} // namespace brimwell
