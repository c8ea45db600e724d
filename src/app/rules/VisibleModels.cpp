/*
 * Computes which models the library view shows and in what order. visibleModelIndices starts with
 * the positions that belong to the selected folder, narrows them by type, source, duplicates and
 * search text, and sorts what is left; visibleModels then copies out the models. The steps pass
 * positions along, so they must all be given the same model list, unchanged in between. Searching
 * and building collation keys are spread over worker threads when the list is large, while the
 * sorting itself stays on the calling thread.
 */
#include "app/rules/VisibleModels.h"

#include "app/rules/FolderPaths.h"
#include "platform/Collation.h"
#include "platform/DetachedTask.h"

#include <QHash>
#include <QThread>
#include <QtConcurrent/qtconcurrentmap.h>

#include <algorithm>
#include <limits>

namespace brimwell {

namespace {


// Below this many items per chunk a pass runs on the calling thread alone.
constexpr qsizetype minimumParallelChunk = 4096;

// Runs body(begin, end) over [0, count): on large lists in chunks on the worker
// pool, the calling thread taking part and returning when all are done. The
// body must only read shared data and write its own range.
template <typename Body>
void forEachChunk(qsizetype count, Body&& body)
{
    // idealThreadCount is 1 when the number of cores cannot be told; the lower bound keeps the
    // arithmetic below sound in any case.
    const qsizetype threads = std::max(1, QThread::idealThreadCount());
    // Two chunks per thread even out uneven work. With 8 threads, 100000 items give min(16, 24) =
    // 16 chunks and 10000 items give 2; 8191 items give 1, which falls through to the plain call
    // below.
    const qsizetype chunks = std::min(threads * 2, count / minimumParallelChunk);
    if (chunks < 2) {
        body(qsizetype(0), count);
        return;
    }
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    ranges.reserve(static_cast<size_t>(chunks));
    for (qsizetype c = 0; c < chunks; ++c) {
        // Multiplying before dividing spreads the remainder and leaves no gap: 13000 items in 3
        // chunks end at 4333, 8666 and 13000, each chunk starting where the one before ended.
        ranges.emplace_back(count * c / chunks, count * (c + 1) / chunks);
    }
    // The call blocks until each range is done, which is why the body and what it captures can be
    // held by reference.
    QtConcurrent::blockingMap(&detachedTaskPool(), ranges,
                              [&body](std::pair<qsizetype, qsizetype>& range) { body(range.first, range.second); });
}

// Keeps the positions for which keep(model) holds, testing them in parallel.
template <typename Keep>
void keepMatching(const QList<ModelItem>& models, std::vector<qsizetype>& indices, Keep&& keep)
{
    // One char per item, not vector<bool>: that packs several flags into one byte, and threads
    // writing neighbouring flags would then race.
    std::vector<char> kept(indices.size());
    forEachChunk(static_cast<qsizetype>(indices.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            kept[static_cast<size_t>(k)] = keep(models.at(indices[static_cast<size_t>(k)])) ? 1 : 0;
        }
    });
    // Closing the gaps is left to one thread and keeps the order. The write position never passes
    // the read position, so no entry is lost before it is read: 4, 7, 9 with flags 1, 0, 1 becomes
    // 4, 9.
    size_t out = 0;
    for (size_t k = 0; k < indices.size(); ++k) {
        if (kept[k]) {
            indices[out++] = indices[k];
        }
    }
    indices.resize(out);
}

// The collation keys of one text field of the given models, built in parallel
// (one collator per chunk).
std::vector<std::optional<QCollatorSortKey>> collationKeys(const QList<ModelItem>& models,
                                                           const std::vector<qsizetype>& indices,
                                                           QString ModelItem::*field)
{
    // The keys are optional because QCollatorSortKey has no default constructor and the slots must
    // exist before the chunks fill them. When this returns, each slot holds a key, so callers
    // dereference without a test. Slot k belongs to indices[k], not to model k.
    std::vector<std::optional<QCollatorSortKey>> keys(indices.size());
    const QLocale locale;
    forEachChunk(static_cast<qsizetype>(indices.size()), [&](qsizetype begin, qsizetype end) {
        const LibraryCollator collator(locale);
        for (qsizetype k = begin; k < end; ++k) {
            keys[static_cast<size_t>(k)] = collator.sortKey(models.at(indices[static_cast<size_t>(k)]).*field);
        }
    });
    return keys;
}

std::vector<qsizetype> allIndices(qsizetype count)
{
    std::vector<qsizetype> indices(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        indices[static_cast<size_t>(i)] = i;
    }
    return indices;
}

template <typename Keep>
void keepIf(std::vector<qsizetype>& indices, Keep&& keep)
{
    // remove_if keeps the order of the survivors, so a filter never reshuffles the list.
    indices.erase(std::remove_if(indices.begin(), indices.end(), [&](qsizetype i) { return !keep(i); }),
                  indices.end());
}

qint64 timeKey(const QDateTime& time)
{
    // An invalid time gets the smallest key, which puts it last when the newest come first.
    return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Sorts positions by precomputed keys; `keyOf(i)` gives the key of model i.
template <typename Key, typename Less>
void sortByKeys(std::vector<qsizetype>& indices, std::vector<Key> keys, Less less)
{
    // Sort (key position, model position) pairs so each comparison touches
    // only the two keys.
    std::vector<std::pair<qsizetype, qsizetype>> order(indices.size());
    // The keys stay where they are and only the pairs move, so keys must hold one key per index in
    // the same order. Positions 5, 2 with keys B, A make the pairs (0, 5), (1, 2), which sort to
    // (1, 2), (0, 5) and give 2, 5.
    for (size_t i = 0; i < indices.size(); ++i) {
        order[i] = {static_cast<qsizetype>(i), indices[i]};
    }
    // A stable sort leaves models with equal keys in the order they came in, so repeated runs over
    // the same list agree.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        return less(keys[static_cast<size_t>(a.first)], keys[static_cast<size_t>(b.first)]);
    });
    for (size_t i = 0; i < order.size(); ++i) {
        indices[i] = order[i].second;
    }
}

