#pragma once

#include <QString>

namespace brimwell {

// Files that readers must see whole are written under a name of their own
// beside their final one and then renamed over it.

// A unique name beside `path` for the file while it is being written.
QString partialPathBeside(const QString& path);

// Renames `from` over `to` in one step, replacing `to` when it exists (unlike
// QFile::rename, which refuses to replace). Readers of `to` see the old file
// or the new one, never a mix. True on success.
bool replaceFileWith(const QString& from, const QString& to);

} // namespace brimwell
