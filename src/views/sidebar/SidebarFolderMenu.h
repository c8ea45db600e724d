#pragma once

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>

namespace brimwell {

// The entries of a sidebar row's context menu, as plain values: which appear,
// in which order, and which action each starts.
struct SidebarFolderMenuEntry {
    enum class Action {
        none, // a divider, or an entry that can never be chosen
        createSubfolder,
        renameFolder,
        hideFolder,
        deleteFolder,
        editFolderMetadata,
        moveSelectedHere,
    };

    QString title; // empty for a divider
    Action action = Action::none;
    bool isEnabled = true;
    bool isDestructive = false;

    bool isDivider() const { return title.isEmpty(); }
    bool operator==(const SidebarFolderMenuEntry&) const = default;
};

// No entries at all for the watched folders; otherwise "Create subfolder",
// the editing entries where `canEditFolder` holds, "Move Selected Here" where
// `canMoveActionModels` holds, and the two collection entries, always disabled.
QList<SidebarFolderMenuEntry> sidebarFolderMenuEntries(const LibraryFolder& folder, bool canEditFolder,
                                                       bool canMoveActionModels);

} // namespace brimwell
