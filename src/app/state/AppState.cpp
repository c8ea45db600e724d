/*
 * Builds the application's controller and keeps the browser's view settings in step with the
 * stored ones. The constructor makes the settings, the diagnostics recorder and the helper client
 * in that order, restores the browser state, and leaves the diagnostics start and the program
 * search to the event loop. Afterwards, assigning the view mode, sort mode, printed markers or
 * collapsed folders emits the change signal and then runs the matching persist method here, which
 * copies the published value into AppSettings. Logging goes through the recorder, so it must exist
 * before anything logs.
 */
#include "app/state/AppState.h"

#include "platform/DetachedTask.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"
#include "services/library/SettingsFile.h"
#include "app/rules/LibraryTexts.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace brimwell {

AppState& AppState::shared()
{
    // Only the pointer is static, so static destruction at exit does not run ~AppState.
    static AppState* instance = new AppState();
    return *instance;
}

AppState::AppState(QObject* parent)
    : QObject(parent)
    , m_quickLookPreviewer(QuickLookPreviewer::shared())
    , m_modelPreviewer(ModelPreviewer::shared())
    , m_slicerOutputTracker{5.0, {QStringLiteral("gcode"), QStringLiteral("gco"), QStringLiteral("bgcode")}}
    , m_remoteServerClient(std::chrono::seconds(12), std::chrono::seconds(12))
{
    // The settings read the file (and create the support folders) first; the
    // update service and the Core helper client come next.
    m_settings = std::make_unique<AppSettings>();
    // The callback reads the published state at each call, so a sample reflects the library at
    // that moment; visibleModelIndices gives the filtered count without copying models.
    m_diagnostics = std::make_unique<DiagnosticsRecorder>(DiagnosticLogFile::standard(), [this] {
        // The sampler's view of the library.
        return DiagnosticLibraryState{models().size(),
                                      static_cast<qint64>(visibleModelIndices().size()),
                                      folders().size(),
                                      selectedModelIDs().size(),
                                      isLoadingLibrary(),
                                      isWatchingLibrary(),
                                      isRemoteLibraryActive()};
    });
    m_diagnostics->setDiagnosticMode(m_settings->diagnosticMode());
    // logger() dereferences m_diagnostics, so the recorder has to be created before this line.
    m_coreHelper = std::make_unique<CoreHelperClient>(logger());
    QPointer<AppState> observed(this);
    m_coreHelper->setCommandObserver([observed](const QStringList& arguments, bool ended) {
        if (observed) {
            observed->noteHelperCommand(arguments, ended);
        }
    });
    setModelImagesLoader(libraryImagesLoader());

    // Needs m_settings in place: the setters it calls also write back through their persist hooks.
    restoreBrowserState();
    setIsOnboardingVisible(!m_settings->hasCompletedOnboarding());

    m_directUpdateService.attachDiagnosticLogger(m_diagnostics->updaterLogger());
    m_remoteServerClient.setDiagnosticLogger(logger());

    // Apply the stored diagnostic mode right after construction, then every
    // distinct value the settings publish.
    // The sign-in start follows its switch.
    connect(m_settings.get(), &AppSettings::startWithMacOSChanged, this, &AppState::applyStartAtLogin);
    // Seeded with the stored value, so a signal that repeats it queues nothing. From false, the
    // signals true, true, false queue two calls: one with true, one with false.
    m_lastPublishedDiagnosticMode = m_settings->diagnosticMode();
    connect(m_settings.get(), &AppSettings::diagnosticModeChanged, this, [this](bool enabled) {
        m_diagnostics->setDiagnosticMode(enabled);
        // Equal consecutive values are dropped, so one sampler runs per switch-on.
        if (enabled != m_lastPublishedDiagnosticMode) {
            m_lastPublishedDiagnosticMode = enabled;
            QPointer<AppState> self(this);
            // The value is captured by copy, so each queued call applies the mode it was queued
            // for, even if the setting has changed again since.
            QTimer::singleShot(0, this, [self, enabled] {
                if (self) {
                    self->setDiagnosticsEnabled(enabled);
                }
            });
        }
    });
    QPointer<AppState> self(this);
    const bool storedDiagnosticMode = m_settings->diagnosticMode();
    QTimer::singleShot(0, this, [self, storedDiagnosticMode] {
        if (self) {
            self->setDiagnosticsEnabled(storedDiagnosticMode);
        }
    });

    log(QStringLiteral("app"), QStringLiteral("initialized library=%1 remote=%2 onboarding=%3")
                                   .arg(libraryRootPath(), flagText(m_settings->useRemoteLibrary()),
                                        flagText(!m_settings->hasCompletedOnboarding())));

    // The returned task is dropped; a QCoro task starts at once and runs on without its handle.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->autoApplyDetectedPrograms();
        }
    });
}

