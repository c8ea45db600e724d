/*
 * Walks a binary G-code container and hands the wanted blocks to a callback as plain bytes or
 * text. A wanted block passes the size limits, then its checksum, then decompression and, for
 * packed G-code, the MeatPack decoder, so a size claimed by the file is checked before memory is
 * spent on it. Between blocks only the device's read position and the running unpacked total carry
 * over, so a block must be consumed to its exact last byte, wanted or not. The decompressors must
 * yield exactly the announced size, while MeatPack text has only an upper bound. Damage found late
 * still throws after earlier blocks have reached the sink.
 */
#include "gcode/BinaryGcode.h"

#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace brimwell::helper {

namespace {

// What a file's blocks may unpack to in all: far more than G-code compresses
// by, far less than a decompression bomb gives.
constexpr qint64 kUnpackedBytesPerFileByte = 32;
// Floor for small files: 1 MiB times 32 would allow 32 MiB and is raised to 128 MiB; the factor
// takes over above 4 MiB.
constexpr qint64 kMinUnpackedBytes = 128LL << 20;
// Ceiling for large files, reached at 256 MiB of file.
constexpr qint64 kMaxUnpackedBytes = 8LL << 30;

[[noreturn]] void failBinaryGcode(const QString& message)
{
    throw BinaryGcodeError(message);
}

// Each byte goes through quint8 first, because a plain char may be signed and would smear its sign
// over the upper bits. Bytes 01 02 give 0x0201 = 513.
quint16 u16(const char* p)
{
    return quint16(quint8(p[0]) | quint16(quint8(p[1])) << 8);
}

// Every byte is widened to quint32 before its shift, so the top byte moved by 24 cannot land in
// the sign bit of an int.
quint32 u32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 | quint32(quint8(p[3])) << 24;
}

void readFixed(QIODevice& file, char* into, qint64 size, const char* what)
{
    // A read error gives -1, which differs from the size too and is reported the same way.
    if (file.read(into, size) != size) {
        failBinaryGcode(QStringLiteral("The binary G-code file is truncated (%1).").arg(QLatin1String(what)));
    }
}

QByteArray readExactly(QIODevice& file, qint64 size, const char* what)
{
    QByteArray bytes = file.read(size);
    if (bytes.size() != size) {
        failBinaryGcode(QStringLiteral("The binary G-code file is truncated (%1).").arg(QLatin1String(what)));
    }
    return bytes;
}

void skipExactly(QIODevice& file, qint64 size)
{
    if (size <= 0) {
        return;
    }
    if (!file.isSequential()) {
        // Checked by hand because a file may accept a seek past its end; the next read would then
        // find nothing and the cut block would pass for a clean end.
        if (file.pos() + size > file.size()) {
            failBinaryGcode(QStringLiteral("The binary G-code file is truncated (block data)."));
        }
        file.seek(file.pos() + size);
        return;
    }
    // A sequential device cannot seek, so the data is read and dropped in pieces of at most 1 MiB,
    // which keeps memory flat for a block of any size.
    while (size > 0) {
        const QByteArray chunk = file.read(std::min<qint64>(size, 1 << 20));
        if (chunk.isEmpty()) {
            failBinaryGcode(QStringLiteral("The binary G-code file is truncated (block data)."));
        }
        size -= chunk.size();
    }
}

} // namespace

// The text is stored as UTF-8 and message() reads it back as UTF-8, so non-ASCII characters
// survive the trip.
BinaryGcodeError::BinaryGcodeError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString BinaryGcodeError::message() const
{
    return QString::fromStdString(what());
}

bool isBinaryGcode(QByteArrayView head)
{
    // The length test comes first so that memcmp cannot read past a shorter head.
    return head.size() >= 4 && std::memcmp(head.data(), "GCDE", 4) == 0;
}

qint64 binaryGcodeUnpackedLimit(qint64 fileBytes)
{
    return std::clamp(std::max<qint64>(fileBytes, 0) * kUnpackedBytesPerFileByte, kMinUnpackedBytes, kMaxUnpackedBytes);
}

