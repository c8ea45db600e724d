#pragma once

#include "services/library/LibraryRecords.h"

#include <QColor>
#include <QString>

namespace brimwell {

// How a sidebar entry looks and what it takes: pure rules of the folder list.

// The symbol of an entry: a grid for All Models, a clock for Recent, a star
// for Favourites, a tray for Unsorted, a drive for a watched folder's own
// entry (depth 0) and a folder for every other real folder.
QString sidebarFolderIconName(const LibraryFolder& folder);

// The colour of an entry's symbol: the accent, teal, gold and orange for the
// collections and Unsorted; a real folder's colour comes from its path.
QColor sidebarKindColor(const LibraryFolder& folder);

// One of eight fixed colours picked by a hash of the upper-cased path, so a
// folder keeps its colour across launches and renames of other folders.
int sidebarFolderPathColorIndex(const QString& path);
QColor sidebarFolderPathColor(const QString& path);

// Whether model tiles may be dropped on the entry: Unsorted and real folders,
// never the collections and nothing inside the watched folders.
bool sidebarAcceptsModelDrop(const LibraryFolder& folder);

// The row's tooltip: a drop hint where models may be dropped, else the name.
QString sidebarRowToolTip(const LibraryFolder& folder);

// The tooltip of the entry's icon in the collapsed sidebar, where the icon
// stands for the whole entry: its name.
QString sidebarIconToolTip(const LibraryFolder& folder);

// "1 model" or "<n> models".
QString sidebarModelCountText(qsizetype count);

} // namespace brimwell
