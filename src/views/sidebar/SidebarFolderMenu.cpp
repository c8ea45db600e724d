/*
 * Builds a folder's menu as a list of values from the folder and two permissions passed in, so it
 * asks no controller and creates no widgets. The order of the appends is the order shown. With
 * both flags set there are ten entries, with neither there are four.
 */
#include "views/sidebar/SidebarFolderMenu.h"

#include "app/rules/SidebarSections.h"

namespace brimwell {

QList<SidebarFolderMenuEntry> sidebarFolderMenuEntries(const LibraryFolder& folder, bool canEditFolder,
                                                       bool canMoveActionModels)
{
    using Entry = SidebarFolderMenuEntry;
    using Action = Entry::Action;
    if (isWatchedFolderEntry(folder)) {
        return {};
    }
    QList<Entry> entries;
    entries.append({QStringLiteral("Create subfolder"), Action::createSubfolder});
    if (canEditFolder) {
        entries.append({QStringLiteral("Rename folder"), Action::renameFolder});
        entries.append({QStringLiteral("Hide folder"), Action::hideFolder});
        // The two flags are isEnabled and isDestructive, in that order.
        entries.append({QStringLiteral("Delete folder"), Action::deleteFolder, true, true});
        entries.append({QStringLiteral("Batch Edit Metadata"), Action::editFolderMetadata});
    }
    if (canMoveActionModels) {
        // A default entry has no title, which makes it a divider. It still counts as enabled, so
        // test isDivider() before isEnabled.
        entries.append(Entry{});
        entries.append({QStringLiteral("Move Selected Here"), Action::moveSelectedHere});
    }
    entries.append(Entry{});
    entries.append({QStringLiteral("Add folder to Collection"), Action::none, false});
    entries.append({QStringLiteral("Remove folder from Collection"), Action::none, false});
    return entries;
}

} // namespace brimwell
