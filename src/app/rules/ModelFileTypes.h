#pragma once

#include "services/library/LibraryRecords.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace brimwell {

// The lower-case file types that go to a slicer or CNC program.
const QStringList& slicerReadyFileTypes();

// A model's file type: `fileType` trimmed of white space and of "." at both
// ends, lower-cased; else the lower-cased extension of its file name.
QString modelFileType(const ModelItem& model);

// Whether the model is an archive (zip, rar, 7z, tar and compressed tars), by
// its type (trimmed and lower-cased, dots kept: ".zip" is no archive type) or
// by the suffix of its file name, relative path or archive path. An archive
// entry whose archive path names an archive counts too: callers that care
// test archiveLocation first.
bool isArchiveModel(const ModelItem& model);

// The archive's relative path and the entry's path inside it, for a model that
// stands for one entry of an archive: its archive fields when both are set,
// else its relative path written "<archive>::<entry>". Both parts are trimmed
// and neither is empty.
std::optional<std::pair<QString, QString>> archiveLocation(const ModelItem& model);

// Whether the model carries anything beyond its file (page metadata, tags,
// pictures, a pending archive review): such an archive is a model pack, not a
// plain archive of parts.
bool isModelPack(const ModelItem& model);

// Splits at every slash and backslash and drops empty pieces, so a//b\c/
// gives a, b and c.
QStringList splitPathComponents(const QString& text);

// The last of those pieces, or the empty text when there is none: the name a
// path ends in, whichever separator it uses.
QString lastPathComponent(const QString& text);

// A path component with each character that some file systems forbid
// (less-than, greater-than, colon, double quote, slash, backslash, vertical
// bar, question mark, asterisk) replaced by "_".
QString portablePathComponent(const QString& component);

// "path=<path> ext=<ext> exists=<bool> directory=<bool> sizeBytes=<n|unknown>",
// appended to the log lines of extractions, downloads and previews.
QString fileDiagnosticsText(const QUrl& fileURL);

} // namespace brimwell
