// Deleting models: after a confirmation that says how many files leave the
// disk, the Core helper deletes the files and their records, the library is
// reloaded and an alert lists the deletions that failed.

#include "app/state/AppState.h"

#include "app/rules/BulkReports.h"
#include "app/rules/DeleteConfirmations.h"
#include "app/state/ErrorDescription.h"
#include "app/rules/LibraryTexts.h"
#include "platform/UserDialogs.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace brimwell {

namespace {

// Whether anything (a file, a folder or a link, even a dangling one) is at the path.
bool somethingExistsAt(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

void AppState::deleteSelectedModels()
{
    if (refuseLocalEditInRemoteMode()) {
        return;
    }
    const QList<ModelItem> targets = actionTargetModels();
    if (targets.isEmpty()) {
        setStatusText(QStringLiteral("No models selected"));
        return;
    }
    for (const ModelItem& model : targets) {
        if (isWatchedFolderModel(model.id)) {
            setStatusText(QString(watchedFolderReadOnlyText));
            return;
        }
    }
    const qsizetype count = targets.size();
    // Counted at the files the helper deletes: an archive entry's archive,
    // not the stored entry path, which never exists on disk; several entries
    // of one archive are one file.
    QSet<QString> existingFiles;
    for (const ModelItem& model : targets) {
        const QString path = modelFileURL(model).toLocalFile();
        if (somethingExistsAt(path)) {
            existingFiles.insert(path);
        }
    }
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = count == 1 ? QStringLiteral("Delete Model") : QStringLiteral("Delete Models");
    alert.informativeText = count == 1
        ? deleteConfirmationText(targets.first())
        : deleteModelsConfirmationText(count, existingFiles.size(), modelsDeletedAlong(targets, models()).size());
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // Return answers Cancel: deleting takes a click on Delete.
    alert.defaultButton = 1;
    if (UserDialogs::current().runAlert(alert) != 0) {
        return;
    }
    runDeleteModels(targets);
}

QString AppState::deleteConfirmationText(const ModelItem& model) const
{
    // An archive-backed model names its archive: that is the file that goes,
    // and with it every other model of the archive.
    const QString path = modelFileURL(model).toLocalFile();
    QStringList along;
    for (const ModelItem& other : modelsDeletedAlong({model}, models())) {
        along.append(other.title);
    }
    return deleteModelConfirmationText(model.title, path, somethingExistsAt(path), along);
}

QCoro::Task<void> AppState::runDeleteModels(QList<ModelItem> models)
{
    if (refuseLocalEditInRemoteMode()) {
        co_return;
    }
    QPointer<AppState> self(this);
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Deleting"));
    QStringList ids;
    for (const ModelItem& model : models) {
        ids.append(model.id);
    }
    std::optional<CoreHelperDeleteResult> result;
    QString failure;
    try {
        const QString root = libraryRootPath();
        auto deleting = coreHelper().deleteModels(root, ids);
        result = co_await std::move(deleting);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (result) {
        // Every id asked for loses its tick, deleted or not.
        QSet<QString> ticked = selectedModelIDs();
        for (const QString& id : ids) {
            ticked.remove(id);
        }
        setSelectedModelIDs(ticked);
        if (ticked.isEmpty()) {
            setIsSelectionMode(false);
        }
        const QString status = result->statusText();
        auto loading = loadLibrarySnapshot(status);
        co_await std::move(loading);
        if (!self) {
            co_return;
        }
        if (const std::optional<AlertRequest> report = deleteReportAlert(*result)) {
            showRunReport(QStringLiteral("library"), *report);
        }
    } else {
        setStatusText(failure);
        auto loading = loadLibrarySnapshot(failure);
        co_await std::move(loading);
    }
    if (self) {
        setIsLoadingLibrary(false);
    }
}

} // namespace brimwell
