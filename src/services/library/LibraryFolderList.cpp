/*
 * Builds the folder list from the models' folder texts and the directories on disk, and selects
 * the recent models. buildLibraryFolders counts models per distinct folder, spreads those counts
 * over the parent paths, adds disk folders without models at zero, then sorts the table and turns
 * each pair into an entry. The recent selection and its count apply the same cutoff and fallback
 * limit separately, so a change to one must be made in the other. Nothing is kept between calls.
 */
#include "LibraryFolderList.h"

#include "platform/Collation.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>

#include <algorithm>
#include <numeric>

namespace brimwell {

namespace {

constexpr qint64 recentWindowSeconds = 1'209'600; // 14 days
constexpr qsizetype recentFallbackLimit = 25;

// Empty parts are skipped, so "/a//b/" gives "a" and "b", and an empty path gives no components.
QStringList pathComponents(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// For "a/b" the id is "folder:a/b" and the name "b"; a path without components serves as its own
// name. The values follow the member order of LibraryFolder, so reordering its members means
// changing this list.
LibraryFolder folderEntry(const QString& path, qint64 count, LibraryFolder::Kind kind, qint64 depth)
{
    const QStringList components = pathComponents(path);
    return LibraryFolder{
        QStringLiteral("folder:") + path,
        components.isEmpty() ? path : components.last(),
        path,
        count,
        kind,
        depth,
    };
}

// The count table's entries, sorted by path one component at a time, each in
// the one ordering of texts shown to the user (case-insensitive,
// locale-aware, the same under the C locale as everywhere else): a folder's
// subtree follows it directly, before a sibling whose name merely extends
// its name. Names that collate alike ("Kit", "kit") are told apart by their
// text, so that each keeps its subtree together.
QList<std::pair<QString, qint64>> sortedEntries(const QHash<QString, qint64>& counts)
{
    // The sort key is made once per component, as sorting compares the same names many times; the
    // name itself is kept to break ties.
    struct Component {
        QCollatorSortKey key;
        QString name;
    };
    struct Entry {
        std::vector<Component> components;
        std::pair<QString, qint64> value;
    };
    const LibraryCollator collator;
    std::vector<Entry> keyed;
    keyed.reserve(std::size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        Entry entry{{}, {it.key(), it.value()}};
        for (const QString& name : pathComponents(it.key())) {
            entry.components.push_back(Component{collator.sortKey(name), name});
        }
        keyed.push_back(std::move(entry));
    }
    // "Kit/a" and "Kit 2" are decided by "Kit" against "Kit 2", so "Kit/a" stays with "Kit".
    // Comparing whole paths by character would put "Kit 2" between them, because a space sorts
    // before a slash.
    const auto before = [](const Entry& a, const Entry& b) {
        const std::size_t common = std::min(a.components.size(), b.components.size());
        for (std::size_t i = 0; i < common; ++i) {
            const Component& x = a.components[i];
            const Component& y = b.components[i];
            if (const int order = x.key.compare(y.key); order != 0) {
                return order < 0;
            }
            if (const int order = x.name.compare(y.name); order != 0) {
                return order < 0;
            }
        }
        // All shared components are equal here, so the parent "a" goes before "a/b".
        return a.components.size() < b.components.size();
    };
    std::stable_sort(keyed.begin(), keyed.end(), before);
    QList<std::pair<QString, qint64>> entries;
    entries.reserve(counts.size());
    for (Entry& entry : keyed) {
        entries.push_back(std::move(entry.value));
    }
    return entries;
}

// Models per distinct folder text: the many models share few folders, so the
// path splitting below runs once per folder, not once per model.
QHash<QString, qint64> modelsPerFolder(const QList<ModelItem>& models)
{
    QHash<QString, qint64> perFolder;
    for (const ModelItem& model : models) {
        // Models without a folder add to no folder's count; they show only in totals taken from
        // models.size().
        if (!model.folder.isEmpty()) {
            ++perFolder[model.folder];
        }
    }
    return perFolder;
}

// Adds each folder's models to every path prefix of at least `firstCounted` components.
void addPrefixCounts(QHash<QString, qint64>& counts, const QHash<QString, qint64>& perFolder, qsizetype firstCounted)
{
    // Two models in "a/b/c" add 2 to "a", "a/b" and "a/b/c" when firstCounted is 1, but only to
    // "a/b/c" when it is 3. Prefixes are joined again with single slashes, so differently written
    // separators end up under one key.
    for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it) {
        const QStringList components = pathComponents(it.key());
        QString prefix;
        for (qsizetype i = 0; i < components.size(); ++i) {
            if (i > 0) {
                prefix += QLatin1Char('/');
            }
            prefix += components.at(i);
            if (i + 1 >= firstCounted) {
                counts[prefix] += it.value();
            }
        }
    }
}

} // namespace

QList<std::pair<QString, qint64>> sortFolderCounts(const QHash<QString, qint64>& counts)
{
    return sortedEntries(counts);
}

// A folder's children are listed when the folder itself is read, before the walk goes down into
// the first of them: "a" and "b" come out before "a/x". An empty, missing or non-directory root
// gives an empty list.
QStringList libraryDiskFolderPaths(const QString& libraryRoot)
{
    QStringList paths;
    const QString root = QDir::cleanPath(libraryRoot);
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        return paths;
    }
    // Walk by hand so the ".brimwell" subtree can be skipped rather than filtered.
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeFirst();
        // NoSymLinks also keeps the walk finite, as a link back to a parent folder could otherwise
        // be queued again and again.
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        QStringList children;
        while (it.hasNext()) {
            const QString path = it.next();
            // Skipping before the push to children is what leaves out the whole subtree, at
            // whatever level the name turns up.
            if (it.fileName() == QLatin1String(".brimwell")) {
                continue;
            }
            const QString cleaned = QDir::cleanPath(path);
            if (!cleaned.startsWith(root + QLatin1Char('/'))) {
                continue;
            }
            // With root "/lib", "/lib/a/b" leaves "/a/b", and the loop below makes it "a/b".
            QString relative = cleaned.mid(root.size());
            while (relative.startsWith(QLatin1Char('/'))) {
                relative.remove(0, 1);
            }
            while (relative.endsWith(QLatin1Char('/'))) {
                relative.chop(1);
            }
            relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (!relative.isEmpty()) {
                paths.push_back(relative);
            }
            children.push_back(cleaned);
        }
        // Depth-first, like a directory enumerator.
        for (qsizetype i = children.size() - 1; i >= 0; --i) {
            pending.prepend(children.at(i));
        }
    }
    return paths;
}

