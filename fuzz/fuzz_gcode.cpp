// G-code text comes from anywhere: the toolpath reader, the slicer estimates
// and the embedded pictures must take any bytes, in pieces of any size, and
// give consistent results.

#include "FuzzCheck.h"
#include "gcode/GcodeToolpath.h"
#include "gcode/SlicerEstimates.h"
#include "thumbnail/GcodeThumbnail.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using brimwell::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace brimwell;
    using namespace brimwell::helper;
    const QByteArrayView text(data, qsizetype(size));

    // The first byte says where the text is cut, so lines straddle pieces.
    GcodeToolpathReader toolpath(2000);
    const qsizetype piece = size > 0 ? 1 + qsizetype(data[0] % 64) : 1;
    for (qsizetype at = 0; at < text.size(); at += piece) {
        toolpath.feed(text.sliced(at, std::min(piece, text.size() - at)));
    }
    const GcodeToolpath path = toolpath.finish();
    check(path.linePositions.size() % 6 == 0);
    check(path.linePositions.size() / 6 <= 2000);
    std::uint64_t covered = 0;
    for (const PreviewSceneLayer& layer : path.layers) {
        check(layer.firstLineVertex == covered);
        covered += layer.lineVertexCount;
    }
    check(covered * 3 == path.linePositions.size());
    for (const float value : path.linePositions) {
        check(std::isfinite(value));
    }

    SlicerEstimateReader estimates;
    estimates.feedText(text);
    const SlicerEstimates result = estimates.result();
    if (result.printTimeSeconds) {
        check(*result.printTimeSeconds >= 0);
    }

    (void)readGcodeTextThumbnail(text.toByteArray());
    return 0;
}
