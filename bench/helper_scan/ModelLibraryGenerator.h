#pragma once

#include <QString>

namespace brimwell::bench {

struct GeneratedLibrary {
    int fileCount = 0;
    qint64 totalBytes = 0;
};

// Writes `fileCount` small model files under `root`: binary STL and 3MF
// packages in turn, spread over nested folders (about a hundred files per
// folder, three levels deep). Content is pseudo-random but fixed by `seed`.
GeneratedLibrary generateModelLibrary(const QString& root, int fileCount, unsigned seed = 7);

} // namespace brimwell::bench
