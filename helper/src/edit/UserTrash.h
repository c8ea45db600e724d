#pragma once

#include <QString>

namespace brimwell::helper {

// How a deleted file or folder left the library.
enum class Disposal {
    trashed, // in the user's trash, where the file manager can restore it
    removed, // gone for good: its volume offers no trash
};

// Moves `path` (a file, a symbolic link or a whole folder; a link is moved
// itself, never what it points at) to the user's trash (the freedesktop.org
// trash of its volume). Where no trash takes it, removes it for good. Throws
// HelperError naming `label` when neither worked.
Disposal discardToTrash(const QString& path, const QString& label);

} // namespace brimwell::helper
