#include "scan/ScanCommands.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "LibraryDatabase.h"

#include <QFileInfo>

namespace brimwell::helper {

namespace {

QJsonObject scanRoot(const ParsedArguments& arguments, const QString& root, const QString& databasePath)
{
    if (!QFileInfo(root).isDir()) {
        throw HelperError(QStringLiteral("Library folder does not exist: %1").arg(root));
    }
    SqliteDatabase db = LibraryDatabase::open(databasePath);
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("command"), arguments.commandName());
    answer.insert(QStringLiteral("libraryRoot"), root);
    answer.insert(QStringLiteral("databasePath"), databasePath);
    return answer;
}

} // namespace

QJsonObject runLibraryScan(const ParsedArguments& arguments)
{
    const QString root = arguments.value(QStringLiteral("library-root"));
    return scanRoot(arguments, root, LibraryDatabase::pathForLibraryRoot(root));
}

QJsonObject runLibraryScanStartup(const ParsedArguments& arguments)
{
    return runLibraryScan(arguments);
}

QJsonObject runLibraryScanExternal(const ParsedArguments& arguments)
{
    throw HelperError(QStringLiteral("library scan-external is not implemented yet (%1).").arg(arguments.commandName()));
}

} // namespace brimwell::helper
