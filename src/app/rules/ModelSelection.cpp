/*
 * Works out from a selection state and the loaded models which tiles are highlighted and which
 * models an action, a context menu or a drag applies to, and whether they can go to a slicer.
 * Selection mode decides which half of the state counts: the ticked ids when it is on, the one
 * selected model when it is off. Ticks are bare ids, so the functions that return several models
 * or ids walk the loaded models, which sets the order and drops ticks that no loaded model
 * matches.
 */
#include "app/rules/ModelSelection.h"

#include "app/rules/ModelFileTypes.h"

#include <algorithm>

namespace brimwell {

namespace {

QList<ModelItem> tickedModels(const QList<ModelItem>& models, const QSet<QString>& selectedModelIDs)
{
    QList<ModelItem> result;
    for (const ModelItem& model : models) {
        if (selectedModelIDs.contains(model.id)) {
            result.append(model);
        }
    }
    return result;
}

} // namespace

bool hasWatchedModelPrefix(const QString& modelID)
{
    return modelID.startsWith(QLatin1String("watched:"));
}

bool isModelSelected(const ModelSelectionState& selection, const ModelItem& model)
{
    if (selection.isSelectionMode) {
        return selection.selectedModelIDs.contains(model.id);
    }
    return selection.selectedModel && selection.selectedModel->id == model.id;
}

QList<ModelItem> actionTargetModels(const QList<ModelItem>& models, const ModelSelectionState& selection)
{
    if (selection.isSelectionMode) {
        return tickedModels(models, selection.selectedModelIDs);
    }
    if (selection.selectedModel) {
        return {*selection.selectedModel};
    }
    return {};
}

QList<ModelItem> contextMenuModels(const QList<ModelItem>& models, const ModelSelectionState& selection,
                                   const ModelItem& clicked)
{
    if (!selection.isSelectionMode) {
        return {clicked};
    }
    QList<ModelItem> result = tickedModels(models, selection.selectedModelIDs);
    const bool included
        = std::any_of(result.cbegin(), result.cend(), [&](const ModelItem& model) { return model.id == clicked.id; });
    // A clicked tile that is not ticked joins the ticked ones at the end: with A and B ticked, a
    // click on C gives A, B, C.
    if (!included) {
        result.append(clicked);
    }
    return result;
}

QString dragModelIDs(const QList<ModelItem>& models, const ModelSelectionState& selection, const ModelItem& dragged,
                     const WatchedModelTest& isWatchedModel)
{
    // Tested before the ticks, so dragging a watched model carries nothing even when other ticked
    // models could be dragged.
    if (isWatchedModel(dragged.id)) {
        return {};
    }
    if (selection.isSelectionMode && selection.selectedModelIDs.contains(dragged.id)) {
        QStringList ids;
        for (const ModelItem& model : models) {
            if (selection.selectedModelIDs.contains(model.id) && !isWatchedModel(model.id)) {
                ids.append(model.id);
            }
        }
        return ids.join(QLatin1Char('\n'));
    }
    return dragged.id;
}

bool isInMultiSelection(const QList<ModelItem>& models, const ModelSelectionState& selection,
                        const WatchedModelTest& isWatchedModel)
{
    // This counts ticked ids, not loaded models, so a tick whose model is not loaded still counts
    // towards the two needed.
    if (!selection.isSelectionMode || selection.selectedModelIDs.size() <= 1) {
        return false;
    }
    return std::none_of(models.cbegin(), models.cend(), [&](const ModelItem& model) {
        return selection.selectedModelIDs.contains(model.id) && isWatchedModel(model.id);
    });
}

bool goesToSlicer(const ModelItem& model)
{
    const bool slicerReady = slicerReadyFileTypes().contains(modelFileType(model));
    // An entry must be settled first, because isArchiveModel also holds for an entry whose archive
    // path names an archive.
    if (archiveLocation(model)) {
        return slicerReady;
    }
    return (model.isPackage && isArchiveModel(model)) || slicerReady;
}

bool canSendToSlicer(const QList<ModelItem>& targets)
{
    return std::any_of(targets.cbegin(), targets.cend(), goesToSlicer);
}

} // namespace brimwell
