#pragma once

#include <QString>

namespace brimwell {

// Where a model merged in from a watched folder comes from: the watched
// source's key and the model's id in that source's own index.
struct WatchedModelOrigin {
    QString sourceKey;
    QString sourceModelId;

    bool operator==(const WatchedModelOrigin&) const = default;
};

} // namespace brimwell