// The filter values as they are compared: each in its composed form.
QSet<QString> composedTexts(const QSet<QString>& values)
{
    QSet<QString> composed;
    composed.reserve(values.size());
    for (const QString& value : values) {
        composed.insert(composedText(value));
    }
    return composed;
}

// The starting set for the other filters, in list order. Without a selected folder it is the whole
// library.
std::vector<qsizetype> membershipIndices(const QList<ModelItem>& models, const LibraryViewQuery& query)
{
    std::vector<qsizetype> indices = allIndices(models.size());
    if (!query.selectedFolder) {
        return indices;
    }
    const LibraryFolder& folder = *query.selectedFolder;
    switch (folder.kind) {
    case LibraryFolder::Kind::all:
        return indices;
    case LibraryFolder::Kind::recent: {
        QSet<QString> recentIDs;
        // Matching by id afterwards keeps the positions in list order, whatever order
        // recentModelIndices yields them in.
        for (qsizetype i : recentModelIndices(models, query.now)) {
            recentIDs.insert(models.at(i).id);
        }
        keepIf(indices, [&](qsizetype i) { return recentIDs.contains(models.at(i).id); });
        return indices;
    }
    case LibraryFolder::Kind::favourites:
        // Without a favourite test nothing can count as a favourite, so the view is empty; calling
        // an empty std::function would throw.
        if (!query.isFavourite) {
            return {};
        }
        keepIf(indices, [&](qsizetype i) { return query.isFavourite(models.at(i)); });
        return indices;
    case LibraryFolder::Kind::unsorted:
    case LibraryFolder::Kind::folder: {
        keepIf(indices, [&](qsizetype i) { return isInFolderOrBelow(models.at(i).folder, folder.path); });
        return indices;
    }
    }
    return indices;
}

} // namespace

QList<ModelItem> recentModels(const QList<ModelItem>& models, const QDateTime& now)
{
    return recentLibraryModels(models, now);
}

QSet<QString> duplicateContentHashes(const QList<ModelItem>& models)
{
    QHash<QString, int> occurrences;
    for (const ModelItem& model : models) {
        // Models without a hash are passed over, or all of them would count as copies of one
        // another.
        if (model.contentHash && !model.contentHash->isEmpty()) {
            ++occurrences[*model.contentHash];
        }
    }
    QSet<QString> duplicates;
    for (auto it = occurrences.cbegin(); it != occurrences.cend(); ++it) {
        if (it.value() >= 2) {
            duplicates.insert(it.key());
        }
    }
    return duplicates;
}

QString normalizedSearchQuery(const QString& searchText)
{
    return composedText(searchText.trimmed());
}

bool modelMatchesSearch(const ModelItem& model, const QString& query)
{
    // The query goes whole to each field in turn, so words are not looked up separately. It is
    // expected in the form normalizedSearchQuery gives, as only the query is prepared beforehand.
    if (localizedCaseInsensitiveContains(model.title, query) || localizedCaseInsensitiveContains(model.author, query)
        || localizedCaseInsensitiveContains(model.fileName, query)
        || localizedCaseInsensitiveContains(model.source, query)) {
        return true;
    }
    return std::any_of(model.tags.cbegin(), model.tags.cend(),
                       [&](const QString& tag) { return localizedCaseInsensitiveContains(tag, query); });
}

