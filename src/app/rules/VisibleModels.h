#pragma once

#include "app/rules/BrowserModes.h"
#include "services/library/LibraryFolderList.h"
#include "services/library/LibraryRecords.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace brimwell {

// Everything the browser's list depends on besides the models themselves.
struct LibraryViewQuery {
    // The sidebar entry whose models are shown; none shows all models.
    std::optional<LibraryFolder> selectedFolder;
    QSet<QString> selectedTypeFilters;
    QSet<QString> selectedSourceFilters;
    bool isDuplicateFilterEnabled = false;
    QString searchText;
    SortMode sortMode = SortMode::title;
    // Whether a model is a favourite; asked only for the Favourites entry.
    std::function<bool(const ModelItem&)> isFavourite;
    // The time the Recent entry counts back from.
    QDateTime now = QDateTime::currentDateTimeUtc();
};

// The browser's list: the members of the selected entry, narrowed by the type,
// source and duplicate filters and the search, then sorted (stably).
QList<ModelItem> visibleModels(const QList<ModelItem>& models, const LibraryViewQuery& query);
// The same list as positions in `models`, for callers that need no copies.
std::vector<qsizetype> visibleModelIndices(const QList<ModelItem>& models, const LibraryViewQuery& query);

// The Recent collection: every model indexed in the last 14 days, in library
// order; when there is none, the 25 most recently indexed models.
QList<ModelItem> recentModels(const QList<ModelItem>& models, const QDateTime& now);

// The content hashes that more than one loaded model has.
QSet<QString> duplicateContentHashes(const QList<ModelItem>& models);

// The search field's text as it is matched: trimmed, one phrase.
QString normalizedSearchQuery(const QString& searchText);
// Whether a model matches a normalised, non-empty query.
bool modelMatchesSearch(const ModelItem& model, const QString& query);

// Every distinct fileType / source among the models, in collation order.
QStringList availableTypeFilters(const QList<ModelItem>& models);
QStringList availableSourceFilters(const QList<ModelItem>& models);

int activeFilterCount(const QSet<QString>& selectedTypeFilters, const QSet<QString>& selectedSourceFilters,
                      bool isDuplicateFilterEnabled);

// Sorts positions into `models` stably by the given mode.
void sortModelIndices(const QList<ModelItem>& models, std::vector<qsizetype>& indices, SortMode mode);
// The folder key of the group order: "\" separators, trimmed of "\" and
// spaces; U+FFFF for the library root so that it comes last.
QString groupFolderKey(const QString& folder);

} // namespace brimwell
