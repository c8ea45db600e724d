#pragma once

#include <QSet>
#include <QString>

namespace brimwell {

// How slicer output is watched after a model is sent to a slicer: how often
// the output folders are polled and which file types count as output.
struct SlicerOutputTrackingService {
    double pollInterval = 5.0;
    QSet<QString> outputExtensions;
};

} // namespace brimwell
