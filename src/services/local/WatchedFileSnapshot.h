#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>

namespace brimwell {

// One entry of a watched tree's listing. Two listings that differ in any
// entry or any field mean that something changed.
struct WatchedFileSnapshot {
    QString path;             // relative to the root, no leading or trailing "/"
    bool isDirectory = false;
    double modifiedAt = 0;    // seconds since 1970 UTC; 0 when unknown
    qint64 size = 0;          // bytes; 0 for folders or when unknown

    bool operator==(const WatchedFileSnapshot&) const = default;
};

inline size_t qHash(const WatchedFileSnapshot& entry, size_t seed = 0)
{
    return qHashMulti(seed, entry.path, entry.isDirectory, entry.modifiedAt, entry.size);
}

using WatchedTreeSnapshot = QSet<WatchedFileSnapshot>;

} // namespace brimwell
