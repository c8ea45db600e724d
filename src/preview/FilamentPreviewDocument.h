#pragma once

#include "services/corehelper/CoreHelperPreviewResults.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace brimwell {

// What a preview-runtime window shows: a model prepared by the Core helper as
// a scene file and drawn by the runtime library's view.
struct FilamentPreviewDocument {
    QString sourceURL; // the previewed model file (not the scene file)
    QString title;
    QString format; // upper case: "3MF", "GCODE", ...
    CoreHelperPreviewDimensions dimensions;
    qint64 meshCount = 0;
    qint64 instanceCount = 0;
    qint64 triangleCount = 0;
    // The plates, or for G-code the layers in order.
    QList<CoreHelperPreviewPlate> plates;
    // The library's view; the window that shows it takes it as its child.
    QPointer<QWidget> rendererView;
    QString upAxis; // "Y" or "Z"
    std::function<void(const QString& axis)> onUpAxisChange;

    bool isGcode() const;
    // "X 12.5 mm  Y 1,000 mm  Z 3.46 mm" in the user's locale.
    QString dimensionsText() const;
    // "<format> - 12K triangles".
    QString formatSummaryText() const;
};

// A millimetre value in the user's locale with grouping and at most two
// fraction digits.
QString formatPreviewDimension(double value);

// A count in compact notation: 999, 1.2K, 12K, 1.5M.
QString compactCount(qint64 count);

// The subtitle of a plate chip: its name when that says more than "Plate n",
// else its model count.
QString plateChipSubtitle(const CoreHelperPreviewPlate& plate);

// The detail under the layer counter: the part of the name after its first
// " - ", or nothing.
QString layerDetailText(const QString& layerName);

} // namespace brimwell
