#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <functional>
#include <stdexcept>

class QIODevice;

namespace brimwell::helper {

// A binary G-code file that cannot be read; the text says why.
class BinaryGcodeError : public std::runtime_error {
public:
    explicit BinaryGcodeError(const QString& message);
    QString message() const;
};

// The binary G-code container: the file header "GCDE", version (u32) and
// checksum type (u16: 0 none, 1 CRC32), then blocks. A block header holds the
// type, the compression (u16 each: 0 none, 1 deflate, 2 heatshrink 11/4,
// 3 heatshrink 12/4) and the uncompressed size (u32), followed by the
// compressed size (u32) when compressed; then the parameters (6 bytes for a
// thumbnail: format, width, height; 2 bytes for every other block: the
// encoding), the data and the checksum. All little-endian.
enum class BinaryGcodeBlockType : quint16 {
    fileMetadata = 0,
    gcode = 1,
    slicerMetadata = 2,
    printerMetadata = 3,
    printMetadata = 4,
    thumbnail = 5,
};

struct BinaryGcodeBlock {
    quint16 type = 0;
    quint16 compression = 0;
    quint16 encoding = 0; // metadata: 0 INI; G-code: 0 plain, 1 MeatPack, 2 MeatPack with comments
    quint32 uncompressedSize = 0;
    quint32 storedSize = 0;
};

// True when the bytes start like a binary G-code file.
bool isBinaryGcode(QByteArrayView head);

// Walks the blocks of the file from its start. For each block `wanted`
// decides whether its data is needed; those blocks come to `sink` with their
// data decompressed (and, for G-code, decoded to text), after their checksum
// is checked when the file carries checksums (blocks that are skipped are
// not read, so not checked). Stops early when the sink returns false. Blocks
// larger than `maxBlockBytes` (stored or unpacked) are refused, and so is a
// file whose blocks together unpack to more than `maxUnpackedBytes` (by
// default binaryGcodeUnpackedLimit of the file's size), so a hostile file can
// exhaust neither memory nor time. Throws BinaryGcodeError for a file that is
// not one, is damaged before its end, or is refused.
void readBinaryGcodeBlocks(QIODevice& file, const std::function<bool(const BinaryGcodeBlock&)>& wanted,
                           const std::function<bool(const BinaryGcodeBlock&, const QByteArray& data)>& sink,
                           qint64 maxBlockBytes = 64LL << 20, qint64 maxUnpackedBytes = -1);

// What the blocks of a binary G-code file of this size may unpack to in all.
qint64 binaryGcodeUnpackedLimit(qint64 fileBytes);

// The "key=value" lines of a metadata block.
QHash<QString, QString> parseBinaryGcodeMetadata(const QByteArray& text);

// Decompressors and the G-code text decoder, exposed for tests. Each gives
// at most `maxBytes` bytes and throws BinaryGcodeError on damaged input.
QByteArray inflateBinaryGcodeBlock(QByteArrayView data, qint64 expectedBytes);
QByteArray heatshrinkDecompress(QByteArrayView data, int windowBits, int lookaheadBits, qint64 expectedBytes);
QByteArray decodeMeatPack(QByteArrayView data, qint64 maxBytes);

} // namespace brimwell::helper