void readBinaryGcodeBlocks(QIODevice& file, const std::function<bool(const BinaryGcodeBlock&)>& wanted,
                           const std::function<bool(const BinaryGcodeBlock&, const QByteArray& data)>& sink,
                           qint64 maxBlockBytes, qint64 maxUnpackedBytes)
{
    if (maxUnpackedBytes < 0) {
        // A sequential device has no dependable total size, so it counts as 0 and gets the 128 MiB
        // floor.
        maxUnpackedBytes = binaryGcodeUnpackedLimit(file.isSequential() ? 0 : file.size());
    }
    qint64 unpacked = 0;
    const auto refuseBomb = [&]() {
        failBinaryGcode(QStringLiteral("The binary G-code file unpacks to more than %1 MB from %2 KB; refused as a likely decompression bomb.")
                 .arg(maxUnpackedBytes >> 20)
                 .arg((file.size() + 1023) / 1024));
    };
    char header[10];
    if (file.read(header, 10) != 10 || !isBinaryGcode(QByteArrayView(header, 10))) {
        failBinaryGcode(QStringLiteral("This is not a binary G-code file."));
    }
    const quint32 version = u32(header + 4);
    if (version != 1) {
        failBinaryGcode(QStringLiteral("The binary G-code file has version %1; only version 1 can be read.").arg(version));
    }
    const quint16 checksumType = u16(header + 8);
    if (checksumType > 1) {
        failBinaryGcode(QStringLiteral("The binary G-code file names an unknown checksum type."));
    }
    const qint64 checksumBytes = checksumType == 1 ? 4 : 0;

    while (true) {
        char start[8];
        // Nothing read means the file ended between blocks; 1 to 7 bytes, or an error, means it
        // was cut inside a header.
        const qint64 got = file.read(start, 8);
        if (got == 0) {
            return; // a clean end between blocks
        }
        if (got != 8) {
            failBinaryGcode(QStringLiteral("The binary G-code file is truncated (block header)."));
        }
        // The block's header and parameters as stored: its checksum covers
        // them, then its data.
        char head[18];
        // The buffer's 18 bytes are the largest case, a compressed thumbnail: 8 for the start, 4
        // for the stored size, 6 for parameters. headBytes tracks how much is filled.
        std::memcpy(head, start, 8);
        qint64 headBytes = 8;
        BinaryGcodeBlock block;
        block.type = u16(start);
        block.compression = u16(start + 2);
        block.uncompressedSize = u32(start + 4);
        // An uncompressed block has no field for its stored size, so both sizes are the same.
        block.storedSize = block.uncompressedSize;
        if (block.type > quint16(BinaryGcodeBlockType::thumbnail)) {
            failBinaryGcode(QStringLiteral("The binary G-code file holds a block of unknown type %1.").arg(block.type));
        }
        if (block.compression > 3) {
            failBinaryGcode(QStringLiteral("The binary G-code file uses an unknown compression (%1).").arg(block.compression));
        }
        if (block.compression != 0) {
            readFixed(file, head + headBytes, 4, "block header");
            block.storedSize = u32(head + headBytes);
            headBytes += 4;
        }
        const qint64 parameterBytes = block.type == quint16(BinaryGcodeBlockType::thumbnail) ? 6 : 2;
        const char* parameters = head + headBytes;
        readFixed(file, head + headBytes, parameterBytes, "block parameters");
        headBytes += parameterBytes;
        block.encoding = block.type == quint16(BinaryGcodeBlockType::thumbnail) ? 0 : u16(parameters);

        // The device stands at the block's data here. A skip has to cover the checksum as well, or
        // the next header would be read 4 bytes early. The size limits below do not apply to
        // skipped blocks.
        if (!wanted(block)) {
            skipExactly(file, qint64(block.storedSize) + checksumBytes);
            continue;
        }
        // The sizes are 32-bit values from the file, up to 4 GiB, so they are tested before any
        // buffer is made from them.
        if (qint64(block.storedSize) > maxBlockBytes || qint64(block.uncompressedSize) > maxBlockBytes) {
            failBinaryGcode(QStringLiteral("A block of the binary G-code file is larger than this program reads (%1 bytes).")
                     .arg(std::max(block.storedSize, block.uncompressedSize)));
        }
        // Uses the announced size, before the data is read; the total is tested again below once
        // the decoded size is known.
        if (unpacked + qint64(block.uncompressedSize) > maxUnpackedBytes) {
            refuseBomb();
        }
        const QByteArray stored = readExactly(file, block.storedSize, "block data");
        if (checksumBytes > 0) {
            char stated[4];
            readFixed(file, stated, 4, "block checksum");
            // The CRC runs over the header and parameters, then continues over the data as stored,
            // so it is checked before decompression.
            uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head), uInt(headBytes));
            crc = crc32(crc, reinterpret_cast<const Bytef*>(stored.constData()), uInt(stored.size()));
            if (quint32(crc) != u32(stated)) {
                failBinaryGcode(QStringLiteral("A block of the binary G-code file is damaged (its checksum does not match)."));
            }
        }
        QByteArray data;
        switch (block.compression) {
        case 0:
            data = stored;
            break;
        case 1:
            data = inflateBinaryGcodeBlock(stored, block.uncompressedSize);
            break;
        case 2:
            data = heatshrinkDecompress(stored, 11, 4, block.uncompressedSize);
            break;
        // Only 3 is left here, since larger values were refused above.
        default:
            data = heatshrinkDecompress(stored, 12, 4, block.uncompressedSize);
            break;
        }
        // The cap follows from two characters per byte plus a little room: 1000 bytes may become
        // 2016 characters, but never more than maxBlockBytes.
        if (block.type == quint16(BinaryGcodeBlockType::gcode) && (block.encoding == 1 || block.encoding == 2)) {
            // MeatPack packs up to two characters per byte.
            data = decodeMeatPack(data, std::min<qint64>(maxBlockBytes, 2 * qint64(data.size()) + 16));
        }
        // Charges the larger of the two sizes, as MeatPack text can outgrow the announced size: a
        // block announced as 1000 bytes that decodes to 1900 characters counts as 1900.
        unpacked += std::max(qint64(block.uncompressedSize), qint64(data.size()));
        if (unpacked > maxUnpackedBytes) {
            refuseBomb();
        }
        if (!sink(block, data)) {
            return;
        }
    }
}

