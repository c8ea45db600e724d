#include "app/rules/MetadataEditing.h"

#include "app/rules/BulkReports.h"
#include "app/rules/SidebarSections.h"
#include "platform/Collation.h"

#include <algorithm>

namespace brimwell {

QString displayDescription(const ModelItem& model)
{
    const QString rich = model.richDescription.trimmed();
    if (!rich.isEmpty()) {
        return rich;
    }
    return (model.summary.isEmpty() ? model.description : model.summary).trimmed();
}

BatchMetadataEditorState batchMetadataEditorForModels(const QList<ModelItem>& targets)
{
    BatchMetadataEditorState state;
    state.title = QStringLiteral("Batch Metadata");
    state.subtitle = targets.size() == 1 ? targets.first().title
                                         : QStringLiteral("%1 selected models").arg(targets.size());
    for (const ModelItem& model : targets) {
        state.modelIDs.push_back(model.id);
    }
    state.targetCount = targets.size();
    state.allowsFolderDefaults = false;
    state.initialFolder = targets.isEmpty() ? QString() : targets.first().folder;
    return state;
}

qint64 folderModelCount(const QList<ModelItem>& models, const QString& path)
{
    const QString prefix = path.toLower() + QLatin1Char('/');
    return std::count_if(models.cbegin(), models.cend(), [&](const ModelItem& model) {
        return localizedCaseInsensitiveCompare(model.folder, path) == 0 || model.folder.toLower().startsWith(prefix);
    });
}

std::optional<BatchMetadataEditorState> folderMetadataEditor(const LibraryFolder& folder,
                                                             const QList<ModelItem>& models)
{
    if (folder.path == watchedFoldersRootPath || folder.path.startsWith(watchedFoldersRootPath + QLatin1Char('/'))) {
        return std::nullopt;
    }
    if (folder.kind != LibraryFolder::Kind::unsorted && folder.kind != LibraryFolder::Kind::folder) {
        return std::nullopt;
    }
    BatchMetadataEditorState state;
    state.title = QStringLiteral("Folder Metadata");
    state.subtitle = folder.path.isEmpty() ? QStringLiteral("Unsorted") : folder.path;
    state.folderScope = folder.path;
    state.targetCount = folderModelCount(models, folder.path);
    state.allowsFolderDefaults = true;
    state.initialFolder = folder.path;
    return state;
}

bool hasBatchMetadataChange(const BatchMetadataEditorValues& values)
{
    return values.moveToFolder || values.setAuthor || values.setAuthorUrl || values.setSourceUrl || values.replaceTags
           || values.setProjectType || values.replaceSummary || values.replaceDescription || values.replacePrintSettings
           || values.setPreviewUpAxis;
}

MetadataImageSplit splitMetadataImages(const QStringList& images, bool savesFirstImageAsStoredThumbnail)
{
    if (!savesFirstImageAsStoredThumbnail) {
        return {std::nullopt, images};
    }
    if (images.isEmpty()) {
        return {};
    }
    return {images.first(), images.mid(1)};
}

std::optional<QString> metadataUpdateReportText(const CoreHelperBatchMetadataResult& result)
{
    const qint64 failed = result.failedCount.value_or(0);
    const qint64 missing = result.missingRecordCount.value_or(0);
    if (failed <= 0 && missing <= 0) {
        return std::nullopt;
    }
    const QStringList counts{QStringLiteral("%1 updated").arg(result.updatedCount.value_or(0)),
                             QStringLiteral("%1 missing records").arg(missing), QStringLiteral("%1 failed").arg(failed)};
    return issueReportText(counts, result.failedUpdates.value_or(QStringList()));
}

} // namespace brimwell