// A search of the disk for programs may still be running: it holds copies of
// what it reads, and the program's end waits for it (endDetachedWork).
AppState::~AppState() = default;

void AppState::restoreBrowserState()
{
    setViewMode(viewModeFromSettingsText(m_settings->modelBrowserView()));
    assignSortMode(sortModeFromSettingsText(m_settings->modelBrowserSort()));
    setShowPrintedStatusMarkers(m_settings->showPrintedStatusMarkers());
    const QStringList collapsed = m_settings->collapsedFolderIDs();
    // Blank ids stay in the published set but are left out of the list that the setter's hook
    // stores.
    setCollapsedFolderIDs(QSet<QString>(collapsed.begin(), collapsed.end()));
    const QStringList favourites = m_settings->favouriteModelKeys();
    m_favouriteModelKeys = QSet<QString>(favourites.begin(), favourites.end());
    Q_EMIT favouriteModelKeysChanged();
}

QString AppState::libraryRootPath() const
{
    // A folder's path, made from the setting at each use, written as a
    // directory's path is (no trailing "/").
    return QDir::cleanPath(m_settings->libraryFolderPath());
}

void AppState::log(const QString& category, const QString& message)
{
    m_diagnostics->log(category, message);
}

void AppState::showRunReport(const QString& category, const AlertRequest& alert)
{
    if (detachedWorkEnding().isCancelled()) {
        // An alert titled "Import Finished With Issues" is logged as "import finished with issues
        // at the end: " and its informative text.
        log(category, QStringLiteral("%1 at the end: %2").arg(alert.message.toLower(), alert.informativeText));
        return;
    }
    UserDialogs::current().runAlert(alert);
}

DiagnosticLogger AppState::logger()
{
    return m_diagnostics->serviceLogger();
}

void AppState::setDiagnosticsEnabled(bool enabled)
{
    m_diagnosticsEnabled = enabled;
    m_diagnostics->setDiagnosticsEnabled(enabled);
}

// Runs after viewModeChanged has been emitted, so slots connected directly to that signal still
// find the previous mode in the settings.
void AppState::persistViewMode()
{
    m_settings->setBatchingSettingsUpdate(true);
    m_settings->setModelBrowserView(settingsText(viewMode()));
    m_settings->setBatchingSettingsUpdate(false);
    m_settings->saveSettings();
}

void AppState::persistSortMode()
{
    m_settings->setBatchingSettingsUpdate(true);
    m_settings->setModelBrowserSort(rawValue(sortMode()));
    m_settings->setBatchingSettingsUpdate(false);
    m_settings->saveSettings();
}

void AppState::persistPrintedStatusMarkers()
{
    // While the browser state is restored the two values are equal, so this hook returns without
    // writing.
    if (m_settings->showPrintedStatusMarkers() == showPrintedStatusMarkers()) {
        return;
    }
    m_settings->setShowPrintedStatusMarkers(showPrintedStatusMarkers());
}

void AppState::persistCollapsedFolderIDs()
{
    QStringList ids;
    // A QSet has no fixed order, so the ids are sorted before storing: "b", " " and "A" give "A",
    // "b". Trimming only tests for blanks; the id is kept with its own spaces. Ids that compare
    // equal keep the order the set gave them.
    for (const QString& id : collapsedFolderIDs()) {
        if (!id.trimmed().isEmpty()) {
            ids.push_back(id);
        }
    }
    std::stable_sort(ids.begin(), ids.end(),
                     [](const QString& a, const QString& b) { return localizedCaseInsensitiveCompare(a, b) < 0; });
    m_settings->setBatchingSettingsUpdate(true);
    m_settings->setCollapsedFolderIDs(ids);
    m_settings->setBatchingSettingsUpdate(false);
    m_settings->saveSettings();
}

} // namespace brimwell
