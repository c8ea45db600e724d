#pragma once

#include "common/scene/PreviewSceneFile.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace brimwell::helper {

// The printed paths of a G-code program: each extrusion move as one line
// segment (two line ends), grouped into layers in file order as the slicer
// made them. Travel moves, retractions and moves without extrusion are left
// out; arcs are drawn as their chords.
//
// A file that marks its layer changes (";LAYER_CHANGE", "; CHANGE_LAYER",
// ";LAYER:3", "; layer 3, Z = 0.6", "; BEGIN_LAYER_OBJECT z=0.6") gets a
// layer from each marker to the next, so the rising moves of a spiral vase
// stay in the layer of their turn. In a file without markers a layer starts
// where Z steps by at least a minimum layer height, and a slow climb (a
// vase's turn) makes one layer for each layer step it rises. A layer's z is
// the highest its moves reach.
struct GcodeToolpath {
    std::vector<float> linePositions; // x, y, z per line end
    // At most the reader's layer bound: past it, neighbouring layers are
    // taken together (an entry stands for its layers up to `number`, at the
    // z of the last of them), so the entries still span the whole print.
    std::vector<PreviewSceneLayer> layers;
    bool truncated = false; // the program had more segments than are kept
};

// Feeds G-code text in pieces of any size (lines may straddle pieces).
class GcodeToolpathReader {
public:
    static constexpr std::size_t defaultMaxSegments = 6'000'000;
    // A real print has a few thousand layers (a tall one in fine layers some
    // ten thousand); a scene carries no more entries than this.
    static constexpr std::size_t defaultMaxLayers = 20'000;

    // At most `maxSegments` segments are kept; the rest of a larger program
    // is left out (the preview shows its lower layers). At most `maxLayers`
    // layer entries (at least two).
    explicit GcodeToolpathReader(std::size_t maxSegments = defaultMaxSegments, std::size_t maxLayers = defaultMaxLayers);

    void feed(QByteArrayView text);
    GcodeToolpath finish();
    // True once the segments are full: the rest of the program adds nothing.
    bool full() const { return m_path.truncated; }

private:
    void line(QByteArrayView text);
    void addSegment(double x, double y, double z);
    bool startsLayer(double z);
    void startLayer(double z);

    std::size_t m_maxSegments;
    std::size_t m_maxLayers;
    QByteArray m_partial;
    GcodeToolpath m_path;
    double m_x = 0, m_y = 0, m_z = 0, m_e = 0;
    bool m_relativeXyz = false;
    bool m_relativeE = false;
    bool m_inchUnits = false;

    bool m_markedLayers = false; // the file marks its layer changes
    bool m_layerMarked = false;  // a marker came after the last segment
    int m_layerCount = 0;        // layers of the file so far
    int m_layersPerEntry = 1;    // layers an entry takes (doubles at the bound)
    int m_lastEntryLayers = 0;   // layers the last entry holds
    double m_layerLevel = 0;     // the height the current layer was made at
    double m_layerTopZ = 0;      // the highest move of the current layer
    double m_lastSegmentZ = 0;
    double m_layerStep = 0;      // the last step between layers (0: none yet)
};

// The toolpath of a text or binary G-code file, at most `maxSegments`
// segments of it. Throws HelperError when the file cannot be read or is a
// damaged binary G-code file.
GcodeToolpath readGcodeToolpath(const QString& path, std::size_t maxSegments = GcodeToolpathReader::defaultMaxSegments);

// "Layer 7 - Z 2.1 mm": what the preview shows for a layer.
QString gcodeLayerName(const PreviewSceneLayer& layer);

} // namespace brimwell::helper
