#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

struct LocalConnectorImportMetadata;

// Name rules that keep a browser-supplied folder or file name inside the
// library. The Core helper checks every destination again.

// The text trimmed of white space and line breaks, or nothing when empty.
std::optional<QString> trimmedNonEmpty(const QString& text);

// Replaces each of / \ ? % * | " < > : and every control character by "-",
// then trims white space and line breaks, then "." at both ends. May be empty.
QString sanitizedPathComponent(const QString& text);

// A library-relative folder path safe to hand to the Core helper: split at "/"
// and "\", each piece sanitised, empty pieces (and so "." and "..") dropped,
// joined by "/"; "Unsorted" when nothing is left.
QString sanitizedFolderPath(const QString& text);

// The sanitised last path component of `path`, or `fallback` when it comes
// out empty.
QString folderNameFromPath(const QString& path, const QString& fallback);

// Where an upload goes: "Imports to Review" when it asks for review, else the
// sanitised requested folder (the request's, else the metadata's), else "Unsorted".
QString connectorUploadDestinationFolder(const LocalConnectorImportMetadata& metadata, const QString& requestFolder);

// The library's sub-folders relative to its root, components joined by "\",
// without hidden folders, the index folder or anything below them; without
// duplicates, in the user's ordering. Never fails.
QStringList listLibrarySubfolders(const QString& libraryRoot);

} // namespace brimwell
