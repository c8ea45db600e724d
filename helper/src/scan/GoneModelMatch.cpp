/*
 * Tries three ties from strongest to weakest and returns at the first that holds, touching neither
 * disk nor database.
 */
#include "scan/GoneModelMatch.h"

#include "safety/LibraryPaths.h"

namespace brimwell::helper {

namespace {

// Below this, content says nothing of where a file came from.
constexpr qint64 kContentAloneMinimumBytes = 1024;

} // namespace

GoneModelMatch matchGoneModel(const QString& relativePath, qint64 sizeBytes, const QStringList& candidatePaths,
                              bool contentInLibrary)
{
    const qsizetype samePath = candidatePaths.indexOf(relativePath);
    if (samePath >= 0) {
        return {samePath, GoneModelMatch::Tie::samePath};
    }
    const QString name = lastComponentOfLibraryPath(relativePath);
    // Gone "a/cube.stl" ties to new "b/cube.stl" but not to "b/Cube.stl"; the lowest index wins
    // among equal names.
    for (qsizetype i = 0; i < candidatePaths.size(); ++i) {
        if (lastComponentOfLibraryPath(candidatePaths[i]) == name) {
            return {i, GoneModelMatch::Tie::sameName};
        }
    }
    // The bound is inclusive: 1024 bytes pass, 1023 do not. Two candidates stay unmatched at any
    // size.
    if (candidatePaths.size() == 1 && !contentInLibrary && sizeBytes >= kContentAloneMinimumBytes) {
        return {0, GoneModelMatch::Tie::contentAlone};
    }
    return {};
}

} // namespace brimwell::helper
