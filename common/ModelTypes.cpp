#include "common/ModelTypes.h"

#include "common/mesh/StlReader.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cctype>

namespace brimwell {

namespace {

struct Known {
    const char* suffix;
    bool isArchive;
};

// Longer suffixes first, so "x.tar.gz" is a tar.gz and not a gz.
constexpr std::array<Known, 22> kKnown = {{
    {".tar.gz", true},
    {".tar.bz2", true},
    {".bgcode", false},
    {".gcode", false},
    {".step", false},
    {".gltf", false},
    {".tbz2", true},
    {".stl", false},
    {".3mf", false},
    {".obj", false},
    {".amf", false},
    {".stp", false},
    {".gco", false},
    {".glb", false},
    {".ply", false},
    {".dae", false},
    {".fbx", false},
    {".zip", true},
    {".rar", true},
    {".tar", true},
    {".tgz", true},
    {".7z", true},
}};

// The archives in the order the application tests them.
constexpr std::array<const char*, 8> kArchiveOrder = {"zip", "rar", "7z", "tar", "tar.gz", "tgz", "tar.bz2", "tbz2"};

const Known* knownSuffixOf(QStringView fileName)
{
    for (const Known& known : kKnown) {
        const QLatin1StringView suffix(known.suffix);
        if (fileName.size() > suffix.size() && fileName.endsWith(suffix, Qt::CaseInsensitive)) {
            return &known;
        }
    }
    return nullptr;
}

bool hasBytesAt(QByteArrayView data, qsizetype offset, QByteArrayView bytes)
{
    return offset >= 0 && data.size() - offset >= bytes.size() && data.sliced(offset, bytes.size()) == bytes;
}

// A 3MF package is a zip whose model parts sit under "3D/" with the suffix
// ".model" (the root part is "3D/3dmodel.model" by convention); the names are
// read from the zip's central directory, found through its end record.
bool zipListsThreeMfModelPart(QByteArrayView data)
{
    constexpr qsizetype endRecordBytes = 22;
    constexpr qsizetype largestComment = 0xFFFF;
    constexpr qsizetype entryRecordBytes = 46;
    const qsizetype lowest = std::max<qsizetype>(0, data.size() - endRecordBytes - largestComment);
    for (qsizetype end = data.size() - endRecordBytes; end >= lowest; --end) {
        if (!hasBytesAt(data, end, "PK\x05\x06")) {
            continue;
        }
        const char* record = data.data() + end;
        const qsizetype directoryBytes = qFromLittleEndian<quint32>(record + 12);
        const qsizetype directoryStart = qFromLittleEndian<quint32>(record + 16);
        if (directoryStart > end || directoryBytes > end - directoryStart) {
            return false;
        }
        const qsizetype directoryEnd = directoryStart + directoryBytes;
        // A package lists its model part among its first few entries; the
        // count bound keeps a hostile directory from costing its caller (the
        // window's thread, for an upload) time in step with its size.
        constexpr int entriesLooked = 4096;
        int entries = 0;
        for (qsizetype at = directoryStart; entries < entriesLooked && directoryEnd - at >= entryRecordBytes
             && hasBytesAt(data, at, "PK\x01\x02");
             ++entries) {
            const char* entry = data.data() + at;
            const qsizetype nameBytes = qFromLittleEndian<quint16>(entry + 28);
            const qsizetype otherBytes = qFromLittleEndian<quint16>(entry + 30) + qFromLittleEndian<quint16>(entry + 32);
            if (directoryEnd - at - entryRecordBytes < nameBytes) {
                return false;
            }
            const QLatin1StringView name(entry + entryRecordBytes, nameBytes);
            if (name.startsWith(QLatin1StringView("3d/"), Qt::CaseInsensitive)
                && name.endsWith(QLatin1StringView(".model"), Qt::CaseInsensitive)) {
                return true;
            }
            at += entryRecordBytes + nameBytes + otherBytes;
        }
        return false;
    }
    return false;
}

// Text STL opens with the word "solid" (white space before it allowed).
bool opensAsTextSTL(QByteArrayView data)
{
    const QByteArrayView head = data.first(std::min<qsizetype>(data.size(), 1024)).trimmed();
    return head.startsWith("solid") && (head.size() == 5 || std::isspace(static_cast<unsigned char>(head.at(5))));
}

// The suffix of the type `data` shows, or none.
const char* contentSuffix(QByteArrayView data)
{
    if (hasBytesAt(data, 0, "PK\x03\x04") || hasBytesAt(data, 0, "PK\x05\x06")) {
        return zipListsThreeMfModelPart(data) ? ".3mf" : ".zip";
    }
    if (hasBytesAt(data, 0, "7z\xBC\xAF\x27\x1C")) {
        return ".7z";
    }
    if (hasBytesAt(data, 0, "Rar!\x1A\x07")) {
        return ".rar";
    }
    if (hasBytesAt(data, 257, "ustar")) {
        return ".tar";
    }
    if (hasBytesAt(data, 0, "GCDE")) {
        return ".bgcode";
    }
    if (hasBytesAt(data, 0, "glTF")) {
        return ".glb";
    }
    if (hasBytesAt(data, 0, "ply\n") || hasBytesAt(data, 0, "ply\r\n")) {
        return ".ply";
    }
    if (hasBytesAt(data, 0, "ISO-10303-21;")) {
        return ".step";
    }
    // Last: the binary rule reads a count from any 84 bytes, so the formats
    // that name themselves go first.
    if (binarySTLTriangleCount(data) > 0 || opensAsTextSTL(data)) {
        return ".stl";
    }
    return nullptr;
}

} // namespace

std::optional<ModelFileType> modelFileTypeForContent(QByteArrayView data)
{
    const char* suffix = contentSuffix(data);
    if (suffix == nullptr) {
        return std::nullopt;
    }
    // Through the name table, so content and name give one and the same type.
    return modelFileTypeForName(QString(QLatin1Char('x')) + QLatin1StringView(suffix));
}

std::optional<ModelFileType> modelFileTypeForName(QStringView fileName)
{
    const Known* known = knownSuffixOf(fileName);
    if (known == nullptr) {
        return std::nullopt;
    }
    const QLatin1StringView suffix(known->suffix);
    ModelFileType type;
    type.suffix = suffix;
    type.fileType = QString(suffix).mid(1).toUpper();
    type.isArchive = known->isArchive;
    return type;
}

bool isIndexedFileName(QStringView fileName)
{
    return knownSuffixOf(fileName) != nullptr;
}

bool isModelFileName(QStringView fileName)
{
    const Known* known = knownSuffixOf(fileName);
    return known != nullptr && !known->isArchive;
}

bool isArchiveFileName(QStringView fileName)
{
    const Known* known = knownSuffixOf(fileName);
    return known != nullptr && known->isArchive;
}

QString titleForFileName(const QString& fileName, const ModelFileType& type)
{
    return fileName.left(fileName.size() - type.suffix.size());
}

const QStringList& archiveFileTypes()
{
    static const QStringList types = [] {
        QStringList list;
        for (const char* type : kArchiveOrder) {
            list.append(QString::fromLatin1(type));
        }
        return list;
    }();
    return types;
}

const QStringList& archiveFileSuffixes()
{
    static const QStringList suffixes = [] {
        QStringList list;
        for (const QString& type : archiveFileTypes()) {
            list.append(QLatin1Char('.') + type);
        }
        return list;
    }();
    return suffixes;
}

} // namespace brimwell
