#include "app/state/AppState.h"

#include "app/rules/BulkReports.h"
#include "app/state/ErrorDescription.h"
#include "app/rules/LibraryTexts.h"
#include "app/rules/MetadataEditing.h"
#include "app/state/MetadataEditorStates.h"
#include "platform/UserDialogs.h"
#include "services/library/LocalLibraryReader.h"
#include "services/library/LocalModelImageWriter.h"

#include <QPointer>

#include <algorithm>

namespace brimwell {

void AppState::showDescription(const ModelItem& model)
{
    const QString text = displayDescription(model);
    if (text.isEmpty()) {
        return;
    }
    setDescriptionSheet(ModelDescriptionSheet{QUuid::createUuid(), model, text});
}

void AppState::editMetadata(const ModelItem& model)
{
    if (isWatchedFolderModel(model.id)) {
        setStatusText(watchedFolderReadOnlyText);
        return;
    }
    MetadataEditorState editor;
    editor.model = model;
    setMetadataEditor(editor);
    loadMetadataEditorImages(editor.id, model);
}

QCoro::Task<void> AppState::loadMetadataEditorImages(QUuid editorID, ModelItem model)
{
    QPointer<AppState> self(this);
    if (!m_modelImagesLoader) {
        co_return;
    }
    QList<ModelImageItem> gallery;
    try {
        // Tasks are made outside co_await expressions: GCC 12 destroys
        // temporaries inside one at the wrong time.
        auto loading = m_modelImagesLoader(model);
        gallery = co_await std::move(loading);
        // The stored thumbnail the library load left unread is one of the
        // images the editor saves back.
        auto reading = loadThumbnail(model);
        model = co_await std::move(reading);
    } catch (...) {
        const QString failure = currentErrorDescription();
        if (self) {
            log(QStringLiteral("metadata"), QStringLiteral("editor images failed model=%1 error=%2").arg(model.id, failure));
        }
        // The images stay unloaded, so the editor's list is never saved over them.
        co_return;
    }
    if (!self || !metadataEditor() || metadataEditor()->id != editorID) {
        co_return;
    }
    MetadataEditorState editor = *metadataEditor();
    model.extraImages = gallery;
    editor.images = model.displayImages();
    setMetadataEditor(editor);
}

void AppState::editSelectedMetadata()
{
    const QList<ModelItem> targets = actionTargetModels();
    if (targets.isEmpty()) {
        setStatusText(QStringLiteral("Select models to edit metadata"));
        return;
    }
    for (const ModelItem& model : targets) {
        if (isWatchedFolderModel(model.id)) {
            setStatusText(watchedFolderReadOnlyText);
            return;
        }
    }
    setBatchMetadataEditor(batchMetadataEditorForModels(targets));
}

void AppState::editFolderMetadata(const LibraryFolder& folder)
{
    if (auto editor = folderMetadataEditor(folder, models())) {
        setBatchMetadataEditor(*editor);
    }
}

void AppState::updateMetadataEditor(const QUuid& editorID, bool isSaving, const QString& errorText)
{
    if (!metadataEditor() || metadataEditor()->id != editorID) {
        return;
    }
    MetadataEditorState editor = *metadataEditor();
    editor.isSaving = isSaving;
    editor.errorText = errorText;
    setMetadataEditor(editor);
}

void AppState::updateBatchMetadataEditor(const QUuid& editorID, bool isSaving, const QString& errorText)
{
    if (!batchMetadataEditor() || batchMetadataEditor()->id != editorID) {
        return;
    }
    BatchMetadataEditorState editor = *batchMetadataEditor();
    editor.isSaving = isSaving;
    editor.errorText = errorText;
    setBatchMetadataEditor(editor);
}

void AppState::startMetadataRun(AcceptedWork accepted, std::function<void()> run)
{
    // Saves and batch updates run one after the other, in the order they were
    // asked for: two at once would race each other's reload and could close
    // an editor on the other one's answer, and none may be dropped.
    if (m_isSavingMetadata) {
        m_queuedMetadataRuns.push_back(QueuedMetadataRun{std::move(run), std::move(accepted)});
        return;
    }
    m_isSavingMetadata = true;
    m_runningMetadataRun = std::move(accepted);
    run();
}

void AppState::finishMetadataRun()
{
    m_runningMetadataRun.reset();
    if (m_queuedMetadataRuns.empty()) {
        m_isSavingMetadata = false;
        return;
    }
    QueuedMetadataRun next = std::move(m_queuedMetadataRuns.front());
    m_queuedMetadataRuns.pop_front();
    m_runningMetadataRun = std::move(next.accepted);
    next.run();
}

void AppState::applyBatchMetadata(const BatchMetadataEditorValues& values)
{
    if (!hasBatchMetadataChange(values)) {
        setStatusText(QStringLiteral("Choose at least one metadata field"));
        return;
    }
    const std::optional<QUuid> editorID =
        batchMetadataEditor() ? std::optional<QUuid>(batchMetadataEditor()->id) : std::nullopt;
    if (editorID) {
        updateBatchMetadataEditor(*editorID, true, QString());
    }
    startMetadataRun(AcceptedWork(QStringLiteral("batch metadata update models=%1 folder=%2")
                                      .arg(values.modelIDs.size())
                                      .arg(values.folderScope.value_or(QString()))),
                     [this, values, editorID] { runBatchMetadata(values, editorID); });
}

QCoro::Task<void> AppState::runBatchMetadata(BatchMetadataEditorValues values, std::optional<QUuid> editorID)
{
    QPointer<AppState> self(this);
    if (values.moveToFolder) {
        auto scanning = scanLibraryChangesBeforeMove();
        co_await std::move(scanning);
        if (!self) {
            co_return;
        }
    }
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Updating metadata"));

    std::optional<CoreHelperBatchMetadataResult> result;
    QString failure;
    try {
        auto updating = m_coreHelper->updateBatchMetadata(libraryRootPath(), values);
        result = co_await std::move(updating);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    // An update that saved nothing is refused like a save: the editor keeps
    // the user's form and says why, and the ticked models stay ticked.
    if (result) {
        if (const std::optional<QString> refusal = batchMetadataRefusal(*result)) {
            failure = *refusal;
            result.reset();
        }
    }

    // Once the program is ending, the run's own work is done: nobody sees a
    // reload, and an alert would hold the end up.
    const bool ending = detachedWorkEnding().isCancelled();
    if (result) {
        setBatchMetadataEditor(std::nullopt);
        const QStringList updatedIDs = result->updatedIds.value_or(values.modelIDs);
        const QSet<QString> selected(updatedIDs.cbegin(), updatedIDs.cend());
        setSelectedModelIDs(selected);
        if (selected.isEmpty()) {
            setIsSelectionMode(false);
        }
        std::optional<QString> preferredModel;
        if (result->updatedIds && !result->updatedIds->isEmpty()) {
            preferredModel = result->updatedIds->first();
        } else if (!values.modelIDs.isEmpty()) {
            preferredModel = values.modelIDs.first();
        }
        const std::optional<QString> preferredFolder = result->folderScope ? result->folderScope : values.folderScope;
        const std::optional<QString> status = result->statusText();
        if (!ending) {
            auto reload = loadLibrarySnapshot(status, preferredModel, preferredFolder);
            co_await std::move(reload);
            if (!self) {
                co_return;
            }
        }
        // The end may also have begun during the reload: the report then goes to the log.
        showMetadataUpdateReport(*result);
    } else {
        setStatusText(failure);
        if (editorID) {
            updateBatchMetadataEditor(*editorID, false, failure);
        }
        if (ending) {
            log(QStringLiteral("metadata"), QStringLiteral("batch update failed at the end: ") + failure);
        } else {
            std::optional<QString> preferredModel;
            if (!values.modelIDs.isEmpty()) {
                preferredModel = values.modelIDs.first();
            }
            const std::optional<QString> status = failure;
            auto reload = loadLibrarySnapshot(status, preferredModel);
            co_await std::move(reload);
            if (!self) {
                co_return;
            }
        }
    }
    setIsLoadingLibrary(false);
    finishMetadataRun();
}

AcceptedWork AppState::acceptMetadataSave(const QString& modelID)
{
    return AcceptedWork(QStringLiteral("metadata save model=") + modelID);
}

void AppState::saveMetadata(const MetadataEditorValues& values)
{
    saveMetadata(values, acceptMetadataSave(values.id));
}

void AppState::saveMetadata(const MetadataEditorValues& values, AcceptedWork accepted)
{
    if (values.title.trimmed().isEmpty()) {
        setStatusText(QStringLiteral("Title is required"));
        return;
    }
    // The editor as it is now: a save that waits for another still knows
    // which editor it came from and whether that editor had its images.
    const std::optional<MetadataEditorState> editor = metadataEditor();
    if (editor) {
        updateMetadataEditor(editor->id, true, QString());
    }
    startMetadataRun(std::move(accepted), [this, values, editor] { runSaveMetadata(values, editor); });
}

QCoro::Task<void> AppState::runSaveMetadata(MetadataEditorValues values, std::optional<MetadataEditorState> editor)
{
    QPointer<AppState> self(this);
    const std::optional<QUuid> editorID = editor ? std::optional<QUuid>(editor->id) : std::nullopt;
    // The image list is stored only when the editor had the model's images
    // loaded; otherwise it might hold only part of them.
    std::optional<QStringList> images = values.imageBase64s;
    if (images && !(editor && editor->model.id == values.id && editor->images)) {
        log(QStringLiteral("metadata"), QStringLiteral("images not saved because they were not loaded model=") + values.id);
        images.reset();
    }
    const QString libraryRoot = libraryRootPath();
    // A save that changes the folder moves the model.
    if (std::none_of(models().cbegin(), models().cend(),
                     [&values](const ModelItem& model) { return model.id == values.id && model.folder == values.folder; })) {
        auto scanning = scanLibraryChangesBeforeMove();
        co_await std::move(scanning);
        if (!self) {
            co_return;
        }
    }
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Saving metadata"));

    // The library shows a description trimmed; one the editor hands back as
    // it opened with it was not changed, and stays stored as it is.
    std::optional<QString> description = values.description;
    if (editor && editor->model.id == values.id && values.description == editor->model.richDescription) {
        description.reset();
    }
    const CoreHelperMetadataUpdate update{values.id, values.title.trimmed(), values.author, values.authorUrl,
                                          values.folder, values.sourceUrl, values.summary, description,
                                          values.tags, values.projectType, values.printSettings};
    std::optional<QString> failure;
    QString savedID = values.id;
    QString status;
    try {
        auto updating = m_coreHelper->updateMetadata(libraryRoot, update);
        const CoreHelperMetadataUpdateResult result = co_await std::move(updating);
        status = result.statusText();
        if (!result.ok) {
            // A refused save is a failure: the editor keeps the user's edits
            // and their images, which are not written over a model that was not updated.
            failure = status;
        } else {
            if (result.id && !result.id->isEmpty()) {
                savedID = *result.id;
            }
            if (images) {
                const MetadataImageSplit split = splitMetadataImages(*images, values.savesFirstImageAsStoredThumbnail);
                const LocalModelImageWriter writer{QUrl::fromLocalFile(libraryRoot)};
                auto writing = writer.replaceImages(savedID, split.thumbnail, split.gallery);
                co_await std::move(writing);
                if (self) {
                    log(QStringLiteral("metadata"),
                        QStringLiteral("saved images model=%1 count=%2").arg(savedID).arg(images->size()));
                }
            }
        }
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }

    // Once the program is ending, the save's own work is done: nobody sees a reload.
    const bool ending = detachedWorkEnding().isCancelled();
    if (!failure) {
        setMetadataEditor(std::nullopt);
        if (!ending) {
            const std::optional<QString> reloadStatus = status;
            const std::optional<QString> preferredModel = savedID;
            auto reload = loadLibrarySnapshot(reloadStatus, preferredModel);
            co_await std::move(reload);
        }
    } else {
        setStatusText(*failure);
        if (editorID) {
            updateMetadataEditor(*editorID, false, *failure);
        }
        if (ending) {
            log(QStringLiteral("metadata"), QStringLiteral("save failed at the end model=%1 error=%2").arg(values.id, *failure));
        } else {
            const std::optional<QString> preferredModel = values.id;
            auto reload = loadLibrarySnapshot(failure, preferredModel);
            co_await std::move(reload);
        }
    }
    if (!self) {
        co_return;
    }
    setIsLoadingLibrary(false);
    finishMetadataRun();
}

void AppState::showMetadataUpdateReport(const CoreHelperBatchMetadataResult& result)
{
    const std::optional<QString> text = metadataUpdateReportText(result);
    if (!text) {
        return;
    }
    showRunReport(QStringLiteral("metadata"), issueReportAlert(QStringLiteral("Metadata Update Finished With Issues"), *text));
}

} // namespace brimwell
