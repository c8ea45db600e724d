/*
 * Looks for import-* folders directly under the library's .brimwell folder; a folder that does not
 * exist counts as nothing left over.
 */
#include "LeftoverImportCheck.h"

#include <QDir>

namespace brimwell {

bool libraryHasLeftoverImports(const QString& libraryRoot)
{
    // An empty root would turn the path below into /.brimwell at the filesystem root.
    if (libraryRoot.isEmpty()) {
        return false;
    }
    return !QDir(libraryRoot + QStringLiteral("/.brimwell"))
                .entryList({QStringLiteral("import-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)
                .isEmpty();
}

} // namespace brimwell
