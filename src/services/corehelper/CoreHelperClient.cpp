/*
 * Runs Core helper commands as processes and turns their output into typed results. Each command
 * method gets its argument list from commandline and hands it to runCommand with the result type.
 * run copies the client's settings into a context, and runWith works from that alone: it resolves
 * the helper, executes it in a detached task under a time limit, passes the output to the decoder
 * and logs how it ended. Process and decoding failures reach the caller as CoreHelperClientError.
 * The archive, related-file, preview and up-axis methods also throw when a decoded result is not
 * ok.
 */
#include "CoreHelperClient.h"

#include "platform/ApplicationBundle.h"
#include "platform/DetachedTask.h"
#include "services/corehelper/CoreHelperCommandLines.h"
#include "services/corehelper/HelperProcess.h"
#include "services/corehelper/LongArgumentFiles.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QScopeGuard>

namespace brimwell {

using namespace std::chrono_literals;

namespace {

const QString logCategory = QStringLiteral("core-helper");

// What the detached run hands back: the standard output, or the failure.
struct ProcessOutcome {
    std::optional<QString> output;
    // Carries the error as a value, so it can pass through the future and be thrown again in the
    // coroutine.
    std::optional<CoreHelperClientError> error;
};

} // namespace

CoreHelperClient::CoreHelperClient(DiagnosticLogger diagnosticLogger)
    : m_diagnosticLogger(std::move(diagnosticLogger))
{
}

// Picks the limit from the two command words: "library scan" gets 30 minutes, "library
// related-file-materialize" 10, other library commands 5, and archive or preview commands 10.
// value() tolerates a list that is too short, so an empty list falls through to the final 30
// minutes, as does an unknown group.
std::chrono::milliseconds CoreHelperClient::timeLimitFor(const QStringList& arguments)
{
    const QString group = arguments.value(0);
    const QString command = arguments.value(1);
    if (group == QLatin1String("library")) {
        static const QStringList longRunning{
            QStringLiteral("scan"), QStringLiteral("scan-startup"), QStringLiteral("scan-external"),
            QStringLiteral("import"), QStringLiteral("archive-review"), QStringLiteral("finish-imports")};
        if (longRunning.contains(command)) {
            return 30min;
        }
        if (command == QLatin1String("related-file-materialize")) {
            return 10min;
        }
        return 5min;
    }
    if (group == QLatin1String("archive") || group == QLatin1String("preview")) {
        return 10min;
    }
    return 30min;
}

// A path set on the client takes precedence over the helper in the application bundle.
QString CoreHelperClient::bundleHelperPath() const
{
    return m_bundleHelperPath.isEmpty() ? ApplicationBundle::helperPath(QStringLiteral("BrimwellCoreHelper"))
                                        : m_bundleHelperPath;
}

HelperInvocation CoreHelperClient::resolveInvocation(const QStringList& arguments) const
{
    return resolveWith(bundleHelperPath(), arguments);
}

// Static, so that runWith can resolve the helper without a client object. Finding no helper
// becomes an exception here, which runWith logs like its other failures.
HelperInvocation CoreHelperClient::resolveWith(const QString& bundleHelperPath, const QStringList& arguments)
{
    auto invocation = resolveHelperInvocation(HelperLocationEnvironment::current(bundleHelperPath), arguments);
    if (!invocation) {
        throw CoreHelperClientError::helperUnavailable();
    }
    return *invocation;
}

// Only the command words: "library", "scan" and a path give "library scan", which keeps options
// and paths out of the name used in the log. A shorter list gives what it has.
QString CoreHelperClient::commandName(const QStringList& arguments)
{
    return arguments.mid(0, 2).join(QLatin1Char(' '));
}

// Not a coroutine itself: it copies the members into the context before runWith starts, so the
// command does not depend on this client staying alive.
QCoro::Task<> CoreHelperClient::run(QStringList arguments, Decode decode) const
{
    return runWith(RunContext{m_diagnosticLogger, bundleHelperPath(), m_timeLimitOverride, m_commandObserver},
                   std::move(arguments), std::move(decode));
}

// Takes its parameters by value because they must live in the coroutine's frame across the
// suspension; the log lambda and the guard below refer to them there.
QCoro::Task<> CoreHelperClient::runWith(RunContext context, QStringList arguments, Decode decode)
{
    QElapsedTimer clock;
    clock.start();
    const QString name = commandName(arguments);
    const auto log = [&context](const QString& message) {
        if (context.logger) {
            context.logger(logCategory, message);
        }
    };
    log(QStringLiteral("command started name=%1 argumentCount=%2").arg(name).arg(arguments.size()));
    // The observer gets false here and true from the guard below, so a start is matched by an end
    // even when the command throws.
    if (context.observer) {
        context.observer(arguments, false);
    }
    // Ends with the run, however it ends.
    const auto ended = qScopeGuard([&context, &arguments] {
        if (context.observer) {
            context.observer(arguments, true);
        }
    });

    // Filled by the outer catch, so that failures in resolving, running and decoding share one log
    // entry and one throw at the end.
    std::optional<CoreHelperClientError> failure;
    try {
        const HelperInvocation invocation = resolveWith(context.bundleHelperPath, arguments);
        const std::chrono::milliseconds limit = context.timeLimitOverride.value_or(timeLimitFor(arguments));
        // The command words (and any launcher arguments before them) are never
        // passed through files.
        const qsizetype firstOption =
            invocation.arguments.size() - arguments.size() + std::min<qsizetype>(2, arguments.size());

        // Built outside the co_await expression: temporaries inside one are not
        // reliably destroyed exactly once by every compiler we build with.
        auto work = [invocation, limit, name, firstOption]() {
            ProcessOutcome result;
            try {
                // Lives until executeHelperProcess has returned, since the rewritten arguments can
                // refer to files it manages.
                LongArgumentFiles files;
                HelperInvocation passed = invocation;
                // rewrite leaves the arguments before firstOption alone. With one launcher
                // argument and five of the command's own, that is 6 - 5 + 2 = 3, so indexes 0 to 2
                // stay as they are. This relies on the resolved list ending with the command's
                // arguments.
                passed.arguments = files.rewrite(invocation.arguments, firstOption);
                result.output = executeHelperProcess(passed, limit, name);
            } catch (const CoreHelperClientError& error) {
                result.error = error;
            }
            return result;
        };
        // executeHelperProcess hands back the output only once the helper is done, so it runs in a
        // detached task while the coroutine is suspended.
        QFuture<ProcessOutcome> running = runDetached(TaskPriority::userInitiated, std::move(work));
        const ProcessOutcome outcome = co_await running;
        if (outcome.error) {
            throw *outcome.error;
        }

        const QString output = outcome.output.value_or(QString());
        const QByteArray utf8 = output.toUtf8();
        try {
            decode(utf8);
        } catch (const JsonDecodeError& error) {
            log(QStringLiteral("command decode failed name=%1 elapsedMs=%2 responseBytes=%3 error=%4")
                    .arg(name)
                    .arg(clock.elapsed())
                    .arg(utf8.size())
                    .arg(error.message()));
            // Still inside the outer try, so the catch below takes it up and a decoding failure
            // gets two log entries: this one with the response size, then the general one.
            throw CoreHelperClientError::invalidResponse(output.trimmed());
        }
        log(QStringLiteral("command finished name=%1 elapsedMs=%2 responseBytes=%3")
                .arg(name)
                .arg(clock.elapsed())
                .arg(utf8.size()));
        // Success leaves here, so the code after the try runs only with failure set.
        co_return;
    } catch (const CoreHelperClientError& error) {
        failure = error;
    }
    log(QStringLiteral("command failed name=%1 elapsedMs=%2 error=%3")
            .arg(name)
            .arg(clock.elapsed())
            .arg(failure->description()));
    throw *failure;
}

// Library commands.

QCoro::Task<CoreHelperScanResult> CoreHelperClient::scanLibrary(QString libraryRoot, bool startup,
                                                                QStringList excludedFolders, bool retrySetAside) const
{
    // Like the other library commands, returns the task directly instead of awaiting it; the
    // argument list is complete before the parameters go out of scope.
    return runCommand<CoreHelperScanResult>(commandline::scanLibrary(libraryRoot, startup, excludedFolders, retrySetAside));
}

QCoro::Task<CoreHelperScanResult> CoreHelperClient::scanExternalFolder(QString watchedFolder, QString settingsFolder,
                                                                       CoreHelperSettings settings, bool retrySetAside) const
{
    return runCommand<CoreHelperScanResult>(commandline::scanExternalFolder(watchedFolder, settingsFolder, settings, retrySetAside));
}

QCoro::Task<CoreHelperPrintedStatusResult> CoreHelperClient::setPrintedStatus(QString libraryRoot, QString modelId,
                                                                              ModelItem::PrintedStatus status) const
{
    return runCommand<CoreHelperPrintedStatusResult>(commandline::setPrintedStatus(libraryRoot, modelId, status));
}

QCoro::Task<CoreHelperDeleteResult> CoreHelperClient::deleteModels(QString libraryRoot, QStringList modelIds) const
{
    return runCommand<CoreHelperDeleteResult>(commandline::deleteModels(libraryRoot, modelIds));
}

QCoro::Task<CoreHelperFolderResult> CoreHelperClient::createFolder(QString libraryRoot, QString folder) const
{
    return runCommand<CoreHelperFolderResult>(commandline::createFolder(libraryRoot, folder));
}

QCoro::Task<CoreHelperFolderResult> CoreHelperClient::renameFolder(QString libraryRoot, QString folder,
                                                                   QString targetFolder) const
{
    return runCommand<CoreHelperFolderResult>(commandline::renameFolder(libraryRoot, folder, targetFolder));
}

QCoro::Task<CoreHelperFolderResult> CoreHelperClient::deleteFolder(QString libraryRoot, QString folder) const
{
    return runCommand<CoreHelperFolderResult>(commandline::deleteFolder(libraryRoot, folder));
}

QCoro::Task<CoreHelperFolderMoveResult> CoreHelperClient::moveModels(QString libraryRoot, QStringList modelIds,
                                                                     QString targetFolder) const
{
    return runCommand<CoreHelperFolderMoveResult>(commandline::moveModels(libraryRoot, modelIds, targetFolder));
}

QCoro::Task<CoreHelperImportResult> CoreHelperClient::importFiles(
    QString libraryRoot, std::optional<QString> destinationFolder, QStringList filePaths,
    QMap<QString, ManualArchiveImportOptions> archiveOptions) const
{
    return runCommand<CoreHelperImportResult>(
        commandline::importFiles(libraryRoot, destinationFolder, filePaths, archiveOptions));
}

QCoro::Task<CoreHelperMetadataUpdateResult> CoreHelperClient::updateImportedMetadata(
    QString libraryRoot, CoreHelperImportedMetadataUpdate update) const
{
    return runCommand<CoreHelperMetadataUpdateResult>(commandline::updateImportedMetadata(libraryRoot, update));
}

QCoro::Task<CoreHelperArchiveReviewResult> CoreHelperClient::reviewArchive(QString libraryRoot, QString modelId,
                                                                           ManualArchiveImportOptions options) const
{
    return runCommand<CoreHelperArchiveReviewResult>(commandline::reviewArchive(libraryRoot, modelId, options));
}

QCoro::Task<CoreHelperMetadataUpdateResult> CoreHelperClient::updateMetadata(QString libraryRoot,
                                                                             CoreHelperMetadataUpdate update) const
{
    return runCommand<CoreHelperMetadataUpdateResult>(commandline::updateMetadata(libraryRoot, update));
}

QCoro::Task<CoreHelperBatchMetadataResult> CoreHelperClient::updateBatchMetadata(QString libraryRoot,
                                                                                 BatchMetadataEditorValues values) const
{
    // The result is passed on as decoded, so the caller has to look at its ok flag.
    // saveModelUpAxis gets the same result type but throws when ok is false.
    return runCommand<CoreHelperBatchMetadataResult>(commandline::updateBatchMetadata(libraryRoot, values));
}

// Archive, related-file and preview commands. Each copies what it needs into
// its own frame before the first suspension.

QCoro::Task<CoreHelperArchiveInspectResult> CoreHelperClient::inspectArchive(QString archivePath, QString modelId) const
{
    // The task is a named variable for the same reason as the work lambda in runWith: no temporary
    // inside the co_await expression.
    auto task = runCommand<CoreHelperArchiveInspectResult>(commandline::inspectArchive(archivePath, modelId));
    const auto result = co_await std::move(task);
    // The helper can run to its end and still report a failure in its JSON. This check turns that
    // into the same exception type as a failed process, with a fixed text if the helper gave none.
    // It comes after the command has ended, so runWith does not log it as failed.
    if (!result.ok) {
        throw CoreHelperClientError::commandFailed(result.error.value_or(QStringLiteral("Could not inspect archive.")));
    }
    co_return result;
}

QCoro::Task<QList<RelatedFileItem>> CoreHelperClient::relatedFiles(QString libraryRoot, QString modelId,
                                                                   std::optional<QString> externalSettingsFolder) const
{
    auto task = runCommand<CoreHelperRelatedFilesResult>(commandline::relatedFiles(libraryRoot, modelId, externalSettingsFolder));
    const auto result = co_await std::move(task);
    if (!result.ok) {
        throw CoreHelperClientError::commandFailed(result.error.value_or(QStringLiteral("Could not find related files.")));
    }
    // Only the list is returned, as ok has been checked; an empty list therefore means that the
    // helper reported no files.
    co_return result.files;
}

QCoro::Task<CoreHelperPreviewSceneResult> CoreHelperClient::previewScene(QString modelPath,
                                                                         std::optional<QString> libraryRoot,
                                                                         CoreHelperSettings settings,
                                                                         std::optional<QString> upAxis) const
{
    auto task =
        runCommand<CoreHelperPreviewSceneResult>(commandline::previewScene(modelPath, libraryRoot, settings, upAxis));
    auto result = co_await std::move(task);
    // An ok result without a usable path also counts as a failure, so callers can dereference
    // scenePath without testing it.
    if (!result.ok || !result.scenePath || result.scenePath->isEmpty()) {
        throw CoreHelperClientError::commandFailed(
            result.error.value_or(QStringLiteral("Could not create native preview scene.")));
    }
    co_return result;
}

QCoro::Task<QString> CoreHelperClient::previewHtml(QString modelPath, std::optional<QString> libraryRoot, QString title,
                                                   CoreHelperSettings settings) const
{
    auto task =
        runCommand<CoreHelperPreviewHtmlResult>(commandline::previewHtml(modelPath, libraryRoot, title, settings));
    const auto result = co_await std::move(task);
    // htmlPath has to be tested along with ok because it is dereferenced below.
    if (!result.ok || !result.htmlPath) {
        throw CoreHelperClientError::commandFailed(result.error.value_or(QStringLiteral("Could not create preview.")));
    }
    co_return *result.htmlPath;
}

QCoro::Task<> CoreHelperClient::saveModelUpAxis(QString libraryRoot, QString modelId,
                                                std::optional<QString> upAxis) const
{
    auto task = runCommand<CoreHelperBatchMetadataResult>(commandline::saveModelUpAxis(libraryRoot, modelId, upAxis));
    const auto result = co_await std::move(task);
    // The result carries nothing else the caller gets: finishing without an exception is the sign
    // that the axis was saved.
    if (!result.ok) {
        throw CoreHelperClientError::commandFailed(
            result.error.value_or(QStringLiteral("Could not save the model up axis.")));
    }
}

} // namespace brimwell
