#pragma once

#include "platform/Sqlite.h"
#include "safety/LibraryPaths.h"

namespace brimwell::helper {

class ParsedArguments;

// The library a command works on: its checked root and its database.
struct OpenLibrary {
    LibraryRoot root;
    SqliteDatabase db;
};

// Opens the library named by "--library-root" (creating or migrating its database).
OpenLibrary openLibrary(const ParsedArguments& arguments);

} // namespace brimwell::helper
