/*
 * Fills the one state type with which both the batch and the folder editor open. A batch names its
 * models by id and leaves folderScope unset; a folder editor sets folderScope and leaves modelIDs
 * empty, carrying only their count.
 */
#include "app/state/MetadataEditorStates.h"

#include "app/rules/MetadataEditing.h"
#include "app/rules/SidebarSections.h"

namespace brimwell {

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
    // The first model's folder stands for the whole selection, even when the others lie elsewhere.
    state.initialFolder = targets.isEmpty() ? QString() : targets.first().folder;
    return state;
}

std::optional<BatchMetadataEditorState> folderMetadataEditor(const LibraryFolder& folder,
                                                             const QList<ModelItem>& models)
{
    // The added slash limits the prefix test to real subfolders, not siblings whose names merely
    // begin alike.
    if (folder.path == watchedFoldersRootPath || folder.path.startsWith(watchedFoldersRootPath + QLatin1Char('/'))) {
        return std::nullopt;
    }
    if (folder.kind != LibraryFolder::Kind::unsorted && folder.kind != LibraryFolder::Kind::folder) {
        return std::nullopt;
    }
    BatchMetadataEditorState state;
    state.title = QStringLiteral("Folder Metadata");
    state.subtitle = folder.path.isEmpty() ? QStringLiteral("Unsorted") : folder.path;
    // Set even when the path is empty, which here means Unsorted, not "no scope".
    state.folderScope = folder.path;
    state.targetCount = folderModelCount(models, folder.path);
    state.allowsFolderDefaults = true;
    state.initialFolder = folder.path;
    return state;
}

} // namespace brimwell