// The set lookups run before the text search, so the costlier test sees fewer models. An empty
// filter set means no restriction, and values within one set are alternatives, while the different
// filters must all hold.
std::vector<qsizetype> visibleModelIndices(const QList<ModelItem>& models, const LibraryViewQuery& query)
{
    std::vector<qsizetype> indices = membershipIndices(models, query);

    if (!query.selectedTypeFilters.isEmpty()) {
        const QSet<QString> types = composedTexts(query.selectedTypeFilters);
        keepIf(indices, [&](qsizetype i) { return types.contains(composedText(models.at(i).fileType)); });
    }
    if (!query.selectedSourceFilters.isEmpty()) {
        const QSet<QString> sources = composedTexts(query.selectedSourceFilters);
        keepIf(indices, [&](qsizetype i) { return sources.contains(composedText(models.at(i).source)); });
    }
    if (query.isDuplicateFilterEnabled) {
        // Twins count across the whole library, whatever the other filters hide.
        const QSet<QString> duplicates = duplicateContentHashes(models);
        keepIf(indices, [&](qsizetype i) {
            const std::optional<QString>& hash = models.at(i).contentHash;
            // The hash is tested first because a model may have none; such a model is never shown
            // as a duplicate.
            return hash && duplicates.contains(*hash);
        });
    }
    const QString search = normalizedSearchQuery(query.searchText);
    // Text made of white space alone is trimmed to nothing and so does not filter.
    if (!search.isEmpty()) {
        keepMatching(models, indices, [&](const ModelItem& model) { return modelMatchesSearch(model, search); });
    }
    // Sorting comes last so that keys are built only for the models that remain.
    sortModelIndices(models, indices, query.sortMode);
    return indices;
}

QList<ModelItem> visibleModels(const QList<ModelItem>& models, const LibraryViewQuery& query)
{
    const std::vector<qsizetype> indices = visibleModelIndices(models, query);
    QList<ModelItem> result;
    result.reserve(static_cast<qsizetype>(indices.size()));
    for (qsizetype i : indices) {
        result.append(models.at(i));
    }
    return result;
}

// Brings the spellings of one folder to a common key: "/Toys/Cars/ " and "Toys\Cars" both give
// "Toys\Cars". Spaces and separators are trimmed together, in whatever mix they stand at the ends;
// those inside stay.
QString groupFolderKey(const QString& folder)
{
    QString key = folder;
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    auto trimmed = [](QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char(' '); };
    qsizetype begin = 0;
    qsizetype end = key.size();
    while (begin < end && trimmed(key.at(begin))) {
        ++begin;
    }
    while (end > begin && trimmed(key.at(end - 1))) {
        --end;
    }
    key = key.mid(begin, end - begin);
    // A folder that is empty or made of separators and spaces alone gets the highest UTF-16 code
    // unit as its key, since an empty key would collate ahead of the named folders.
    if (key.isEmpty()) {
        return QString(QChar(0xFFFF));
    }
    return key;
}

