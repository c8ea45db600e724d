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

enum class MemberRead {
    complete,
    missing,  // no regular-file member of that name
    tooLarge, // it inflated past the limit (the read stopped there)
    damaged,  // the archive could not be read, or the sink stopped the read
};

// Streams one member (named as `wanted` accepts) through `sink` in chunks
// without holding it in memory. `budget` is what may still be inflated; it is
// lowered by what was read, and the read stops once it would go below zero.
// A sink that returns false stops the read.
MemberRead streamArchiveMember(const QString& archivePath, const std::function<bool(const QString& name)>& wanted,
                               const std::function<bool(const char* data, qsizetype size)>& sink, qint64& budget);

// The sum of the sizes the archive's headers give for its members (what it
// says it unpacks to); reads no member data.
qint64 declaredUnpackedSize(const QString& archivePath);

} // namespace brimwell::helper
