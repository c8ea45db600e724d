#pragma once

#include "services/library/LibraryRecords.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace brimwell {

// The lower-case file types that go to a slicer or CNC program.
const QStringList& slicerReadyFileTypes();

// A model's file type: `fileType` trimmed of white space and of "." at both
// ends, lower-cased; else the lower-cased extension of its file name.
QString modelFileType(const ModelItem& model);

// Whether the model is an archive (zip, rar, 7z, tar and compressed tars), by
// its type or by the suffix of its file name, relative path or archive path.
bool isArchiveModel(const ModelItem& model);

// The archive's relative path and the entry's path inside it, for a model that
// is an archive entry.
std::optional<std::pair<QString, QString>> archiveLocation(const ModelItem& model);

} // namespace brimwell