QHash<QString, QString> parseBinaryGcodeMetadata(const QByteArray& text)
{
    QHash<QString, QString> values;
    for (const QByteArray& line : text.split('\n')) {
        // Only the first '=' separates, so "a=b=c" gives "a" the value "b=c". Lines with no '=' or
        // starting with one are skipped, and a repeated key keeps its last value.
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) {
            continue;
        }
        values.insert(QString::fromUtf8(line.left(equals)).trimmed(), QString::fromUtf8(line.mid(equals + 1)).trimmed());
    }
    return values;
}

// Inflates in a single call into a buffer of exactly the announced size. A stream that would give
// more cannot reach its end and one that gives less fails the count, so the uninitialized buffer
// is returned only when completely filled.
QByteArray inflateBinaryGcodeBlock(QByteArrayView data, qint64 expectedBytes)
{
    QByteArray out(qsizetype(expectedBytes), Qt::Uninitialized);
    z_stream stream{};
    // 32 + 15: a zlib or a gzip header, whichever the block has.
    if (inflateInit2(&stream, 32 + 15) != Z_OK) {
        failBinaryGcode(QStringLiteral("Could not start decompressing a binary G-code block."));
    }
    // zlib's input pointer is not const by default, but inflate does not write through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const qint64 produced = qint64(stream.total_out);
    // Runs before the result is judged, so zlib's state is freed on the failing path too.
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != expectedBytes) {
        failBinaryGcode(QStringLiteral("A deflate-compressed block of the binary G-code file is damaged."));
    }
    return out;
}

// Reads a bit stream of tagged items: tag 1 is followed by a literal byte, tag 0 by a
// back-reference into the output so far. The loop stops at the expected size, so padding bits at
// the end are left unread; input that runs out early leaves the output short and fails the final
// check.
QByteArray heatshrinkDecompress(QByteArrayView data, int windowBits, int lookaheadBits, qint64 expectedBytes)
{
    QByteArray out;
    out.reserve(qsizetype(expectedBytes));
    qint64 bitPosition = 0;
    const qint64 totalBits = qint64(data.size()) * 8;
    const auto bits = [&](int count) -> qint64 {
        // Too few bits left gives -1, which no real value can be, and consumes nothing.
        if (bitPosition + count > totalBits) {
            return -1;
        }
        quint32 value = 0;
        for (int i = 0; i < count; ++i, ++bitPosition) {
            const quint8 byte = quint8(data[qsizetype(bitPosition >> 3)]);
            // Bits come highest first: from 0xB0 (1011 0000), bits(1) gives 1 and then bits(3)
            // gives 3.
            value = (value << 1) | ((byte >> (7 - (bitPosition & 7))) & 1u);
        }
        return qint64(value);
    };
    while (out.size() < expectedBytes) {
        const qint64 tag = bits(1);
        if (tag < 0) {
            break;
        }
        if (tag == 1) {
            const qint64 literal = bits(8);
            if (literal < 0) {
                break;
            }
            out.append(char(literal));
            continue;
        }
        const qint64 index = bits(windowBits);
        const qint64 count = bits(lookaheadBits);
        if (index < 0 || count < 0) {
            break;
        }
        // Both fields are stored less one: index 0 is the byte just written, and a count of 0
        // copies one byte.
        const qint64 offset = index + 1;
        if (offset > out.size()) {
            failBinaryGcode(QStringLiteral("A compressed block of the binary G-code file refers to data before its start."));
        }
        // Copies byte by byte because source and target may overlap: after "ab", index 1 and count
        // 3 append "abab", reading bytes this same loop wrote.
        for (qint64 i = 0; i <= count && out.size() < expectedBytes; ++i) {
            out.append(out.at(out.size() - qsizetype(offset)));
        }
    }
    if (out.size() != expectedBytes) {
        failBinaryGcode(QStringLiteral("A compressed block of the binary G-code file is damaged."));
    }
    return out;
}

