#pragma once

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace brimwell {

// The selection as the tiles see it: the one selected model and, in selection
// mode, the set of ticked model ids.
struct ModelSelectionState {
    std::optional<ModelItem> selectedModel;
    bool isSelectionMode = false;
    QSet<QString> selectedModelIDs;
};

// Whether a model was merged in from a watched folder (its id is known as
// such, or carries the "watched:" prefix).
using WatchedModelTest = std::function<bool(const QString& modelID)>;
bool hasWatchedModelPrefix(const QString& modelID);

// Whether a tile is highlighted.
bool isModelSelected(const ModelSelectionState& selection, const ModelItem& model);

// The models an action of the selection works on: the ticked loaded models in
// selection mode, else the selected model.
QList<ModelItem> actionTargetModels(const QList<ModelItem>& models, const ModelSelectionState& selection);

// The models a tile's context-menu action applies to.
QList<ModelItem> contextMenuModels(const QList<ModelItem>& models, const ModelSelectionState& selection,
                                   const ModelItem& clicked);

// The ids a dragged tile carries, one per line; empty for a watched-folder model.
QString dragModelIDs(const QList<ModelItem>& models, const ModelSelectionState& selection, const ModelItem& dragged,
                     const WatchedModelTest& isWatchedModel);

// Whether a batch action over the selection is allowed: more than one id
// ticked and no ticked loaded model from a watched folder.
bool isInMultiSelection(const QList<ModelItem>& models, const ModelSelectionState& selection,
                        const WatchedModelTest& isWatchedModel);

// Whether a model goes to a slicer rather than its default application: a
// model-pack archive (not an entry of one), or a slicer-ready file type (for
// an archive entry, the entry's own type).
bool goesToSlicer(const ModelItem& model);

// Whether any target can go to a slicer.
bool canSendToSlicer(const QList<ModelItem>& targets);

} // namespace brimwell
