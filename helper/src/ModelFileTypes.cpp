/*
 * Matches file names against one fixed suffix table, which decides both what the library indexes
 * and how a file is typed. The yes/no test and the full type lookup share the same search, so they
 * cannot disagree. The title is then cut using the suffix that lookup returned.
 */
#include "ModelFileTypes.h"

#include <array>

namespace brimwell::helper {

namespace {

struct Known {
    const char* suffix;
    bool isArchive;
};

// Longer suffixes first, so "x.tar.gz" is a tar.gz and not a gz.
constexpr std::array<Known, 26> kKnown = {{
    {".tar.gz", true},
    {".tar.bz2", true},
    {".tar.zst", true},
    {".tar.xz", true},
    {".bgcode", false},
    {".gcode", false},
    {".step", false},
    {".gltf", false},
    {".tbz2", true},
    {".tzst", true},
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
    {".txz", true},
    {".7z", true},
}};

} // namespace

namespace {

const Known* knownSuffixOf(QStringView fileName)
{
    for (const Known& known : kKnown) {
        const QLatin1StringView suffix(known.suffix);
        // Strictly longer, so a file named just ".stl" is not matched and a title is never left
        // empty.
        if (fileName.size() > suffix.size() && fileName.endsWith(suffix, Qt::CaseInsensitive)) {
            return &known;
        }
    }
    return nullptr;
}

} // namespace

std::optional<ModelFileType> modelFileTypeForName(const QString& fileName)
{
    const Known* known = knownSuffixOf(fileName);
    if (known == nullptr) {
        return std::nullopt;
    }
    const QLatin1StringView suffix(known->suffix);
    ModelFileType type;
    type.suffix = suffix;
    // Drops the dot before upper-casing: ".tar.gz" becomes "TAR.GZ".
    type.fileType = QString(suffix).mid(1).toUpper();
    type.isArchive = known->isArchive;
    return type;
}

bool isIndexedFileName(QStringView fileName)
{
    return knownSuffixOf(fileName) != nullptr;
}

QString titleForFileName(const QString& fileName, const ModelFileType& type)
{
    // Cuts by length, so `type` must come from this same name: "Part.STL" loses four characters
    // and gives "Part".
    return fileName.left(fileName.size() - type.suffix.size());
}

} // namespace brimwell::helper