LibraryFolder libraryFolderEntry(const QString& path, qint64 count)
{
    // "a" has depth 0 and "a/b" depth 1; the lower bound catches a path without components, which
    // would give -1.
    const qint64 depth = std::max<qint64>(0, pathComponents(path).size() - 1);
    // The whole path is compared, so "unsorted" matches while "Unsorted/x" is an ordinary folder.
    const bool unsorted = path.compare(QLatin1String("Unsorted"), Qt::CaseInsensitive) == 0;
    return folderEntry(path, count, unsorted ? LibraryFolder::Kind::unsorted : LibraryFolder::Kind::folder, depth);
}

LibraryFolder watchedFolderEntry(const QString& path, qint64 count)
{
    // A navigation root of two components, "r/s", gets depth 0 and its child "r/s/a" depth 1.
    const qint64 depth = std::max<qint64>(0, pathComponents(path).size() - 2);
    return folderEntry(path, count, LibraryFolder::Kind::folder, depth);
}

std::vector<qsizetype> recentModelIndices(const QList<ModelItem>& models, const QDateTime& now)
{
    // The cutoff itself still counts as recent, and there is no upper bound, so a time after now
    // counts too.
    const QDateTime cutoff = now.addSecs(-recentWindowSeconds);
    std::vector<qsizetype> recent;
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (models.at(i).indexedAt >= cutoff) {
            recent.push_back(i);
        }
    }
    if (!recent.empty()) {
        return recent;
    }
    // Nothing is recent, so all positions are sorted by time, newest first, with equal times left
    // in input order. Of 30 old models 25 remain, of 4 all 4.
    recent.resize(static_cast<size_t>(models.size()));
    std::iota(recent.begin(), recent.end(), qsizetype(0));
    std::stable_sort(recent.begin(), recent.end(),
                     [&models](qsizetype a, qsizetype b) { return models.at(a).indexedAt > models.at(b).indexedAt; });
    if (recent.size() > static_cast<size_t>(recentFallbackLimit)) {
        recent.resize(static_cast<size_t>(recentFallbackLimit));
    }
    return recent;
}

