// Binary G-code files come from anywhere: the container walk, its checksums,
// the decompressors and the G-code decoder must refuse damaged bytes with a
// reason, never read past them or unpack without bound; the picture reader
// walks the same blocks on its own.

#include "FuzzCheck.h"
#include "gcode/BinaryGcode.h"
#include "gcode/GcodeToolpath.h"
#include "gcode/SlicerEstimates.h"
#include "thumbnail/GcodeThumbnail.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kMaxBlockBytes = 1 << 20;
constexpr qint64 kMaxUnpackedBytes = 4 << 20;

} // namespace

using brimwell::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace brimwell::helper;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    GcodeToolpathReader toolpath(2000);
    SlicerEstimateReader estimates;
    qint64 delivered = 0;
    try {
        readBinaryGcodeBlocks(
            buffer, [](const BinaryGcodeBlock& block) { return block.type != quint16(BinaryGcodeBlockType::thumbnail); },
            [&](const BinaryGcodeBlock& block, const QByteArray& blockData) {
                check(blockData.size() <= kMaxBlockBytes);
                delivered += blockData.size();
                check(delivered <= kMaxUnpackedBytes);
                if (block.type == quint16(BinaryGcodeBlockType::gcode)) {
                    toolpath.feed(blockData);
                } else {
                    estimates.feedMetadata(parseBinaryGcodeMetadata(blockData));
                }
                return true;
            },
            kMaxBlockBytes, kMaxUnpackedBytes);
    } catch (const BinaryGcodeError&) {
    }
    (void)toolpath.finish();
    (void)estimates.result();
    (void)readBinaryGcodeThumbnail(bytes);
    return 0;
}
