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

#include <QDir>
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
    // A move is accepted work like a save that moves: it takes its turn after
    // the saves, updates and moves asked for before it (two at once would each
    // end the other's loading state and race each other's files), and the
    // program's end keeps the event loop turning until it is made.
    const quint64 key = ++m_lastMoveKey;
    m_pendingMoves.insert(key, UnfinishedMove{libraryRootPath(), folderPath, modelIDs});
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    startMetadataRun(AcceptedWork(QStringLiteral("move models=%1 folder=%2").arg(modelIDs.join(QLatin1Char(',')), folderPath)),
                     [this, modelIDs, folderPath, key, done] { makeModelMove(modelIDs, folderPath, key, done); });
    co_await finished;
}

QCoro::Task<void> AppState::makeModelMove(QStringList modelIDs, QString folderPath, quint64 moveKey,
                                          std::shared_ptr<QPromise<void>> done)
{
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
    // The helper has answered: whatever it made of the move is on disk, and
    // what it could not do is reported below.
    m_pendingMoves.remove(moveKey);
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
        finishMetadataRun();
    }
    done->finish();
}

void AppState::keepUnfinishedMoves()
{
    if (m_pendingMoves.isEmpty()) {
        return;
    }
    const QString path = unfinishedMovesFilePath();
    QList<UnfinishedMove> kept = readUnfinishedMoves(path);
    for (const UnfinishedMove& move : std::as_const(m_pendingMoves)) {
        log(QStringLiteral("library"), QStringLiteral("move not made before the end models=%1 folder=%2")
                                           .arg(move.modelIDs.join(QLatin1Char(',')), move.folder));
        kept.append(move);
    }
    if (!writeUnfinishedMoves(path, kept)) {
        log(QStringLiteral("library"), QStringLiteral("unfinished moves not kept path=%1").arg(path));
    }
}

void AppState::tellUnfinishedMoves()
{
    const QString path = unfinishedMovesFilePath();
    const QList<UnfinishedMove> kept = readUnfinishedMoves(path);
    if (kept.isEmpty()) {
        return;
    }
    const QString root = libraryRootPath();
    QList<UnfinishedMove> otherLibraries;
    QList<UnfinishedMove> here;
    for (const UnfinishedMove& move : kept) {
        (QDir::cleanPath(move.libraryRoot) == QDir::cleanPath(root) ? here : otherLibraries).append(move);
    }
    // Told once: what this library's start has read is not kept again.
    writeUnfinishedMoves(path, otherLibraries);
    const QStringList notMoved = modelsLeftByMoves(here, models());
    if (notMoved.isEmpty()) {
        return;
    }
    log(QStringLiteral("library"), QStringLiteral("models not moved before the last quit: %1").arg(notMoved.join(QStringLiteral("; "))));
    showRunReport(QStringLiteral("library"), unfinishedMovesAlert(notMoved));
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