QList<ModelItem> recentLibraryModels(const QList<ModelItem>& models, const QDateTime& now)
{
    QList<ModelItem> recent;
    const std::vector<qsizetype> indices = recentModelIndices(models, now);
    recent.reserve(static_cast<qsizetype>(indices.size()));
    for (qsizetype i : indices) {
        recent.append(models.at(i));
    }
    return recent;
}

qint64 recentLibraryModelCount(const QList<ModelItem>& models, const QDateTime& now)
{
    const QDateTime cutoff = now.addSecs(-recentWindowSeconds);
    const qint64 recent = std::count_if(models.cbegin(), models.cend(),
                                        [&cutoff](const ModelItem& model) { return model.indexedAt >= cutoff; });
    // Mirrors the fallback of recentModelIndices without sorting: 3 recent among 30 give 3, none
    // among 30 give 25, none among 10 give 10.
    return recent > 0 ? recent : std::min<qint64>(models.size(), recentFallbackLimit);
}

QList<LibraryFolder> buildLibraryFolders(const QList<ModelItem>& models, const QString& libraryRoot,
                                         const std::optional<QString>& navigationRoot, const QDateTime& now)
{
    const QHash<QString, qint64> perFolder = modelsPerFolder(models);
    QHash<QString, qint64> counts;
    QList<LibraryFolder> folders;

    if (navigationRoot) {
        // The navigation root gets the full model count, including models whose folder is empty or
        // lies elsewhere.
        counts.insert(*navigationRoot, models.size());
        // The first two components are the navigation root, already counted.
        addPrefixCounts(counts, perFolder, 3);
        for (const QString& path : libraryDiskFolderPaths(libraryRoot)) {
            // Disk paths are relative to the library root, so they need the navigation root in
            // front to meet the keys made from the models' folders.
            const QString key = *navigationRoot + QLatin1Char('/') + path;
            // insert() would overwrite an existing count with 0, so only folders not yet in the
            // table are added.
            if (!counts.contains(key)) {
                counts.insert(key, 0);
            }
        }
        for (const auto& [path, count] : sortedEntries(counts)) {
            folders.push_back(watchedFolderEntry(path, count));
        }
        return folders;
    }

    addPrefixCounts(counts, perFolder, 1);
    for (const QString& path : libraryDiskFolderPaths(libraryRoot)) {
        if (!counts.contains(path)) {
            counts.insert(path, 0);
        }
    }
    // These two entries are placed by hand ahead of the sorted ones and aren't part of the count
    // table.
    folders.push_back(LibraryFolder{QStringLiteral("all"), QStringLiteral("All Models"), QString(), models.size(),
                                    LibraryFolder::Kind::all, 0});
    folders.push_back(LibraryFolder{QStringLiteral("recent"), QStringLiteral("Recent"), QString::fromLatin1(recentFolderPath),
                                    recentLibraryModelCount(models, now), LibraryFolder::Kind::recent, 0});
    // Unsorted entries go straight behind Recent, while the rest wait here and are appended after
    // the loop. Both groups keep the order of sortedEntries.
    QList<LibraryFolder> others;
    for (const auto& [path, count] : sortedEntries(counts)) {
        LibraryFolder entry = libraryFolderEntry(path, count);
        (entry.kind == LibraryFolder::Kind::unsorted ? folders : others).push_back(std::move(entry));
    }
    folders.append(others);
    return folders;
}

} // namespace brimwell
