#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The status text for a report of `count` changes in the library folder.
QString libraryChangeNoticeText(qsizetype count);

// Whether a notice of outside changes may take the status line: only when the
// line is empty or holds what the library itself put there last
// (`replaceable`: the session start's outcome or an earlier notice). The
// outcome of the user's last action stays; the list updates all the same.
bool libraryChangeNoticeMayReplace(const QString& status, const std::optional<QString>& replaceable);

// The library tree a Core helper command writes files into, cleaned: its
// "--library-root" for commands that add, move, delete or rewrite files there.
// Nothing for scans (they write into the index folder only), for commands
// that only read, and for archive and preview commands (they write elsewhere).
std::optional<QString> libraryTreeWrittenByHelper(const QStringList& arguments);

// Whether `path` is `root` or lies below it (both cleaned).
bool isPathInTree(const QString& path, const QString& root);

} // namespace brimwell
