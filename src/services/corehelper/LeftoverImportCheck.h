#pragma once

#include <QString>

namespace brimwell {

// Whether the Core helper left the working folder of an import in the library
// at `libraryRoot` (an import stopped part-way by a quit or a shutdown): then
// the library's start asks it to finish that import. One listing of the
// library's index folder, so a start with nothing left over costs nothing more.
bool libraryHasLeftoverImports(const QString& libraryRoot);

} // namespace brimwell
