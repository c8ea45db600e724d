/*
 * Carries out what the user asks for around the settings: slicer tracking, feedback, the image
 * cache, start at login, and finding and testing a remote server. Feedback, server test and
 * discovery are each split in two: a plain method sets a busy flag and the first status text, and
 * a coroutine waits for the answer, reports it and clears the flag last. Discovery leads into the
 * server test, which reads the address back from the settings, so the found address has to be
 * stored first. A test that succeeds switches the library to remote mode.
 */
#include "app/state/AppState.h"

#include "app/state/RemoteServerErrorMessage.h"

#include "platform/AutostartEntry.h"
#include "platform/ShownTextCut.h"
#include "platform/Workspace.h"
#include "services/library/AppSettings.h"
#include "services/library/ThumbnailImageCache.h"
#include "app/rules/LibraryTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

namespace brimwell {

void AppState::setSlicerOutputTracking(bool enabled)
{
    // An unchanged value ends here, so the setting is not written again and running tasks are left
    // alone.
    if (enabled == m_settings->trackSlicerResults()) {
        return;
    }
    m_settings->setTrackSlicerResults(enabled);
    if (!enabled) {
        // The tokens are cancelled before the list is cleared, because the list is what this
        // method reaches the running tasks through. Switching tracking on starts nothing here; it
        // only changes the setting.
        for (const CancellationToken& task : std::as_const(slicerTrackingTasks)) {
            task.cancel();
        }
        slicerTrackingTasks.clear();
        slicerTrackingSessionIDs.clear();
    }
    log(QStringLiteral("slicer-output"), QStringLiteral("tracking preference changed enabled=") + flagText(enabled));
}

void AppState::sendAnonymousFeedback(AnonymousFeedbackKind kind, const QString& title, const QString& message,
                                     bool includeDiagnostics)
{
    // One submission at a time: a second request is dropped without a text until
    // runAnonymousFeedback clears the flag.
    if (isSendingAnonymousFeedback()) {
        return;
    }
    // A message of spaces or line breaks alone counts as empty. It is refused before the busy flag
    // is set, so this return has nothing to undo.
    const QString trimmedMessage = message.trimmed();
    if (trimmedMessage.isEmpty()) {
        setAnonymousFeedbackStatusText(QStringLiteral("Please describe what happened before sending."));
        return;
    }
    // The flag must be set before the coroutine is called. The coroutine runs at once and could
    // reach its end before returning here; a flag set afterwards would then stay on.
    setIsSendingAnonymousFeedback(true);
    setAnonymousFeedbackStatusText(QStringLiteral("Sending anonymous feedback..."));
    log(QStringLiteral("feedback"), QStringLiteral("anonymous submission started kind=%1 diagnostics=%2")
                                        .arg(rawValue(kind), flagText(includeDiagnostics)));
    // Model count and library root are taken now, so the report describes the library as it was
    // when the feedback was sent, not after the wait.
    runAnonymousFeedback(kind, title, trimmedMessage, includeDiagnostics, models().size(), libraryRootPath());
}

QCoro::Task<void> AppState::runAnonymousFeedback(AnonymousFeedbackKind kind, QString title, QString message,
                                                 bool includeDiagnostics, qint64 modelCount, QString libraryRoot)
{
    QPointer<AppState> self(this);
    const AnonymousFeedbackConfiguration configuration{m_settings->feedbackServiceUrl(), m_settings->feedbackProjectId(),
                                                       m_settings->feedbackApiKey()};
    std::optional<QString> failure;
    try {
        auto sending = m_anonymousFeedbackReporter.sendFeedback(configuration, kind, title, message, includeDiagnostics,
                                                                modelCount, libraryRoot);
        co_await std::move(sending);
    } catch (const AnonymousFeedbackError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        setAnonymousFeedbackStatusText(*failure);
        log(QStringLiteral("feedback"), QStringLiteral("anonymous submission failed error=") + *failure);
    } else {
        setAnonymousFeedbackStatusText(QStringLiteral("Anonymous feedback sent. Thank you."));
        log(QStringLiteral("feedback"), QStringLiteral("anonymous submission succeeded"));
    }
    // Cleared last on both outcomes, when the result text is already in place.
    setIsSendingAnonymousFeedback(false);
}

void AppState::revealLibraryFolder()
{
    const QString root = libraryRootPath();
    showInFileManager(root, QFileInfo(root).fileName());
}

void AppState::openAppSupportFolder()
{
    // cleanPath drops a trailing slash, which would leave fileName() empty below: "/data/Support/"
    // gives "", "/data/Support" gives "Support".
    const QString folder = QDir::cleanPath(AppSettings::applicationSupportFolderURL().toLocalFile());
    // The folder may not exist yet, and the desktop needs something to open. mkpath also succeeds
    // when the folder is already there.
    QDir().mkpath(folder);
    openInDefaultApplication(folder, QFileInfo(folder).fileName());
}

// Empties the cache on disk by removing its folder and making it anew, then drops the images held
// in memory. Both outcomes are told in the status line and the log, and the operation text is
// cleared at the end either way.
void AppState::clearImageCache()
{
    const QString cacheFolder =
        QDir(AppSettings::applicationSupportFolderURL().toLocalFile()).filePath(QStringLiteral("Cache"));
    log(QStringLiteral("cache"), QStringLiteral("clear image cache requested path=") + cacheFolder);
    setOperationStatusText(QStringLiteral("Clearing cached thumbnails and decoded image memory."));

    QString error;
    QDir cache(cacheFolder);
    // The removal happens inside the condition. When it succeeds, the condition is false and the
    // chain goes on: the next test finds nothing at the path and mkpath makes an empty folder. A
    // folder that never existed takes the same way without a removal. Each test builds a fresh
    // QFileInfo, since a kept one may answer from cached data.
    if (QFileInfo(cacheFolder).isDir() && !cache.removeRecursively()) {
        error = QStringLiteral("Could not remove the folder ") + cacheFolder;
    } else if (QFileInfo(cacheFolder).exists() && !QFileInfo(cacheFolder).isDir()) {
        error = QStringLiteral("A file is in the place of the folder ") + cacheFolder;
    } else if (!QDir().mkpath(cacheFolder)) {
        error = QStringLiteral("Could not create the folder ") + cacheFolder;
    }
    if (error.isEmpty()) {
        // The memory cache is cleared only when the folder on disk was renewed; after a failure
        // the decoded images stay.
        clearThumbnailImageCache();
        setStatusText(QStringLiteral("Image cache cleared"));
        log(QStringLiteral("cache"), QStringLiteral("image cache cleared"));
    } else {
        setStatusText(QStringLiteral("Could not clear image cache"));
        log(QStringLiteral("cache"), QStringLiteral("image cache clear failed error=") + error);
    }
    setOperationStatusText(QString());
}

void AppState::applyStartAtLogin(bool enabled)
{
    // The program's own path is passed along for the login entry. Whether it was applied is told
    // only in the log, not in the status line.
    const bool applied = AutostartEntry::apply(enabled, QCoreApplication::applicationFilePath());
    log(QStringLiteral("settings"), QStringLiteral("start at login changed enabled=%1 entry=%2 applied=%3")
                                        .arg(flagText(enabled), AutostartEntry::path(), flagText(applied)));
}

void AppState::testRemoteServer()
{
    const QString address = m_settings->remoteServerUrl().trimmed();
    // An address of blanks alone ends here, before the testing flag is set.
    if (address.isEmpty()) {
        setRemoteServerStatusText(QStringLiteral("Enter a server address first"));
        setStatusText(remoteServerStatusText());
        return;
    }
    setIsTestingRemoteServer(true);
    setRemoteServerStatusText(QStringLiteral("Testing server"));
    // The log tells only whether a token is set, never the token itself.
    log(QStringLiteral("remote"), QStringLiteral("test connection started server=%1 tokenSet=%2")
                                      .arg(address, flagText(!m_settings->remoteServerToken().trimmed().isEmpty())));
    runRemoteServerTest(address, m_settings->remoteServerToken());
}

// Asks the server for its status and reports the answer. Address and token come in as copies, so
// the test finishes with the values it began with even if the settings change meanwhile.
QCoro::Task<void> AppState::runRemoteServerTest(QString address, QString token)
{
    QPointer<AppState> self(this);
    QElapsedTimer started;
    started.start();
    std::optional<RemoteServerStatus> status;
    QString failureText;
    QString failureDescription;
    try {
        auto fetching = m_remoteServerClient.fetchStatus(address, token);
        status = co_await std::move(fetching);
    } catch (const std::exception& error) {
        // Two texts are made from one error: the first is shown as the server status, the second
        // goes to the log.
        failureText = remoteServerErrorMessage(error, address);
        failureDescription = remoteErrorDescription(error);
    }
    if (!self) {
        co_return;
    }
    const QString elapsed = QString::number(started.elapsed());
    if (status) {
        // Only an answered test turns remote mode on; a failed one leaves the setting as it was.
        m_settings->setUseRemoteLibrary(true);
        setRemoteServerStatusText(QStringLiteral("Connected"));
        // A server that names no library path is shown by its address instead.
        setStatusText(QStringLiteral("Server: ")
                      + cutToQuotedLine(status->libraryPath.isEmpty() ? address : status->libraryPath));
        log(QStringLiteral("remote"), QStringLiteral("test connection succeeded elapsed=%1ms library=%2 database=%3")
                                          .arg(elapsed, loggedName(status->libraryPath), loggedName(status->databasePath)));
    } else {
        setRemoteServerStatusText(failureText);
        setStatusText(QStringLiteral("Server connection failed"));
        log(QStringLiteral("remote"),
            QStringLiteral("test connection failed elapsed=%1ms error=%2").arg(elapsed, failureDescription));
    }
    setIsTestingRemoteServer(false);
}

void AppState::discoverRemoteServers()
{
    setIsDiscoveringRemoteServer(true);
    setRemoteServerStatusText(QStringLiteral("Discovering servers"));
    log(QStringLiteral("remote"), QStringLiteral("discovery started"));
    runRemoteServerDiscovery();
}

QCoro::Task<void> AppState::runRemoteServerDiscovery()
{
    QPointer<AppState> self(this);
    QElapsedTimer started;
    started.start();
    auto discovering = m_remoteServerClient.discoverServers(remoteServerDiscoveryTimeout);
    const QList<RemoteServerDiscoveryTarget> targets = co_await std::move(discovering);
    if (!self) {
        co_return;
    }
    log(QStringLiteral("remote"), QStringLiteral("discovery finished elapsed=%1ms targets=%2")
                                      .arg(QString::number(started.elapsed()), discoveryTargetIDs(targets)));
    // The first server in the list is taken; others appear only in the log line above.
    if (!targets.isEmpty()) {
        const RemoteServerDiscoveryTarget& first = targets.first();
        // The PIN stays with the server it was saved for: a stranger that
        // answers discovery is tested without it.
        m_settings->adoptDiscoveredRemoteServerUrl(first.id());
        // Remote mode is set before the server has been tested. The test does not switch it off
        // again, so it stays on even if the connection fails.
        m_settings->setUseRemoteLibrary(true);
        setRemoteServerStatusText(QStringLiteral("Found ") + cutToQuotedLine(first.displayName));
        setStatusText(QStringLiteral("%1 at %2").arg(cutToQuotedLine(first.displayName), cutToQuotedLine(first.id())));
        // The test reads the address from the settings, so it must come after the adoption above.
        // It runs on by itself and reports under its own flag; the discovery flag below may be
        // cleared while it still waits.
        testRemoteServer();
    } else {
        setRemoteServerStatusText(QStringLiteral("No Brimwell servers found"));
        setStatusText(remoteServerStatusText());
    }
    setIsDiscoveringRemoteServer(false);
}

} // namespace brimwell
