/*
 * Turns the parsed command line into an open library; the root comes first because the database's
 * path is derived from it.
 */
#include "edit/OpenLibrary.h"

#include "CommandLine.h"
#include "LibraryDatabase.h"

namespace brimwell::helper {

OpenLibrary openLibrary(const ParsedArguments& arguments)
{
    LibraryRoot root(arguments.value(QStringLiteral("library-root")));
    SqliteDatabase db = LibraryDatabase::open(LibraryDatabase::pathForLibraryRoot(root.path()));
    return {std::move(root), std::move(db)};
}

} // namespace brimwell::helper
