/*
 * Resolves the command line to a library root, a database and one model row, and hands all three
 * to the caller as one value. The steps run in that order because the database path is derived
 * from the root, and the row is read from the opened database.
 */
#include "related/ModelInLibrary.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "LibraryDatabase.h"
#include "scan/WatchFolderKey.h"

#include <QFileInfo>

namespace brimwell::helper {

ModelInLibrary openModelInLibrary(const ParsedArguments& arguments, const QString& idOption)
{
    const QString rootPath = arguments.value(QStringLiteral("library-root"));
    const QString id = arguments.value(idOption);
    LibraryRoot root(rootPath);
    const std::optional<QString> settingsFolder = arguments.optionalValue(QStringLiteral("external-settings-folder"));
    const QString databasePath = settingsFolder ? watchFolderDatabasePath(*settingsFolder, rootPath)
                                                : LibraryDatabase::pathForLibraryRoot(root.path());
    // Tested before the open so that a missing index, or a folder standing in its place, gets a
    // message of its own.
    if (!QFileInfo(databasePath).isFile()) {
        throw HelperError(QStringLiteral("The library at %1 has no index yet.").arg(rootPath));
    }
    SqliteDatabase db = LibraryDatabase::open(databasePath);
    std::optional<ModelRow> model = findModelById(db, id);
    if (!model) {
        throw HelperError(QStringLiteral("The library has no model with the id %1.").arg(id));
    }
    return {std::move(root), std::move(db), std::move(*model)};
}

} // namespace brimwell::helper
