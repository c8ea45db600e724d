// Moving models between folders: "Move Selected Here" for the action targets
// and drops of model tiles on sidebar folders, the tests that decide where a
// drag may start and end, and the report of partial failures.

#include "app/state/AppState.h"

#include "app/rules/BulkReports.h"
#include "app/state/ErrorDescription.h"
#include "app/rules/FolderPaths.h"
#include "app/rules/LibraryTexts.h"
#include "app/rules/ModelDrop.h"
#include "app/rules/SidebarSections.h"
#include "platform/UserDialogs.h"

#include <QPointer>

namespace brimwell {

void AppState::moveSelectedModels(const LibraryFolder& folder)
{
    if (isWatchedFolderEntry(folder) || !isLibraryDiskFolder(folder)) {
        return;
    }
    if (refuseLocalEditInRemoteMode()) {
        return;
    }
    const QList<ModelItem> targets = actionTargetModels();
    QStringList ids;
    for (const ModelItem& model : targets) {
        if (isWatchedFolderModel(model.id)) {
            setStatusText(QString(watchedFolderReadOnlyText));
            return;
        }
        ids.append(model.id);
    }
    if (ids.isEmpty()) {
        setStatusText(QStringLiteral("No models selected"));
        return;
    }
    runMoveModels(ids, folder.path);
}

QCoro::Task<void> AppState::runMoveModels(QStringList modelIDs, QString folderPath)
{
    if (refuseLocalEditInRemoteMode()) {
        co_return;
    }
    QPointer<AppState> self(this);
    // The wait for a scan leaves the browser in view; the move itself does not.
    auto scanning = scanLibraryChangesBeforeMove();
    co_await std::move(scanning);
    if (!self) {
        co_return;
    }
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Moving models"));
    std::optional<CoreHelperFolderMoveResult> result;
    QString failure;
    try {
        const QString root = libraryRootPath();
        auto moving = coreHelper().moveModels(root, modelIDs, folderPath);
        result = co_await std::move(moving);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (result) {
        const QStringList moved = result->movedIds.value_or(QStringList());
        setSelectedModelIDs(QSet<QString>(moved.cbegin(), moved.cend()));
        // Arguments are made first: temporaries inside a co_await expression
        // are not safe with every compiler.
        const QString status = result->statusText();
        std::optional<QString> preferredModel;
        if (!moved.isEmpty()) {
            preferredModel = moved.first();
        }
        const QString targetFolder = result->targetFolder.value_or(folderPath);
        auto loading = loadLibrarySnapshot(status, preferredModel, targetFolder);
        co_await std::move(loading);
        if (!self) {
            co_return;
        }
        if (const std::optional<AlertRequest> report = moveReportAlert(*result)) {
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

bool AppState::handleModelDrop(const QMimeData& data, const LibraryFolder& folder)
{
    if (isWatchedFolderEntry(folder) || !isLibraryDiskFolder(folder)) {
        return false;
    }
    // The drop's data lives only as long as the drop event: read it now.
    QStringList texts;
    if (const std::optional<QString> text = droppedModelIDText(data)) {
        texts.append(*text);
    }
    moveDroppedModels(collectDroppedModelIDs(texts), folder.path);
    return true;
}

QCoro::Task<void> AppState::moveDroppedModels(QStringList modelIDs, QString folderPath)
{
    if (modelIDs.isEmpty()) {
        setStatusText(QStringLiteral("No models selected"));
        co_return;
    }
    auto moving = runMoveModels(modelIDs, folderPath);
    co_await std::move(moving);
}

bool AppState::canDropOnFolder(const LibraryFolder& folder) const
{
    return folder.kind == LibraryFolder::Kind::folder && !isWatchedFolderEntry(folder);
}

bool AppState::canDragModel(const ModelItem& model) const
{
    return !isWatchedFolderModel(model.id);
}

bool AppState::canMoveActionModels(const LibraryFolder& folder) const
{
    if (isWatchedFolderEntry(folder) || !isLibraryDiskFolder(folder)) {
        return false;
    }
    const QList<ModelItem> targets = actionTargetModels();
    if (targets.isEmpty()) {
        return false;
    }
    return std::none_of(targets.cbegin(), targets.cend(),
                        [this](const ModelItem& model) { return isWatchedFolderModel(model.id); });
}

} // namespace brimwell
