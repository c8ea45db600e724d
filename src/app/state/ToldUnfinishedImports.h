#pragma once

#include <QString>
#include <QStringList>

namespace brimwell {

// The stopped imports that a start told the user it could not finish, kept
// beside the settings by library, so that each is told once: a start that
// meets the same one again (a library that stays read-only) says nothing
// more of it.
QString toldUnfinishedImportsFilePath();

// Of `folders` (the working folders of the imports that could not be
// finished, met now in the library at `libraryRoot`), those not told
// before; keeps exactly `folders` as told for that library.
QStringList takeUntoldUnfinishedImports(const QString& path, const QString& libraryRoot, const QStringList& folders);

} // namespace brimwell
