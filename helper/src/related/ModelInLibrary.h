#pragma once

#include "import/ModelRows.h"
#include "platform/Sqlite.h"
#include "safety/LibraryPaths.h"

namespace brimwell::helper {

class ParsedArguments;

// A model named by "--library-root" and an id option, in the library's own
// database or, with "--external-settings-folder", in that watched folder's
// index. Throws HelperError when the database or the model is not there.
struct ModelInLibrary {
    LibraryRoot root;
    SqliteDatabase db;
    ModelRow model;
};

ModelInLibrary openModelInLibrary(const ParsedArguments& arguments, const QString& idOption);

} // namespace brimwell::helper
