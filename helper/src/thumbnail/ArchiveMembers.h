#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace brimwell::helper {

// Loads chosen members of an archive file (a 3MF package is a zip) into
// memory, keyed by member name as stored. `wanted` sees each regular-file
// member's name; members larger than `maxBytes` (by header or by content) are
// left out, so a hostile package cannot exhaust memory. A damaged archive
// gives whatever was read before the damage.
QHash<QString, QByteArray> readArchiveMembers(const QString& archivePath,
                                              const std::function<bool(const QString& name)>& wanted,
                                              qint64 maxBytes);

} // namespace brimwell::helper
