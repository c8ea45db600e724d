#pragma once

#include <QJsonObject>

namespace brimwell::helper {

class ParsedArguments;

// library scan / library scan-startup: index the library at --library-root.
QJsonObject runLibraryScan(const ParsedArguments& arguments);
QJsonObject runLibraryScanStartup(const ParsedArguments& arguments);
// library scan-external: index a watched folder into
// <--settings-folder>/WatchFolders/<key>/brimwell.db.
QJsonObject runLibraryScanExternal(const ParsedArguments& arguments);

} // namespace brimwell::helper
