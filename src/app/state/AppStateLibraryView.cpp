// The library view's derived state: the browser's list, the filter menus, the
// sidebar sections and the texts around the browser. Everything is computed
// from the published state at each read, so it always agrees with it.

#include "app/state/AppState.h"

#include "app/rules/LibraryTexts.h"
#include "app/rules/SidebarSections.h"
#include "app/rules/VisibleModels.h"
#include "services/library/AppSettings.h"

namespace brimwell {

namespace {

// Works out what the browser, the filter menus and the sidebar show by handing the published state
// to free rule functions. viewQuery() packs folder, filters, search text, sort mode and the
// current time into one query; visibleModelIndices() runs it over the models, and the model list
// and status line build on those indices. The filter methods write through the setters first and
// reconcile the selection last, since a changed filter can hide selected models. Many members
// share their name with a rule function, so the calls need the namespace qualifier.
LibraryViewQuery viewQuery(const AppState& state, std::function<bool(const ModelItem&)> isFavourite)
{
    LibraryViewQuery query;
    query.selectedFolder = state.selectedFolder();
    query.selectedTypeFilters = state.selectedTypeFilters();
    query.selectedSourceFilters = state.selectedSourceFilters();
    query.isDuplicateFilterEnabled = state.isDuplicateFilterEnabled();
    query.searchText = state.searchText();
    query.sortMode = state.sortMode();
    query.isFavourite = std::move(isFavourite);
    query.now = QDateTime::currentDateTimeUtc();
    return query;
}

} // namespace

// The results are positions in models(), good only until that list changes.
std::vector<qsizetype> AppState::visibleModelIndices() const
{
    // The favourites test is built only for the favourites folder. With any other folder, or none,
    // the query carries an empty function, which must not be called.
    const bool showsFavourites = selectedFolder() && selectedFolder()->kind == LibraryFolder::Kind::favourites;
    return brimwell::visibleModelIndices(models(), viewQuery(*this, showsFavourites ? favouritePredicate() : nullptr));
}

QList<ModelItem> AppState::visibleModels() const
{
    QList<ModelItem> result;
    // Taken from the same unchanged models() that the loop reads, so each index is in range.
    const std::vector<qsizetype> indices = visibleModelIndices();
    result.reserve(static_cast<qsizetype>(indices.size()));
    for (qsizetype i : indices) {
        result.append(models().at(i));
    }
    return result;
}

QList<ModelItem> AppState::recentModels() const
{
    // The current time is an input, so the answer can change between two reads although no model
    // did.
    return brimwell::recentModels(models(), QDateTime::currentDateTimeUtc());
}

QStringList AppState::availableTypeFilters() const
{
    return brimwell::availableTypeFilters(models());
}

QStringList AppState::availableSourceFilters() const
{
    return brimwell::availableSourceFilters(models());
}

int AppState::activeFilterCount() const
{
    return brimwell::activeFilterCount(selectedTypeFilters(), selectedSourceFilters(), isDuplicateFilterEnabled());
}

void AppState::toggleTypeFilter(const QString& value)
{
    QSet<QString> filters = selectedTypeFilters();
    // QSet::remove() returns true if the value was there, so one call both tests and removes. With
    // {"stl"}, toggling "stl" gives an empty set and toggling "obj" gives both.
    if (!filters.remove(value)) {
        filters.insert(value);
    }
    setSelectedTypeFilters(filters);
    reconcileSelectionWithVisibleModels();
}

void AppState::toggleSourceFilter(const QString& value)
{
    // Edits a copy and publishes it through the setter, as for the types, whose filters stay as
    // they are.
    QSet<QString> filters = selectedSourceFilters();
    if (!filters.remove(value)) {
        filters.insert(value);
    }
    setSelectedSourceFilters(filters);
    reconcileSelectionWithVisibleModels();
}

void AppState::clearFilters()
{
    setSelectedTypeFilters({});
    setSelectedSourceFilters({});
    setIsDuplicateFilterEnabled(false);
    // Runs once, after all three filters are cleared, so it sees the final list. The search text
    // and the selected folder are left alone and can still hide models.
    reconcileSelectionWithVisibleModels();
}

QList<LibraryFolder> AppState::visibleFolders() const
{
    return brimwell::visibleFolders(folders(), collapsedFolderIDs());
}

bool AppState::isHiddenByCollapsedFolder(const LibraryFolder& folder) const
{
    return brimwell::isHiddenByCollapsedFolder(folder, folders(), collapsedFolderIDs());
}

QList<LibraryFolder> AppState::sidebarCollectionFolders() const
{
    return brimwell::sidebarCollectionFolders(folders(), collapsedFolderIDs());
}

QList<LibraryFolder> AppState::sidebarLibraryFolders() const
{
    return brimwell::sidebarLibraryFolders(folders(), collapsedFolderIDs());
}

QList<LibraryFolder> AppState::sidebarWatchedFolders() const
{
    return brimwell::sidebarWatchedFolders(folders(), collapsedFolderIDs());
}

bool AppState::isRemoteLibraryActive() const
{
    // Both settings are read at each call, so a change to the switch or the address counts from
    // the next call on.
    return brimwell::isRemoteLibraryActive(settings().useRemoteLibrary(), settings().remoteServerUrl());
}

QList<ModelItem> AppState::modelsNeedingArchiveReview() const
{
    return brimwell::modelsNeedingArchiveReview(models());
}

qsizetype AppState::modelsNeedingArchiveReviewCount() const
{
    return brimwell::modelsNeedingArchiveReviewCount(models());
}

qsizetype AppState::importsToReviewCount() const
{
    // openConnectorReviewFolder() opens the folder only when this is at least 1.
    return brimwell::importsToReviewCount(models());
}

qsizetype AppState::importsAwaitingReviewCount() const
{
    return brimwell::importsAwaitingReviewCount(models());
}

QString AppState::folderSubtitle() const
{
    FolderSubtitleCounts counts;
    counts.loadedModels = models().size();
    // Only the count that the selected kind needs is worked out; the other fields keep their
    // initial values.
    if (selectedFolder()) {
        if (selectedFolder()->kind == LibraryFolder::Kind::recent) {
            // Counting indices avoids building a list of model copies just for its size.
            counts.recentModels
                = static_cast<qsizetype>(brimwell::recentModelIndices(models(), QDateTime::currentDateTimeUtc()).size());
        } else if (selectedFolder()->kind == LibraryFolder::Kind::favourites) {
            counts.favouriteModels = favouriteModels().size();
        }
    }
    return brimwell::folderSubtitle(selectedFolder(), counts);
}

QString AppState::browserStatusLine() const
{
    BrowserStatusInput input;
    input.statusText = statusText();
    input.isSelectionMode = isSelectionMode();
    input.selectedModelCount = selectedModelIDs().size();
    input.loadedModelCount = models().size();
    input.activeFilterCount = activeFilterCount();
    input.searchText = searchText();
    // Passed as a function so that the filtering runs only if browserStatusLine() asks for the
    // number. It captures this, so it must not be kept beyond the call.
    input.visibleModelCount = [this] { return static_cast<qsizetype>(visibleModelIndices().size()); };
    return brimwell::browserStatusLine(input);
}

QString AppState::busyTitle() const
{
    // Title and detail both derive from the operation text, which the import and review runs set
    // as they go and empty at their end.
    return brimwell::busyTitle(operationStatusText());
}

QString AppState::busyDetail() const
{
    return brimwell::busyDetail(operationStatusText(), isRemoteLibraryActive());
}

} // namespace brimwell
