#pragma once

#include "preview/scene/PreviewSceneFile.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace brimwell::helper {

// The printed paths of a G-code program: each extrusion move as one line
// segment (two line ends), one layer per print height in file order. Travel
// moves, retractions and moves without extrusion are left out; arcs are drawn
// as their chords.
struct GcodeToolpath {
    std::vector<float> linePositions; // x, y, z per line end
    std::vector<PreviewSceneLayer> layers;
    bool truncated = false; // the program had more segments than are kept
};

// Feeds G-code text in pieces of any size (lines may straddle pieces).
class GcodeToolpathReader {
public:
    // At most this many segments are kept; the rest of a larger program is
    // left out (the preview shows its lower layers).
    explicit GcodeToolpathReader(std::size_t maxSegments = 6'000'000);

    void feed(QByteArrayView text);
    GcodeToolpath finish();
    // True once the segments are full: the rest of the program adds nothing.
    bool full() const { return m_path.truncated; }

private:
    void line(QByteArrayView text);
    void addSegment(double x, double y, double z);

    std::size_t m_maxSegments;
    QByteArray m_partial;
    GcodeToolpath m_path;
    double m_x = 0, m_y = 0, m_z = 0, m_e = 0;
    bool m_relativeXyz = false;
    bool m_relativeE = false;
    bool m_inchUnits = false;
};

// The toolpath of a text or binary G-code file. Throws HelperError when the
// file cannot be read or is a damaged binary G-code file.
GcodeToolpath readGcodeToolpath(const QString& path);

// "Layer 7 - Z 2.1 mm": what the preview shows for a layer.
QString gcodeLayerName(const PreviewSceneLayer& layer);

} // namespace brimwell::helper
