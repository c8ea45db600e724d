#pragma once

#include <QString>
#include <QStringList>

namespace brimwell::helper {

// Which model, of those whose file is gone, a new file of the same content
// is, and how the two are tied.
struct GoneModelMatch {
    enum class Tie { none, samePath, sameName, contentAlone };
    qsizetype index = -1; // in the candidates, or -1
    Tie tie = Tie::none;
};

// The one rule for every file that may take the place of a model whose file
// is gone, in the scan that sees it go or in any later scan or import.
// `candidatePaths` are the paths those models had, all of the file's content
// (hash, size and kind), in the order to prefer among equals. The model that
// was at the file's path goes first, then the first of the file's name. By
// content alone (another path and name) only when nothing else could be
// where the file came from: one candidate, no model in the library holding
// that content (the file may be a copy of that one) and content too large to
// be shared by chance (empty files, headers without triangles and
// placeholders of a few bytes are shared by unrelated models).
GoneModelMatch matchGoneModel(const QString& relativePath, qint64 sizeBytes, const QStringList& candidatePaths,
                              bool contentInLibrary);

} // namespace brimwell::helper
