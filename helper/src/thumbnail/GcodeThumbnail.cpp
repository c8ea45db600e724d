/*
 * Finds the picture stored near the start of a G-code file and returns its image bytes. The path
 * entry reads the head of the file, looks at its first four bytes and hands the buffer to the
 * binary or the text scanner. Both scanners walk the buffer once from the front, keep the largest
 * usable picture so far and return an empty array when there is none. They see nothing beyond that
 * buffer, so the entry decides how deep into the file a picture may lie.
 */
#include "thumbnail/GcodeThumbnail.h"

#include <QFile>
#include <QRegularExpression>

#include <zlib.h>

#include <cstring>

namespace brimwell::helper {

namespace {

// Slicers write their pictures before the first move. The first read is
// usually enough; a picture block still open at its end reads on, up to a limit.
constexpr qint64 kFirstReadBytes = 1LL << 20;
constexpr qint64 kThumbnailHeadBytes = 16LL << 20;

// Puts the little-endian value together byte by byte, so neither the host's byte order nor the
// alignment of p matters: the bytes 0x34 0x12 give 0x1234.
quint16 readU16(const char* p)
{
    return static_cast<quint16>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}

quint32 readU32(const char* p)
{
    return static_cast<quint32>(static_cast<unsigned char>(p[0])) | (static_cast<quint32>(static_cast<unsigned char>(p[1])) << 8)
        | (static_cast<quint32>(static_cast<unsigned char>(p[2])) << 16)
        | (static_cast<quint32>(static_cast<unsigned char>(p[3])) << 24);
}

} // namespace

QByteArray readGcodeTextThumbnail(const QByteArray& head)
{
    static const QRegularExpression begin(QStringLiteral("^;\\s*thumbnail(_(PNG|JPG|QOI))?\\s+begin\\s+(\\d+)\\s*x\\s*(\\d+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QByteArray best;
    qint64 bestArea = -1;
    QByteArray collecting;
    bool inBlock = false;
    bool usable = false;
    qint64 area = 0;
    qsizetype position = 0;
    while (position < head.size()) {
        qsizetype end = head.indexOf('\n', position);
        if (end < 0) {
            end = head.size();
        }
        const QByteArray line = head.mid(position, end - position).trimmed();
        position = end + 1;
        if (!line.startsWith(';')) {
            if (inBlock) {
                // What was collected so far is not decoded; the next begin line clears it.
                inBlock = false; // a block cut short by a command line
            }
            continue;
        }
        if (!inBlock) {
            if (!line.contains("begin")) {
                continue;
            }
            const QRegularExpressionMatch match = begin.match(QString::fromLatin1(line));
            if (match.hasMatch()) {
                inBlock = true;
                // A plain "thumbnail begin" leaves this capture empty and counts as usable. A QOI
                // block is still followed to its end, so that its lines are passed over, but it is
                // not decoded.
                usable = match.captured(2).compare(QLatin1String("QOI"), Qt::CaseInsensitive) != 0;
                // "220x124" gives 27280. Only a strictly larger area replaces the best picture, so
                // the first of two equal ones stays.
                area = match.captured(3).toLongLong() * match.captured(4).toLongLong();
                collecting.clear();
            }
            continue;
        }
        const QByteArray content = line.mid(1).trimmed();
        if (content.startsWith("thumbnail") && content.endsWith("end")) {
            inBlock = false;
            if (usable && area > bestArea) {
                const QByteArray decoded = QByteArray::fromBase64(collecting);
                if (!decoded.isEmpty()) {
                    best = decoded;
                    bestArea = area;
                }
            }
            continue;
        }
        // Base64 wrapped over many comment lines becomes one run, each line without its semicolon
        // and blanks.
        collecting.append(content);
    }
    return best;
}

QByteArray readBinaryGcodeThumbnail(const QByteArray& head)
{
    // File header: "GCDE", version (u32), checksum type (u16).
    if (head.size() < 10 || std::memcmp(head.constData(), "GCDE", 4) != 0) {
        return {};
    }
    const quint16 checksumType = readU16(head.constData() + 8);
    const qsizetype checksumBytes = checksumType == 1 ? 4 : 0;
    constexpr quint16 kGcodeBlock = 1;
    constexpr quint16 kThumbnailBlock = 5;

    QByteArray best;
    qint64 bestArea = -1;
    qsizetype position = 10;
    while (position + 8 <= head.size()) {
        // Block header: type, compression (u16 each), uncompressed size (u32),
        // then the compressed size (u32) when the block is compressed.
        const char* header = head.constData() + position;
        const quint16 type = readU16(header);
        const quint16 compression = readU16(header + 2);
        const quint32 uncompressedSize = readU32(header + 4);
        qsizetype headerBytes = 8;
        qint64 dataSize = uncompressedSize;
        if (compression != 0) {
            if (position + 12 > head.size()) {
                break;
            }
            dataSize = readU32(header + 8);
            headerBytes = 12;
        }
        if (type == kGcodeBlock) {
            break; // pictures come before the moves
        }
        const qsizetype parameterBytes = type == kThumbnailBlock ? 6 : 2;
        // Summed in 64 bits, so a 32-bit size from the file cannot wrap. An uncompressed
        // non-picture block at 10 with 100 data bytes and a checksum ends at 10 + 8 + 2 + 100 + 4
        // = 124, where the next header starts.
        const qint64 blockEnd = position + headerBytes + parameterBytes + dataSize + checksumBytes;
        if (type > kThumbnailBlock || blockEnd > head.size()) {
            // A block that runs past the buffer ends the walk; a picture found before it is kept.
            break;
        }
        if (checksumBytes > 0) {
            // The checksum covers the block's header, parameters and data; a
            // damaged file gives no picture at all.
            const qint64 covered = blockEnd - checksumBytes - position;
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(header), uInt(covered));
            if (quint32(crc) != readU32(header + covered)) {
                return {};
            }
        }
        if (type == kThumbnailBlock && compression == 0) {
            const char* parameters = header + headerBytes;
            const quint16 format = readU16(parameters); // 0 PNG, 1 JPEG, 2 QOI
            const qint64 area = static_cast<qint64>(readU16(parameters + 2)) * readU16(parameters + 4);
            if (format <= 1 && area > bestArea) {
                best = head.mid(position + headerBytes + parameterBytes, dataSize);
                bestArea = area;
            }
        }
        position = static_cast<qsizetype>(blockEnd);
    }
    return best;
}

QByteArray readGcodeThumbnail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray head = file.read(kFirstReadBytes);
    if (head.startsWith("GCDE")) {
        // The block walk cannot ask for more data, so the binary form gets up to 5 MiB at once.
        head += file.read(4 * kFirstReadBytes);
        return readBinaryGcodeThumbnail(head);
    }
    // A last " begin" after the last " end" means a block is still open where the buffer stops.
    while (head.size() < kThumbnailHeadBytes && !file.atEnd() && head.lastIndexOf("thumbnail") >= 0
           && head.lastIndexOf(" begin") > head.lastIndexOf(" end")) {
        head += file.read(kFirstReadBytes);
    }
    return readGcodeTextThumbnail(head);
}

} // namespace brimwell::helper
