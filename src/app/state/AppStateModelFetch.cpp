/*
 * Gets a model's file onto this machine before it is used, and extracts single archive entries
 * through the Core helper. The path from modelFileURL is kept when the library is local or
 * something exists there; otherwise the remote server client downloads the model. The coroutines
 * take their arguments by value, since a reference could dangle once they suspend.
 */
#include "app/state/AppState.h"

#include "app/rules/ModelFileTypes.h"
#include "services/corehelper/CoreHelperCommandLines.h"

#include <QFileInfo>

namespace brimwell {

namespace {

// A local copy is usable when something is there; the root path itself is
// what a remote record without a file resolves to, never the model's file.
bool isUsableLocalFile(const QUrl& url)
{
    // A URL that is not a file URL gives an empty path here, which does not exist, so it counts as
    // not usable.
    const QString path = url.toLocalFile();
    return path != QLatin1String("/") && QFileInfo::exists(path);
}

} // namespace

// Returns whether the step succeeded. Only a failure reaches the status line; a success is just
// logged.
bool AppState::logFetchOutcome(const QString& category, const QString& step, const QString& doneWord,
                               const QString& modelID, const std::optional<QString>& failure, const QUrl& file)
{
    if (failure) {
        log(category, step + QStringLiteral(" failed id=%1 error=%2").arg(loggedName(modelID), *failure));
        setStatusText(*failure);
        return false;
    }
    log(category, step + QStringLiteral(" %1 id=%2 %3").arg(doneWord, loggedName(modelID), fileDiagnosticsText(file)));
    return true;
}

QCoro::Task<ModelItem> AppState::downloadRemoteArchive(ModelItem model, QString reason)
{
    const QUrl local = modelFileURL(model);
    // With a local library the path is returned even when nothing exists there, so a result does
    // not prove that the file is present.
    if (!isRemoteLibraryActive() || isUsableLocalFile(local)) {
        co_return model.withFileURL(local);
    }
    const QString server = m_settings->remoteServerUrl();
    log(QStringLiteral("archive"), QStringLiteral("remote archive download requested reason=\"%1\" id=%2 server=%3")
                                       .arg(reason, loggedName(model.id), server));
    const std::optional<QString> token = m_settings->remoteServerToken();
    auto downloading = m_remoteServerClient.downloadModel(server, token, model);
    const QUrl downloaded = co_await std::move(downloading);
    log(QStringLiteral("archive"), QStringLiteral("remote archive download ready reason=\"%1\" id=%2 %3")
                                       .arg(reason, loggedName(model.id), fileDiagnosticsText(downloaded)));
    co_return model.withFileURL(downloaded);
}

QCoro::Task<QUrl> AppState::ensureLocalModelFile(ModelItem model, QString reason)
{
    const QUrl local = modelFileURL(model);
    // This must come before the model is moved into the download call below.
    if (!isRemoteLibraryActive() || isUsableLocalFile(local)) {
        co_return local;
    }
    auto fetching = downloadRemoteArchive(std::move(model), std::move(reason));
    const ModelItem fetched = co_await std::move(fetching);
    co_return fetched.fileURL;
}

QCoro::Task<QUrl> AppState::extractArchiveEntry(QUrl archiveURL, QString modelID, QString entryPath,
                                                bool forDefaultApplication)
{
    const QStringList arguments
        = commandline::extractArchiveEntry(archiveURL.toLocalFile(), modelID, entryPath, forDefaultApplication);
    auto extracting = m_coreHelper->runCommand<CoreHelperArchiveExtractResult>(arguments);
    const CoreHelperArchiveExtractResult result = co_await std::move(extracting);
    // Success needs both the ok flag and a path; anything else throws, with the helper's own error
    // text when it gave one.
    if (result.ok && result.extractedPath) {
        co_return QUrl::fromLocalFile(*result.extractedPath);
    }
    throw CoreHelperClientError::commandFailed(result.error.value_or(QStringLiteral("Could not extract archive entry.")));
}

} // namespace brimwell
