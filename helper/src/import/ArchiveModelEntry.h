#pragma once

#include "import/ArchiveReader.h"

#include <QStringList>

#include <optional>

namespace brimwell::helper {

// The path components of an archive entry that is a model file; none for
// folders, leftovers and other files. An entry that cannot be used (a link,
// a device, a path the rules refuse) adds why to `failures`, after
// "<archiveName>: ".
std::optional<QStringList> modelEntryComponents(const ArchiveEntryHeader& header, const QString& archiveName, QStringList& failures);

} // namespace brimwell::helper
