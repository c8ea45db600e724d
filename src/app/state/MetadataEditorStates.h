#pragma once

// How the batch and folder metadata editors open: the state the controller
// presents for the selected models or for one sidebar folder.

#include "app/state/PresentationStates.h"
#include "services/library/LibraryRecords.h"

#include <QList>

#include <optional>

namespace brimwell {

// "Batch Metadata" for the action targets (at least one).
BatchMetadataEditorState batchMetadataEditorForModels(const QList<ModelItem>& targets);

// "Folder Metadata" for a sidebar folder; none for the views (All Models,
// Recent, Favourites) and the watched folders, which are not edited.
std::optional<BatchMetadataEditorState> folderMetadataEditor(const LibraryFolder& folder,
                                                             const QList<ModelItem>& models);

} // namespace brimwell