// Runs in two stages: the loop at the end strips commands from the stream, and inner() turns the
// remaining bytes into text under the modes those commands set. Both modes start off, so bytes
// pass through unchanged until packing is enabled.
QByteArray decodeMeatPack(QByteArrayView data, qint64 maxBytes)
{
    // Characters by nibble value. Value 15 is never looked up: it marks a character that follows
    // as a whole byte.
    static constexpr char table[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', ' ', '\n', 'G', 'X', 0};
    constexpr quint8 commandByte = 0xFF;
    constexpr quint8 enablePacking = 251, disablePacking = 250, resetAll = 249, enableNoSpaces = 247,
                     disableNoSpaces = 246;
    QByteArray out;
    bool packing = false;
    bool noSpaces = false;
    int literalsDue = 0;
    char heldSecond = 0;
    const auto put = [&](char c) {
        if (out.size() >= maxBytes) {
            failBinaryGcode(QStringLiteral("A G-code block of the binary G-code file unpacks to more than it announces."));
        }
        out.append(c);
    };
    // Without spaces in the text, value 11 is free to stand for 'E'.
    const auto packed = [&](quint8 nibble) { return nibble == 11 && noSpaces ? 'E' : table[nibble]; };
    const auto inner = [&](quint8 c) {
        if (!packing) {
            put(char(c));
            return;
        }
        if (literalsDue == 0) {
            // The low nibble is the earlier character: 0x1D gives 'G' (13), then '1'.
            const quint8 low = c & 0x0F, high = c >> 4;
            if (low == 0x0F) {
                ++literalsDue;
                if (high == 0x0F) {
                    ++literalsDue;
                } else {
                    // The second character is known but has to wait for the first, which is the
                    // next byte: 0x2F followed by 'M' gives "M2".
                    heldSecond = packed(high);
                }
            } else {
                const char first = packed(low);
                put(first);
                // A newline in the low nibble ends the pair and the high nibble is dropped, so
                // 0x0C gives just a newline, without a '0' after it.
                if (first != '\n') {
                    if (high == 0x0F) {
                        ++literalsDue;
                    } else {
                        put(packed(high));
                    }
                }
            }
            return;
        }
        put(char(c));
        // 0 can mean "nothing held" because no character that packed() gives here is 0.
        if (heldSecond) {
            put(heldSecond);
            heldSecond = 0;
        }
        --literalsDue;
    };
    int commandCount = 0;
    bool commandNext = false;
    for (const char ch : data) {
        const quint8 c = quint8(ch);
        if (commandNext) {
            commandNext = false;
            switch (c) {
            case enablePacking: packing = true; break;
            case disablePacking: packing = false; break;
            case resetAll: packing = false; noSpaces = false; break;
            case enableNoSpaces: noSpaces = true; break;
            case disableNoSpaces: noSpaces = false; break;
            default: break;
            }
            continue;
        }
        // A command is two 0xFF bytes and then its code: FF FF FB switches packing on. The first
        // 0xFF is only counted, as it may turn out to be data.
        if (c == commandByte) {
            if (commandCount) {
                commandNext = true;
                commandCount = 0;
            } else {
                ++commandCount;
            }
            continue;
        }
        // A single 0xFF was data after all, so it is decoded ahead of the current byte to keep the
        // order. With packing on it announces two whole-byte characters.
        if (commandCount) {
            inner(commandByte);
            commandCount = 0;
        }
        inner(c);
    }
    return out;
}

} // namespace brimwell::helper
