#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

struct LocalConnectorImportMetadata;

// Name rules that keep a browser-supplied folder or file name inside the
// library. The Core helper checks every destination again.

// The text trimmed of white space and line breaks, or nothing when empty.
std::optional<QString> trimmedNonEmpty(const QString& text);

// Replaces each character no name from outside may hold (the ten / \ ? % * |
// " < > :, controls, format and direction characters, line and paragraph
// separators: replacedOutsideNameCharacters) by "-", then trims white space
// and line breaks, then "." at both ends. May be empty.
QString sanitizedPathComponent(const QString& text);

// A library-relative folder path safe to hand to the Core helper: split at "/"
// and "\", pieces of dots and blanks alone (and so "." and "..") dropped, each
// other piece sanitised and shortened to maximumOutsideNameBytes as file names
// are, joined by "/"; "Unsorted" when nothing is left. Past
// maximumOutsideFolderLevels + 1 pieces the rest is not read: such a path is
// refused whole (connectorUploadFolderRefusal).
QString sanitizedFolderPath(const QString& text);

// The sanitised last path component of `path`, or `fallback` when it comes
// out empty.
QString folderNameFromPath(const QString& path, const QString& fallback);

// The name an upload is stored under when it brings none that can be used:
// "brimwell-download-", the date and time `time` as "yyyyMMddHHmmss", and the
// suffix of the type its bytes show (modelFileTypeForContent), so that it is
// imported as what it is; ".zip" when they show none.
QString connectorUploadFallbackName(QByteArrayView content, const QDateTime& time);

// File systems take names of at most 255 bytes; an upload's name is kept
// shorter still, so that the " (2)" the library adds to a taken name fits.
// A folder name may take what the disk allows (maximumOutsideNameBytes).
inline constexpr qsizetype maximumUploadFileNameBytes = 240;

// `name` cut to at most `maxBytes` bytes of UTF-8, as file managers shorten
// names: the end of the stem goes, the extension (".tar.gz" and the like
// whole) stays, and no character is split. A name that fits is unchanged.
QString shortenedFileName(const QString& name, qsizetype maxBytes);

// Where an upload goes: "Imports to Review" when it asks for review, else the
// sanitised requested folder (the request's, else the metadata's), else "Unsorted".
QString connectorUploadDestinationFolder(const LocalConnectorImportMetadata& metadata, const QString& requestFolder);

// The connector's answer to an upload whose destination folder passes the
// bounds of a folder path from outside (outsideFolderPathRefusal), or nothing
// when the folder may be made.
std::optional<QString> connectorUploadFolderRefusal(const QString& destination);

// The library's sub-folders relative to its root, components joined by "\",
// without hidden folders, the index folder or anything below them; without
// duplicates, in the user's ordering. Never fails.
QStringList listLibrarySubfolders(const QString& libraryRoot);

} // namespace brimwell
