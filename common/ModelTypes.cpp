#include "common/ModelTypes.h"

#include <algorithm>
#include <array>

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

} // namespace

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