// Reorders the positions in place; models that tie in the chosen mode keep their incoming order.
void sortModelIndices(const QList<ModelItem>& models, std::vector<qsizetype>& indices, SortMode mode)
{
    if (indices.size() < 2) {
        return;
    }
    switch (mode) {
    case SortMode::title: {
        sortByKeys(indices, collationKeys(models, indices, &ModelItem::title),
                   [](const std::optional<QCollatorSortKey>& a, const std::optional<QCollatorSortKey>& b) {
                       return a->compare(*b) < 0;
                   });
        return;
    }
    case SortMode::newest: {
        std::vector<qint64> keys;
        keys.reserve(indices.size());
        for (qsizetype i : indices) {
            keys.push_back(timeKey(models.at(i).indexedAt));
        }
        // The reversed comparison puts the latest time first and models with an invalid time at
        // the end.
        sortByKeys(indices, std::move(keys), std::greater<qint64>());
        return;
    }
    case SortMode::size: {
        std::vector<qint64> keys;
        keys.reserve(indices.size());
        for (qsizetype i : indices) {
            keys.push_back(models.at(i).fileSizeBytes);
        }
        // The largest files come first.
        sortByKeys(indices, std::move(keys), std::greater<qint64>());
        return;
    }
    case SortMode::group: {
        struct GroupKey {
            qsizetype folder; // rank of the folder key in collation order
            std::optional<QCollatorSortKey> title;
            std::optional<QCollatorSortKey> fileName;
        };
        const LibraryCollator collator;
        // Folders repeat across many models: rank each distinct folder key once.
        QHash<QString, qsizetype> folderRanks;
        QStringList folderKeys;
        std::vector<qsizetype> folderOf;
        folderOf.reserve(indices.size());
        for (qsizetype i : indices) {
            const QString& folder = models.at(i).folder;
            auto it = folderRanks.constFind(folder);
            if (it == folderRanks.cend()) {
                // At this stage the map holds the folder's place in folderKeys, not yet a rank.
                // The size is read before the append below, so it is exactly the place the new key
                // will take.
                it = folderRanks.insert(folder, folderKeys.size());
                folderKeys.append(groupFolderKey(folder));
            }
            folderOf.push_back(it.value());
        }
        // Sorted below, this lists places in folderKeys in collation order; folderKeys itself must
        // not move, because folderOf still refers to it.
        std::vector<qsizetype> folderOrder = allIndices(folderKeys.size());
        {
            std::vector<QCollatorSortKey> keys;
            keys.reserve(folderOrder.size());
            for (const QString& key : folderKeys) {
                keys.push_back(collator.sortKey(key));
            }
            std::stable_sort(folderOrder.begin(), folderOrder.end(), [&](qsizetype a, qsizetype b) {
                return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]) < 0;
            });
            // Folder keys that collate equal share a rank.
            std::vector<qsizetype> rank(folderOrder.size());
            // Folders "Toys", "/Toys/" and "Art" take places 0, 1 and 2 and sort as 2, 0, 1. Art
            // gets rank 0 and both spellings of Toys get rank 1, so their models mix in one group
            // and are ordered by title.
            qsizetype current = 0;
            for (size_t k = 0; k < folderOrder.size(); ++k) {
                if (k > 0
                    && keys[static_cast<size_t>(folderOrder[k - 1])].compare(keys[static_cast<size_t>(folderOrder[k])])
                        != 0) {
                    ++current;
                }
                rank[static_cast<size_t>(folderOrder[k])] = current;
            }
            // Swaps each model's place in folderKeys for its rank, so the comparison below needs
            // one integer test per folder instead of a collation.
            for (qsizetype& f : folderOf) {
                f = rank[static_cast<size_t>(f)];
            }
        }
        std::vector<std::optional<QCollatorSortKey>> titles = collationKeys(models, indices, &ModelItem::title);
        std::vector<std::optional<QCollatorSortKey>> fileNames = collationKeys(models, indices, &ModelItem::fileName);
        std::vector<GroupKey> keys;
        keys.reserve(indices.size());
        for (size_t k = 0; k < indices.size(); ++k) {
            // The k-th entry of all three lists belongs to indices[k], which is the order
            // sortByKeys relies on.
            keys.push_back({folderOf[k], std::move(titles[k]), std::move(fileNames[k])});
        }
        sortByKeys(indices, std::move(keys), [](const GroupKey& a, const GroupKey& b) {
            // The title decides only within one folder rank, and the file name only between titles
            // that collate equal.
            if (a.folder != b.folder) {
                return a.folder < b.folder;
            }
            if (const int byTitle = a.title->compare(*b.title); byTitle != 0) {
                return byTitle < 0;
            }
            return a.fileName->compare(*b.fileName) < 0;
        });
        return;
    }
    }
}

namespace {

// The distinct values, each once in its composed form, whichever forms the
// models hold it in.
QStringList distinctSorted(const QList<ModelItem>& models, QString ModelItem::*field)
{
    QSet<QString> seen;
    QStringList values;
    for (const ModelItem& model : models) {
        // An empty value is not left out: a model with an empty field adds an empty entry to the
        // list.
        const QString value = composedText(model.*field);
        if (!seen.contains(value)) {
            seen.insert(value);
            values.append(value);
        }
    }
    const LibraryCollator collator;
    // Values that collate equal but differ as text both stay, in the order first met.
    std::stable_sort(values.begin(), values.end(),
                     [&](const QString& a, const QString& b) { return collator.lessThan(a, b); });
    return values;
}

} // namespace

QStringList availableTypeFilters(const QList<ModelItem>& models)
{
    return distinctSorted(models, &ModelItem::fileType);
}

QStringList availableSourceFilters(const QList<ModelItem>& models)
{
    return distinctSorted(models, &ModelItem::source);
}

int activeFilterCount(const QSet<QString>& selectedTypeFilters, const QSet<QString>& selectedSourceFilters,
                      bool isDuplicateFilterEnabled)
{
    // Each chosen value counts, not each kind of filter: two types, one source and the duplicate
    // filter make 4. The folder and the search text are not counted.
    return static_cast<int>(selectedTypeFilters.size() + selectedSourceFilters.size()) + (isDuplicateFilterEnabled ? 1 : 0);
}

} // namespace brimwell
