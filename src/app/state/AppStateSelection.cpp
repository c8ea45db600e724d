// The selected model, selection mode and its targets, keeping the selection
// inside the browser's list, the folder tree's collapse toggle and the sort
// menu's entry point.

#include "app/state/AppState.h"

#include "app/rules/ModelSelection.h"
#include "app/rules/SidebarSections.h"

#include <QPointer>
#include <QTimer>

namespace brimwell {

namespace {

// The free selection rules get the selected model, the mode and the selected ids through this one
// value, so they need no AppState of their own.
ModelSelectionState selectionState(const AppState& state)
{
    return {state.selectedModel(), state.isSelectionMode(), state.selectedModelIDs()};
}

} // namespace

// An id with the watched prefix counts even when watchFolderModels has no entry for it, whereas
// watchedModelOrigin needs the entry.
bool AppState::isWatchedFolderModel(const QString& modelID) const
{
    return watchFolderModels.contains(modelID) || hasWatchedModelPrefix(modelID);
}

std::optional<WatchedModelOrigin> AppState::watchedModelOrigin(const QString& modelID) const
{
    const auto it = watchFolderModels.constFind(modelID);
    if (it == watchFolderModels.cend()) {
        return std::nullopt;
    }
    return it.value();
}

// The watched origin is looked up before the remote check, so a watched model gets its own
// folder's root even while a remote library is active. A watched model whose source is gone gets
// nothing rather than the main library's root.
std::optional<QString> AppState::listedRootOf(const std::optional<QString>& modelID) const
{
    if (!modelID) {
        return std::nullopt;
    }
    if (const std::optional<WatchedModelOrigin> origin = watchedModelOrigin(*modelID)) {
        const auto source = watchFolderSources.find(origin->sourceKey);
        if (source != watchFolderSources.end() && source->second) {
            return source->second->rootPath;
        }
        return std::nullopt;
    }
    if (isRemoteLibraryActive()) {
        return std::nullopt;
    }
    return libraryRootPath();
}

void AppState::setModelImagesLoader(ModelImagesLoader loader)
{
    m_modelImagesLoader = std::move(loader);
}

// Replaces the selected model together with what hangs on it: the old image load is cancelled
// first, the extra images are emptied, the carousel goes to the model's first display image or to
// none, and a new load starts under a fresh token.
void AppState::selectModel(const std::optional<ModelItem>& model)
{
    if (m_selectedModelImagesTask) {
        m_selectedModelImagesTask->cancel();
        m_selectedModelImagesTask.reset();
    }
    setSelectedModel(model);
    setSelectedModelExtraImages({});
    std::optional<QString> carouselImage;
    if (model) {
        const QList<ModelImageItem> images = model->displayImages();
        if (!images.isEmpty()) {
            carouselImage = images.first().id;
        }
    }
    setSelectedCarouselImageID(carouselImage);
    if (model) {
        const CancellationToken token;
        // Stored before the load starts, so that the next selectModel can cancel it.
        m_selectedModelImagesTask = token;
        loadSelectedModelImages(*model, token);
    }
}

void AppState::toggleModelSelection(const ModelItem& model)
{
    QSet<QString> ids = selectedModelIDs();
    // QSet::remove tells whether the id was there, so one call both tests and takes out.
    // Deselecting leaves the selected model as it is; adding an id moves it.
    if (ids.remove(model.id)) {
        setSelectedModelIDs(ids);
        return;
    }
    ids.insert(model.id);
    setSelectedModelIDs(ids);
    selectModel(model);
}

// In selection mode the model joins the selected ids but is not taken out again, unlike in
// toggleModelSelection, so a menu opened on a selected model keeps the whole set.
void AppState::selectModelForContextMenu(const ModelItem& model)
{
    if (isSelectionMode() && !selectedModelIDs().contains(model.id)) {
        QSet<QString> ids = selectedModelIDs();
        ids.insert(model.id);
        setSelectedModelIDs(ids);
    }
    selectModel(model);
}

void AppState::toggleSelectionMode()
{
    setIsSelectionMode(!isSelectionMode());
    // The mode is already flipped here. Leaving it empties the ids; entering it starts from the
    // selected model, if there is one.
    if (!isSelectionMode()) {
        setSelectedModelIDs({});
    } else if (selectedModel()) {
        setSelectedModelIDs({selectedModel()->id});
    }
}

bool AppState::isModelSelected(const ModelItem& model) const
{
    return brimwell::isModelSelected(selectionState(*this), model);
}

QList<ModelItem> AppState::actionTargetModels() const
{
    return brimwell::actionTargetModels(models(), selectionState(*this));
}

QList<ModelItem> AppState::contextMenuModels(const ModelItem& model) const
{
    return brimwell::contextMenuModels(models(), selectionState(*this), model);
}

QString AppState::dragModelIDs(const ModelItem& model) const
{
    return brimwell::dragModelIDs(models(), selectionState(*this), model,
                                  [this](const QString& id) { return isWatchedFolderModel(id); });
}

bool AppState::isInMultiSelection() const
{
    return brimwell::isInMultiSelection(models(), selectionState(*this),
                                        [this](const QString& id) { return isWatchedFolderModel(id); });
}

bool AppState::canSendTargetsToSlicer() const
{
    return canSendToSlicer(actionTargetModels());
}

void AppState::reconcileSelectionWithVisibleModels()
{
    reconcileSelectionWithVisibleModels(visibleModelIndices());
}

// The indices in visible point into models(), so they must come from the list as it stands now.
// With visible {4, 7}, a selected model at 7 stays and its images are not loaded again; one at 2
// is hidden, and model 4 takes its place.
void AppState::reconcileSelectionWithVisibleModels(const std::vector<qsizetype>& visible)
{
    if (visible.empty()) {
        selectModel(std::nullopt);
        return;
    }
    if (selectedModel()) {
        const QString& selectedID = selectedModel()->id;
        for (qsizetype i : visible) {
            if (models().at(i).id == selectedID) {
                return;
            }
        }
    }
    selectModel(models().at(visible.front()));
}

bool AppState::folderHasChildren(const LibraryFolder& folder) const
{
    return brimwell::folderHasChildren(folder, folders());
}

void AppState::toggleFolderCollapsed(const LibraryFolder& folder)
{
    if (!folderHasChildren(folder)) {
        return;
    }
    QSet<QString> collapsed = collapsedFolderIDs();
    if (!collapsed.remove(folder.id)) {
        collapsed.insert(folder.id);
    }
    setCollapsedFolderIDs(collapsed);
}

void AppState::setSortMode(SortMode mode)
{
    if (mode == sortMode()) {
        return;
    }
    // Menus call this while they are still closing; the list re-sorts on the
    // next turn of the event loop.
    QTimer::singleShot(0, this, [this, mode] { assignSortMode(mode); });
}

} // namespace brimwell
